// Levenberg-Marquardt steps of the Gauss-Newton model 0.5 ||qtr + R step||^2 with
// the packed upper factor R. Spans are 0-based views of the 1-based arrays.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// One Levenberg-Marquardt step for the radius v(trust_radius): the Gauss-Newton
// step when it fits, else the More-Hebden iteration on the Levenberg parameter
// with square-root-free Givens rotations on a copy of R. d, g, qtr: p values in
// the order of r's columns; pivots maps column i to the index used in step, d and
// g. ka < 0 starts afresh, ka > 0 restarts from the state kept in w. w: p(p+5)/2
// + 4 values. On return step, v(2)..v(7), v(9), ka and the kept values in w.
void lm_step(std::span<const float> d, std::span<const float> g, const std::int32_t& ierr,
             std::span<const std::int32_t> pivots, std::int32_t& ka, const std::int32_t& p,
             std::span<const float> qtr, std::span<const float> r, std::span<float> step,
             std::span<float> v, std::span<float> w);

// Levenberg-Marquardt step within the box: lm_step for the free variables, then
// bounded_newton_path, fixing the variables that meet a bound, updating R and qtr
// for the smaller free set and repeating within the radius left. step: p x 3
// (step, accumulated scaled step, working right-hand side); l_factor: packed
// scratch of order p; w: p values; lm_work: the work area of lm_step. bounds is
// 2 x p column-major. On return x = x0 + step and v(2)..v(7), v(9) are set.
void lm_step_bounded(std::span<const float> bounds, std::span<const float> d,
                     std::span<const float> g, const std::int32_t& lm_error,
                     std::span<std::int32_t> pivots, std::span<std::int32_t> pivot_moves,
                     std::span<std::int32_t> moved_positions, std::int32_t& lm_step_state,
                     std::span<float> l_factor, const std::int32_t& lv, const std::int32_t& p,
                     std::int32_t& previous_free_count, const std::int32_t& free_count,
                     std::span<float> qtr, std::span<float> r_factor, std::span<float> step,
                     std::span<float> pivoted_d, std::span<float> pivoted_scaled_gradient,
                     std::span<float> v, std::span<float> w, std::span<float> lm_work,
                     std::span<float> x, std::span<const float> x0);

}  // namespace lsq_solver
