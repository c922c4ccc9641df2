// The regression driver between the front end and the bounded iteration: f, the
// too-big test, the QR factorisation of the Jacobian with Q^T r, the gradient, the
// vector J_old^T r for the secant update, the scale update and the residual tags
// that let a Jacobian be taken at a point evaluated earlier. Spans are 0-based views
// of the 1-based arrays.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// bounds: 2 x p column-major; d: scale (p); jacobian: nd x p column-major; r, rd: the
// residuals and their saved copy (n). first_row and last_row are set to 1 and n on
// every return. On the sizing call the pieces are not laid out yet and may be any
// span (the front end passes x and v). Asked for residuals (iv(1) <= 1), the caller
// fills r at x, or sets iv(too_big) where they cannot be computed; the tags are the
// driver's own, and it drops r's tag whenever it asks for residuals.
void bounded_regression_driver(std::span<const float> bounds, std::span<float> d,
                               std::span<float> jacobian, std::span<std::int32_t> iv,
                               const std::int32_t& liv, const std::int32_t& lv,
                               const std::int32_t& n, const std::int32_t& nd,
                               std::int32_t& first_row, std::int32_t& last_row,
                               const std::int32_t& p, std::span<float> r, std::span<float> rd,
                               std::span<float> v, std::span<float> x);

// Scale update from the Jacobian's column maxima (over all Jacobians of the fit) and
// the diagonal of the secant matrix S, never falling by more than dfac per call.
void update_scale(std::span<float> d, std::span<const float> jacobian, std::span<std::int32_t> iv,
                  const std::int32_t& liv, const std::int32_t& lv, const std::int32_t& n,
                  const std::int32_t& nd, const std::int32_t& rows, const std::int32_t& last_row,
                  const std::int32_t& p, std::span<float> v);

}  // namespace lsq_solver
