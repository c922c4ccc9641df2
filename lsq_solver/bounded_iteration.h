// The bounded trust-region iteration of the least-squares fit, driven in reverse
// communication by the regression driver: each call takes what iv(1) says has been
// made available and returns with iv(1) saying what it needs next (1 residuals at x,
// 2 gradient and factor at x, 14 storage laid out) or why the fit has ended.
// Spans are 0-based views of the 1-based arrays (iv[0] is iv(1)).
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// bounds: 2 x p column-major; d: scale; g: gradient J^T r at x on a gradient entry;
// y: J_old^T r supplied with each gradient (the secant vector is formed from it),
// also scratch. ps: order of the secant matrix S (the driver passes p).
void bounded_iteration(std::span<const float> bounds, std::span<const float> d,
                       std::span<const float> g, std::span<std::int32_t> iv,
                       const std::int32_t& liv, const std::int32_t& lv, const std::int32_t& p,
                       const std::int32_t& ps, std::span<float> v, std::span<float> x,
                       std::span<float> y);

// Secant update of the packed symmetric matrix a so that a step = y (when wscale
// comes out 1 and size is 1): a := size a + u w^T + w u^T with w = wchmtd / (step^T
// wchmtd) damped by cosmin. u and w are p-value work vectors.
void update_s_matrix(std::span<float> a, float cosmin, const std::int32_t& p, float size,
                     std::span<const float> step, std::span<float> u, std::span<float> w,
                     std::span<const float> wchmtd, float& wscale, std::span<const float> y);

}  // namespace lsq_solver
