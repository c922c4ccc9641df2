// Steps that honour the simple bounds: the path along a model step that holds each
// variable meeting its bound and goes on with the others, and the augmented-model
// step built from it. Spans are 0-based views of the 1-based arrays; bounds is
// 2 x p column-major (lower, upper per variable).
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// Follows step(1..free_count) (pivot order, own units; the factor l_factor of the
// shifted scaled Hessian and v(stppar) describe the model) from x until a variable
// meets its bound, holds it there and continues with the rest. path_state < 0 on
// the first call of a step (scaled_step is then cleared); on return 1 when the step
// is complete, 0 when the caller must compute a fresh step for the reduced free set
// within the radius left. moves: variables moved to the end of the free part;
// moved_positions(i) = j when the variable at position j went to position i in this
// call. On return step holds the step in variable order, x = x0 + step, v(2) and
// v(7) are set and free_count is the reduced count. w: p values.
void bounded_newton_path(std::span<const float> bounds, std::span<const float> d,
                         std::span<float> scaled_step, std::span<std::int32_t> pivots,
                         std::span<std::int32_t> pivot_moves,
                         std::span<std::int32_t> moved_positions, std::int32_t& path_state,
                         std::span<float> l_factor, const std::int32_t& lv, std::int32_t& moves,
                         const std::int32_t& p, std::int32_t& free_count, std::span<float> step,
                         std::span<float> pivoted_d, std::span<float> pivoted_scaled_gradient,
                         std::span<float> v, std::span<float> w, std::span<float> x,
                         std::span<const float> x0);

// Step of the augmented model within the box: alternates trust_region_step and
// bounded_newton_path until the path is complete. scaled_hessian: packed, pivot
// order, leading free_count block set; step: p x 2 (column 1 the step, column 2
// the accumulated scaled step); w: 4p + 7 values. augmented_step_state < 0 asks
// for a fresh start; it and previous_free_count carry the restart state. On return
// x = x0 + step, v(2)..v(7) set; pivots, pivoted_d, pivoted_scaled_gradient and
// scaled_hessian permuted consistently.
void newton_step_bounded(std::span<const float> bounds, std::span<const float> d,
                         std::span<float> scaled_hessian, std::span<const float> g,
                         std::span<std::int32_t> pivots, std::span<std::int32_t> pivot_moves,
                         std::span<std::int32_t> moved_positions,
                         std::int32_t& augmented_step_state, std::span<float> l_factor,
                         const std::int32_t& lv, const std::int32_t& p,
                         std::int32_t& previous_free_count, const std::int32_t& free_count,
                         std::span<float> step, std::span<float> pivoted_d,
                         std::span<float> pivoted_scaled_gradient, std::span<float> v,
                         std::span<float> w, std::span<float> x, std::span<const float> x0);

}  // namespace lsq_solver
