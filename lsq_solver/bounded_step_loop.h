// The frame of a step within the box that lm_step_bounded and newton_step_bounded
// share: the model's step for the free variables within the radius left, then the
// path along it that holds every variable meeting its bound, over and over until the
// path is complete; the predicted reductions of the legs add up.
#pragma once

#include <cstdint>
#include <span>

#include "lsq_solver/machine_constants.h"
#include "lsq_solver/newton_path.h"
#include "lsq_solver/slots.h"
#include "lsq_solver/vector_kernels.h"

namespace lsq_solver {

// The model's part of one bounded step:
// - prepare(): before anything else (after x := x0);
// - prepare_free(): with at least one free variable, before the scaled gradient is
//   formed in pivot order;
// - step_at(trial_count, free_count): the model's step for the free variables within
//   v(trust_radius), continuing from trial_count when it is 0 or more, and the factor
//   of the path (l_factor);
// - after_path(moves, free_count, path_state): what the model's own matrices need
//   after the path has moved `moves` variables to the end of the free part.
// step_state is the model's restart state (iv(33) or iv(34)); on return x = x0 + step
// and v(2)..v(7) are set as both steps document.
template <typename Model>
void bounded_step_loop(Model& model, std::span<const float> bounds, std::span<const float> d,
                       std::span<const float> g, std::span<std::int32_t> pivots,
                       std::span<std::int32_t> pivot_moves, std::span<std::int32_t> moved_positions,
                       std::int32_t& step_state, std::span<float> l_factor, const std::int32_t& lv,
                       const std::int32_t& p, std::int32_t& previous_free_count,
                       const std::int32_t& free_count, std::span<float> step,
                       std::span<float> scaled_step, std::span<float> pivoted_d,
                       std::span<float> pivoted_scaled_gradient, std::span<float> v,
                       std::span<float> path_work, std::span<float> x, std::span<const float> x0) {
  auto V = [&](std::int32_t slot) -> float& { return at(v, slot); };
  std::int32_t p1 = free_count;
  // The full step's reduction and length are reported as the first leg of a fresh
  // step computed them.
  float newton_reduction = 0.0f;
  float newton_length = 0.0f;
  if (step_state < 0) {
    step_state = -1;
    previous_free_count = 0;
  } else {
    newton_reduction = V(v_slot::newton_predicted_reduction);
    newton_length = V(v_slot::newton_step_length);
  }
  // The kept state serves only the free set it was made for.
  std::int32_t first_trial_count = previous_free_count == p1 ? step_state : -1;

  copy_vector(p, x, x0);
  model.prepare();
  float predicted = 0.0f;
  const float rad = V(v_slot::trust_radius);
  std::int32_t path_state = -1;
  V(v_slot::scaled_step_length) = 0.0f;

  if (p1 <= 0) {
    newton_reduction = 0.0f;
    newton_length = 0.0f;
    fill_vector(p, step, 0.0f);
  } else {
    model.prepare_free();
    multiply_or_divide_vectors(p, pivoted_scaled_gradient, g, d, -1);
    permute_vector(p, pivots, pivoted_scaled_gradient);
    do {
      std::int32_t trial_count = first_trial_count;
      first_trial_count = -1;
      // The radius still available after the part of the step already taken.
      V(v_slot::trust_radius) = narrow(double{rad} - V(v_slot::scaled_step_length));
      model.step_at(trial_count, p1);
      previous_free_count = p1;
      if (step_state < 0) {
        newton_reduction = V(v_slot::newton_predicted_reduction);
        newton_length = V(v_slot::newton_step_length);
      }
      step_state = trial_count;
      V(v_slot::trust_radius) = rad;

      std::int32_t moves = 0;
      bounded_newton_path(bounds, d, scaled_step, pivots, pivot_moves, moved_positions, path_state,
                          l_factor, lv, moves, p, p1, step, pivoted_d, pivoted_scaled_gradient, v,
                          path_work, x, x0);
      predicted = narrow(double{predicted} + V(v_slot::predicted_reduction));
      if (moves != 0) previous_free_count = 0;
      model.after_path(moves, p1, path_state);
    } while (path_state <= 0);
  }

  V(v_slot::newton_step_length) = newton_length;
  V(v_slot::newton_predicted_reduction) = newton_reduction;
  V(v_slot::predicted_reduction) = predicted;
  V(v_slot::gradient_step_product) = dot_product(p, g, step);
}

}  // namespace lsq_solver
