// Named slots of the solver's control arrays iv (4-byte integers) and v (4-byte
// floats).
//
// Calling convention of every solver routine:
// - iv and v are passed whole as std::span<std::int32_t> / std::span<float>: 0-based
//   views of the 1-based arrays. Reach a fixed slot through its name below, never a
//   bare number: at(iv, iv_slot::iteration_count) is iv(31), at(v, v_slot::f) is v(10).
// - Vectors and packed triangles are passed as std::span<float> of their slice; a
//   slice laid out by the sizing pass is reached through its start slot:
//   slice(v, at(iv, iv_slot::r_start), n).
// - Sizes and counts are passed as const std::int32_t&; real scalars that are only
//   read are passed by value.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

inline std::int32_t& at(std::span<std::int32_t> iv, std::int32_t slot) { return iv[slot - 1]; }
inline float& at(std::span<float> v, std::int32_t slot) { return v[slot - 1]; }
inline std::int32_t at(std::span<const std::int32_t> iv, std::int32_t slot) { return iv[slot - 1]; }
inline float at(std::span<const float> v, std::int32_t slot) { return v[slot - 1]; }

// The `length` values from 1-based slot `start` on.
inline std::span<float> slice(std::span<float> v, std::int32_t start, std::int32_t length) {
  return v.subspan(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}
inline std::span<std::int32_t> slice(std::span<std::int32_t> iv, std::int32_t start,
                                     std::int32_t length) {
  return iv.subspan(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}
// Everything from 1-based slot `start` to the end of the array.
inline std::span<float> tail(std::span<float> v, std::int32_t start) {
  return v.subspan(static_cast<std::size_t>(start - 1));
}
inline std::span<std::int32_t> tail(std::span<std::int32_t> iv, std::int32_t start) {
  return iv.subspan(static_cast<std::size_t>(start - 1));
}

namespace iv_slot {
inline constexpr std::int32_t request_code = 1;
inline constexpr std::int32_t too_big = 2;
inline constexpr std::int32_t liv_needed = 3;
inline constexpr std::int32_t lv_needed = 4;
inline constexpr std::int32_t current_model = 5;
inline constexpr std::int32_t function_evaluation_count = 6;
inline constexpr std::int32_t jacobian_point_number = 7;
inline constexpr std::int32_t radius_changes = 8;
inline constexpr std::int32_t restore_action = 9;
inline constexpr std::int32_t models_tried = 10;
inline constexpr std::int32_t models_limit = 11;
inline constexpr std::int32_t model_switched_back = 12;
inline constexpr std::int32_t saved_assessment_code = 13;
inline constexpr std::int32_t covariance_print = 14;
inline constexpr std::int32_t covariance_request = 15;
inline constexpr std::int32_t dtype = 16;
inline constexpr std::int32_t function_evaluation_limit = 17;
inline constexpr std::int32_t iteration_limit = 18;
inline constexpr std::int32_t summary_level = 19;
inline constexpr std::int32_t print_parameters = 20;
inline constexpr std::int32_t print_unit = 21;
inline constexpr std::int32_t print_solution = 22;
inline constexpr std::int32_t print_statistics = 23;
inline constexpr std::int32_t print_initial_x = 24;
inline constexpr std::int32_t initial_s_mode = 25;
inline constexpr std::int32_t d_start = 27;
inline constexpr std::int32_t g_start = 28;
inline constexpr std::int32_t assessment_code = 29;
inline constexpr std::int32_t jacobian_evaluation_count = 30;
inline constexpr std::int32_t iteration_count = 31;
inline constexpr std::int32_t best_model = 32;
inline constexpr std::int32_t augmented_step_state = 33;
inline constexpr std::int32_t lm_step_state = 34;
inline constexpr std::int32_t stage = 35;
inline constexpr std::int32_t summary_header_due = 36;
inline constexpr std::int32_t scaled_gradient_start = 37;
inline constexpr std::int32_t fresh_start_p = 38;
inline constexpr std::int32_t iterations_since_summary = 39;
inline constexpr std::int32_t step_start = 40;
inline constexpr std::int32_t free_count = 41;
inline constexpr std::int32_t first_free_v = 42;
inline constexpr std::int32_t x0_start = 43;
inline constexpr std::int32_t liv_minimum = 44;
inline constexpr std::int32_t lv_minimum = 45;
inline constexpr std::int32_t next_free_iv = 46;
inline constexpr std::int32_t next_free_v = 47;
inline constexpr std::int32_t previous_free_count = 48;
inline constexpr std::int32_t parameter_copy_start = 49;
inline constexpr std::int32_t nvdflt = 50;
inline constexpr std::int32_t alg = 51;
inline constexpr std::int32_t extra_function_evaluations = 52;
inline constexpr std::int32_t jacobian_count_adjustment = 53;
inline constexpr std::int32_t reported_dtype = 54;
inline constexpr std::int32_t pending_code = 55;
inline constexpr std::int32_t hessian_start = 56;
inline constexpr std::int32_t diagnostics_request = 57;
inline constexpr std::int32_t first_free_iv = 58;
inline constexpr std::int32_t scale_init_start = 59;
inline constexpr std::int32_t saved_values_start = 60;
inline constexpr std::int32_t r_start = 61;
inline constexpr std::int32_t s_start = 62;
inline constexpr std::int32_t model_history = 64;
inline constexpr std::int32_t work_start = 65;
inline constexpr std::int32_t column_maxima_start = 66;
inline constexpr std::int32_t saved_residuals_number = 68;
inline constexpr std::int32_t residuals_number = 69;
inline constexpr std::int32_t jacobian_start = 70;
inline constexpr std::int32_t given_hessian_start = 71;
inline constexpr std::int32_t lm_error = 75;
inline constexpr std::int32_t pivot_start = 76;
inline constexpr std::int32_t qtr_start = 77;
inline constexpr std::int32_t r_factor_start = 78;
inline constexpr std::int32_t rd_start = 82;
}  // namespace iv_slot

namespace v_slot {
inline constexpr std::int32_t scaled_gradient_norm = 1;
inline constexpr std::int32_t scaled_step_length = 2;
inline constexpr std::int32_t newton_step_length = 3;
inline constexpr std::int32_t gradient_step_product = 4;
inline constexpr std::int32_t stppar = 5;
inline constexpr std::int32_t newton_predicted_reduction = 6;
inline constexpr std::int32_t predicted_reduction = 7;
inline constexpr std::int32_t trust_radius = 8;
inline constexpr std::int32_t previous_radius = 9;
inline constexpr std::int32_t f = 10;
inline constexpr std::int32_t actual_reduction = 11;
inline constexpr std::int32_t best_f = 12;
inline constexpr std::int32_t f_at_iteration_start = 13;
inline constexpr std::int32_t best_gradient_step_product = 14;
inline constexpr std::int32_t best_predicted_reduction = 15;
inline constexpr std::int32_t radius_factor = 16;
inline constexpr std::int32_t reldx = 17;
inline constexpr std::int32_t saved_step_length = 18;
// Parameters v(19..50) (regression); the general kind reuses v(42), v(43) as eta0, bias.
inline constexpr std::int32_t epslon = 19;
inline constexpr std::int32_t phmnfc = 20;
inline constexpr std::int32_t phmxfc = 21;
inline constexpr std::int32_t decfac = 22;
inline constexpr std::int32_t incfac = 23;
inline constexpr std::int32_t rdfcmn = 24;
inline constexpr std::int32_t rdfcmx = 25;
inline constexpr std::int32_t tuner1 = 26;
inline constexpr std::int32_t tuner2 = 27;
inline constexpr std::int32_t tuner3 = 28;
inline constexpr std::int32_t tuner4 = 29;
inline constexpr std::int32_t tuner5 = 30;
inline constexpr std::int32_t afctol = 31;
inline constexpr std::int32_t rfctol = 32;
inline constexpr std::int32_t xctol = 33;
inline constexpr std::int32_t xftol = 34;
inline constexpr std::int32_t lmax0 = 35;
inline constexpr std::int32_t lmaxs = 36;
inline constexpr std::int32_t sctol = 37;
inline constexpr std::int32_t dinit = 38;
inline constexpr std::int32_t dtinit = 39;
inline constexpr std::int32_t d0init = 40;
inline constexpr std::int32_t dfac = 41;
inline constexpr std::int32_t dltfdc = 42;
inline constexpr std::int32_t dltfdj = 43;
inline constexpr std::int32_t eta0 = 42;
inline constexpr std::int32_t bias = 43;
inline constexpr std::int32_t delta0 = 44;
inline constexpr std::int32_t fuzz = 45;
inline constexpr std::int32_t rlimit = 46;
inline constexpr std::int32_t cosmin = 47;
inline constexpr std::int32_t huberc = 48;
inline constexpr std::int32_t rsptol = 49;
inline constexpr std::int32_t sigmin = 50;
inline constexpr std::int32_t secant_size = 55;
inline constexpr std::int32_t secant_weight_scale = 56;
}  // namespace v_slot

// What iv(request_code) holds: while a fit runs, what the iteration asks for next;
// before it runs, how far the storage is laid out; at its end, why it ended.
namespace request {
enum Code : std::int32_t {
  residuals_then_jacobian = -2,  // the residuals at x, then the Jacobian there
  residuals = 1,                 // the residuals at x (a new-point evaluation)
  jacobian = 2,                  // the Jacobian and gradient at x
  fresh_start = 12,              // defaults written, nothing laid out yet
  sizing_only = 13,              // lay out the storage and return
  storage_laid_out = 14,
  // Final codes of a fit; the stop code is the code plus 10.
  x_convergence = 3,
  relative_function_convergence = 4,
  x_and_relative_function_convergence = 5,
  absolute_function_convergence = 6,
  singular_convergence = 7,
  false_convergence = 8,
  function_evaluation_limit = 9,
  iteration_limit_reached = 10,
  userstop = 11,
  liv_too_small = 15,
  lv_too_small = 16,
  p_changed = 17,
  scale_not_positive = 18,
  // 19 to 50: the highest parameter slot v(i) outside its range.
  nvdflt_inconsistent = 51,
  initial_f_not_computable = 63,
  bad_parameters_to_assess = 64,
  gradient_not_computable = 65,
  inconsistent_dimensions = 66,
  alg_wrong = 67,
  code_out_of_range = 80,
  p_not_positive = 81,
  inverted_bounds = 82,
  no_factor = 1400,
};
}  // namespace request

// What iv(assessment_code) holds: the caller's state on entry to assess_step, its
// verdict on return.
namespace assessment {
enum Code : std::int32_t {
  smaller_step_or_other_model = 1,  // switch models or try a smaller step
  accept_or_other_model = 2,        // switch models or accept the step
  accept_by_gradient_tests = 3,     // accept; the radius factor is settled by the gradient
  accept = 4,                       // accept with the radius factor set; also a new iteration
  recompute_step = 5,               // the same model at radius_factor x scaled_step_length
  singular_lookahead = 6,           // the step at radius lmaxs, not evaluated
  x_convergence = 7,
  relative_function_convergence = 8,
  x_and_relative_function_convergence = 9,
  absolute_function_convergence = 10,
  singular_convergence = 11,
  false_convergence = 12,
  invalid_entry = 13,
  converging_step_accepted = 14,  // saved_assessment_code: a converging step was accepted
};
}  // namespace assessment

// What iv(restore_action) asks of the iteration after an assessment.
namespace restore {
enum Action : std::int32_t {
  nothing = 0,
  x_to_x0 = 1,          // x := x0
  save_step = 2,        // keep the step as the iteration's best
  take_back_saved = 3,  // the saved best step back as the step, x := x0 + step
};
}  // namespace restore

// Number of values v(1..9) saved around a model switch (from iv(saved_values_start)).
inline constexpr std::int32_t saved_value_count = 9;

// Lays out a piece of `length` values of v at iv(next_free_v) and returns its start slot.
inline std::int32_t take_v(std::span<std::int32_t> iv, std::int32_t length) {
  const std::int32_t start = at(iv, iv_slot::next_free_v);
  at(iv, iv_slot::next_free_v) = start + length;
  return start;
}

}  // namespace lsq_solver
