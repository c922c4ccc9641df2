#include "lsq_solver/bounded_iteration.h"

#include <cmath>
#include <cstdlib>

#include "lsq_solver/assess_step.h"
#include "lsq_solver/iteration_summary.h"
#include "lsq_solver/lm_step.h"
#include "lsq_solver/newton_path.h"
#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/qr_update.h"
#include "lsq_solver/settings.h"
#include "lsq_solver/slots.h"
#include "lsq_solver/vector_kernels.h"

namespace lsq_solver {
namespace {

using std::int32_t;
namespace ivs = iv_slot;
namespace vs = v_slot;

// The iteration's slices of v and iv, found through their start slots.
struct Pieces {
  std::span<float> scratch_triangle, s, x0, saved_step, step_area, step, u, weight, scaled_gradient,
      pivoted_d, work, previous_gradient, hessian, qtr, r_factor;
  std::span<int32_t> inverse_pivots, pivot_moves, moved_positions, pivots;
};

Pieces find_pieces(std::span<int32_t> iv, std::span<float> v, int32_t p) {
  const int32_t triangle = p * (p + 1) / 2;
  Pieces k;
  k.scratch_triangle = slice(v, at(iv, ivs::first_free_v), triangle);
  k.s = slice(v, at(iv, ivs::s_start), triangle);
  k.x0 = slice(v, at(iv, ivs::x0_start), p);
  k.saved_step = slice(v, at(iv, ivs::x0_start) + p, p);
  k.step_area = slice(v, at(iv, ivs::step_start), 3 * p);
  k.step = k.step_area.first(p);
  k.u = k.step_area.subspan(p, p);
  k.weight = k.step_area.subspan(2 * p, p);
  k.scaled_gradient = slice(v, at(iv, ivs::scaled_gradient_start), p);
  k.pivoted_d = slice(v, at(iv, ivs::scaled_gradient_start) + p, p);
  k.work = slice(v, at(iv, ivs::work_start), 4 * p + 7);
  k.previous_gradient = k.work.first(p);
  k.hessian = slice(v, std::abs(at(iv, ivs::hessian_start)), triangle);
  if (at(iv, ivs::qtr_start) > 0) k.qtr = slice(v, at(iv, ivs::qtr_start), p);
  if (at(iv, ivs::r_factor_start) > 0) k.r_factor = slice(v, at(iv, ivs::r_factor_start), triangle);
  const int32_t lists = at(iv, ivs::first_free_iv);
  k.inverse_pivots = slice(iv, lists, p);
  k.pivot_moves = slice(iv, lists + p, p);
  k.moved_positions = slice(iv, lists + 2 * p, p);
  k.pivots = slice(iv, at(iv, ivs::pivot_start), p);
  return k;
}

float lower(std::span<const float> bounds, int32_t k) { return bounds[2 * (k - 1)]; }
float upper(std::span<const float> bounds, int32_t k) { return bounds[2 * (k - 1) + 1]; }

// Every point handed out for evaluation lies inside the box.
void project_onto_box(std::span<const float> bounds, std::span<int32_t> iv, const int32_t& p,
                      std::span<float> x) {
  for (int32_t k = 1; k <= p; ++k) {
    if (lower(bounds, k) > x[k - 1]) x[k - 1] = lower(bounds, k);
    if (upper(bounds, k) < x[k - 1]) x[k - 1] = upper(bounds, k);
  }
  at(iv, ivs::too_big) = 0;
}

void fill_identity(const int32_t& p, std::span<int32_t> list) {
  for (int32_t i = 1; i <= p; ++i) list[i - 1] = i;
}

// result := R^T R step in variable order, with R in the pivot order of `pivots` (only
// the first `order` entries of step take part); `inverse` is a p-entry work list.
void gauss_newton_times_step(const int32_t& p, const int32_t& order, std::span<int32_t> pivots,
                             std::span<int32_t> inverse, std::span<const float> r_factor,
                             std::span<const float> step, std::span<float> result) {
  copy_vector(p, result, step);
  for (int32_t i = order + 1; i <= p; ++i) result[i - 1] = 0.0f;
  permute_vector(p, pivots, result);
  lower_transposed_times_vector(p, result, r_factor, result);
  lower_times_vector(p, result, r_factor, result);
  invert_permutation(p, inverse, pivots);
  permute_vector(p, inverse, result);
}

// The bounded path of the augmented model moves pivots without touching R and Q^T r;
// bring R's columns (in the order of `factor_order`) into the pivot order again, so
// that every later reader of R sees its columns where the pivot list says.
void align_factor_with_pivots(const int32_t& p, std::span<int32_t> factor_order,
                              std::span<const int32_t> pivots, std::span<float> qtr,
                              std::span<float> r_factor, std::span<float> work) {
  for (int32_t m = p; m >= 2; --m) {
    int32_t k = m;
    while (k >= 1 && factor_order[k - 1] != pivots[m - 1]) --k;
    if (k < 1 || k == m) continue;
    move_column_to_position(k, m, p, qtr, r_factor, work);
    rotate_integers_left(m, k, factor_order);
  }
}

// The sizing pass (lays out the iteration's pieces of v and iv, in this order) and
// the fresh start: every entry other than 1 and 2.
class SetUp {
 public:
  SetUp(std::span<const float> bounds, std::span<const float> d, std::span<int32_t> iv, int32_t liv,
        int32_t lv, int32_t p, std::span<float> v, std::span<float> x)
      : bounds_(bounds),
        d_(d),
        iv_(iv),
        liv_(liv),
        lv_(lv),
        p_(p),
        v_(v),
        x_(x),
        triangle_(p * (p + 1) / 2) {}

  void run() {
    const int32_t entry = I(ivs::request_code);
    const bool sizing = entry == request::fresh_start || entry == request::sizing_only;
    if (sizing) {
      I(ivs::liv_needed) += 4 * p_;
      I(ivs::lv_needed) += p_ * (3 * p_ + 25) / 2 + 7;
    }
    check_parameters(1, d_, iv_, liv_, lv_, p_, v_);
    if (I(ivs::request_code) > request::storage_laid_out) return;
    if (sizing) {
      lay_out_storage();
      if (I(ivs::request_code) == request::sizing_only) {
        I(ivs::request_code) = request::storage_laid_out;
        return;
      }
    } else if (I(ivs::request_code) != request::storage_laid_out) {
      return;  // continuing after a final return: not made in this system
    }
    fresh_start();
  }

 private:
  void lay_out_storage() {
    I(ivs::s_start) = I(ivs::first_free_v) + triangle_;
    I(ivs::x0_start) = I(ivs::s_start) + triangle_;
    I(ivs::step_start) = I(ivs::x0_start) + 2 * p_;
    I(ivs::scaled_gradient_start) = I(ivs::step_start) + 3 * p_;
    I(ivs::work_start) = I(ivs::scaled_gradient_start) + 2 * p_;
    I(ivs::hessian_start) = I(ivs::work_start) + 4 * p_ + 7;
    I(ivs::next_free_v) = I(ivs::hessian_start) + triangle_;
    I(ivs::pivot_start) = I(ivs::first_free_iv) + 3 * p_;
    I(ivs::next_free_iv) = I(ivs::pivot_start) + p_;
  }

  void fresh_start() {
    I(ivs::iteration_count) = 0;
    I(ivs::function_evaluation_count) = 1;
    I(ivs::jacobian_evaluation_count) = 1;
    I(ivs::jacobian_point_number) = 1;
    I(ivs::too_big) = 0;
    I(ivs::pending_code) = 0;
    I(ivs::extra_function_evaluations) = 0;
    I(ivs::jacobian_count_adjustment) = 0;
    I(ivs::radius_changes) = 0;
    I(ivs::stage) = -1;
    I(ivs::models_limit) = 2;
    I(ivs::free_count) = p_;
    V(vs::stppar) = 0.0f;
    V(vs::previous_radius) = 0.0f;
    V(vs::trust_radius) = float(V(vs::lmax0) / (1.0 + V(vs::phmxfc)));
    Pieces k = find_pieces(iv_, v_, p_);
    for (int32_t i = 1; i <= p_; ++i) {
      k.pivots[i - 1] = i;
      if (upper(bounds_, i) < lower(bounds_, i)) {
        I(ivs::request_code) = request::inverted_bounds;
        return;
      }
    }
    I(ivs::request_code) = request::residuals;
    I(ivs::current_model) = I(ivs::initial_s_mode) > 1 ? 2 : 1;
    if (I(ivs::initial_s_mode) == 0 || I(ivs::initial_s_mode) > 2)
      fill_vector(triangle_, k.s, 0.0f);
    project_onto_box(bounds_, iv_, p_, x_);
  }

  int32_t& I(int32_t slot) { return at(iv_, slot); }
  float& V(int32_t slot) { return at(v_, slot); }

  std::span<const float> bounds_, d_;
  std::span<int32_t> iv_;
  const int32_t liv_, lv_, p_;
  std::span<float> v_, x_;
  const int32_t triangle_;
};

// One call of the reverse communication with residuals or a gradient made available:
// they are taken in, then the iteration runs until it needs residuals or a gradient
// at x, or until the fit has ended.
class Iteration {
 public:
  Iteration(std::span<const float> bounds, std::span<const float> d, std::span<const float> g,
            std::span<int32_t> iv, int32_t liv, int32_t lv, int32_t p, int32_t ps,
            std::span<float> v, std::span<float> x, std::span<float> y)
      : bounds_(bounds),
        d_(d),
        g_(g),
        iv_(iv),
        liv_(liv),
        lv_(lv),
        p_(p),
        ps_(ps),
        v_(v),
        x_(x),
        y_(y),
        triangle_(p * (p + 1) / 2),
        k_(find_pieces(iv, v, p)),
        model_at_assessment_(at(iv, ivs::current_model)) {}

  void run() {
    const int32_t entry = I(ivs::request_code);
    Next next = Next::done;
    if (entry == request::residuals && I(ivs::stage) < 0) {
      next = take_start_point();
    } else if (entry == request::residuals) {
      next = take_trial_point();
    } else {
      next = take_gradient();
    }
    while (next != Next::done) next = advance(next);
  }

 private:
  enum class Next {
    iteration_head,
    step_guard,
    step_computation,
    after_step,
    assess,
    accept,
    update,
    ask_gradient,
    end_with_pending,
    done,  // returned with a request or a final code in iv(1)
  };

  int32_t& I(int32_t slot) { return at(iv_, slot); }
  float& V(int32_t slot) { return at(v_, slot); }

  Next advance(Next next) {
    switch (next) {
      case Next::iteration_head:
        return begin_iteration();
      case Next::step_guard:
        return before_step();
      case Next::step_computation:
        compute_step();
        return Next::after_step;
      case Next::after_step:
        return request_trial_point();
      case Next::assess:
        return assess_trial();
      case Next::accept:
        accept_step();
        return Next::ask_gradient;
      case Next::update:
        update_after_step();
        return Next::iteration_head;
      case Next::ask_gradient:
        ask_gradient();
        return Next::done;
      case Next::end_with_pending:
        end_with_pending();
        return Next::done;
      case Next::done:
        break;
    }
    return Next::done;
  }

  Next take_start_point() {
    if (I(ivs::too_big) != 0) {
      I(ivs::request_code) = request::initial_f_not_computable;
      return Next::done;
    }
    return Next::ask_gradient;
  }

  Next take_trial_point() {
    // A trial point whose residuals could not be computed has no f (the driver left
    // 0): count it as no decrease, so that no branch of the assessment, and no
    // convergence test, can take it for an improvement.
    if (I(ivs::too_big) != 0) V(vs::f) = V(vs::f_at_iteration_start);
    return Next::assess;
  }

  // g, y, R and Q^T r at x.
  Next take_gradient() {
    if (I(ivs::too_big) != 0) {
      I(ivs::request_code) = request::gradient_not_computable;
      return Next::done;
    }
    I(ivs::augmented_step_state) = -1;
    I(ivs::lm_step_state) = -1;
    if (I(ivs::r_factor_start) <= 0 && I(ivs::given_hessian_start) <= 0) {
      I(ivs::request_code) = request::no_factor;
      return Next::done;
    }
    active_set_pass();
    if (I(ivs::pending_code) != 0) return Next::end_with_pending;
    if (I(ivs::stage) == 0) return Next::update;
    I(ivs::stage) = 0;
    V(vs::f_at_iteration_start) = V(vs::f);
    I(ivs::request_code) = request::jacobian;
    return Next::iteration_head;
  }

  // Holds at a bound every variable whose gradient points out of the box, at the end
  // of the pivot list (and of R), and forms the scaled gradient of the free ones.
  void active_set_pass() {
    const int32_t previous_free = I(ivs::free_count);
    int32_t free = p_;
    for (int32_t position = p_; position >= 1; --position) {
      const int32_t j = k_.pivots[position - 1];
      const float xj = x_[j - 1];
      const bool held = upper(bounds_, j) <= lower(bounds_, j) ||
                        (xj <= lower(bounds_, j) && g_[j - 1] > 0.0f) ||
                        (xj >= upper(bounds_, j) && g_[j - 1] < 0.0f);
      if (held) {
        if (position < free) {
          rotate_integers_left(free, position, k_.pivots);
          if (I(ivs::r_factor_start) > 0) {
            move_column_to_position(position, free, p_, k_.qtr, k_.r_factor, k_.work.subspan(p_));
          }
        }
        --free;
      } else if (k_.inverse_pivots[j - 1] > previous_free) {
        // Just left its bound: a convergence found last iteration must not end the fit.
        I(ivs::pending_code) = 0;
      }
    }
    I(ivs::free_count) = free;
    V(vs::scaled_gradient_norm) = 0.0f;
    if (free > 0) {
      multiply_or_divide_vectors(p_, k_.scaled_gradient, g_, d_, -1);
      permute_vector(p_, k_.pivots, k_.scaled_gradient);
      V(vs::scaled_gradient_norm) = vector_norm(free, k_.scaled_gradient);
    }
  }

  Next begin_iteration() {
    iteration_summary(d_, g_, iv_, liv_, lv_, p_, v_, x_);
    if (I(ivs::iteration_count) >= I(ivs::iteration_limit)) {
      I(ivs::request_code) = request::iteration_limit_reached;
      return Next::done;
    }
    ++I(ivs::iteration_count);
    if (I(ivs::iteration_count) > 1) {
      // The previous step, rescaled by the current d, sets the new radius.
      multiply_or_divide_vectors(p_, k_.weight, k_.step, d_, 1);
      const float t = float(double(V(vs::radius_factor)) * vector_norm(p_, k_.weight));
      if (V(vs::radius_factor) < 1.0f || t > V(vs::trust_radius)) V(vs::trust_radius) = t;
    }
    copy_vector(p_, k_.x0, x_);
    V(vs::f_at_iteration_start) = V(vs::f);
    I(ivs::assessment_code) = assessment::accept;
    I(ivs::model_history) = I(ivs::current_model);
    // The augmented Hessian must be rebuilt for the new Jacobian.
    I(ivs::hessian_start) = -std::abs(I(ivs::hessian_start));
    return Next::step_guard;
  }

  // Before every step computation: the interrupt and the evaluation limit.
  Next before_step() {
    int32_t ignored = 0;
    if (userstop(ignored)) {
      I(ivs::request_code) = request::userstop;
      return Next::done;
    }
    if (I(ivs::function_evaluation_count) >=
        I(ivs::function_evaluation_limit) + I(ivs::extra_function_evaluations)) {
      I(ivs::request_code) = request::function_evaluation_limit;
      if (V(vs::f) >= V(vs::f_at_iteration_start)) return Next::done;
      // The gradient at the better point first; the fit ends when it arrives.
      I(ivs::pending_code) = request::function_evaluation_limit;
      return Next::ask_gradient;
    }
    return Next::step_computation;
  }

  void compute_step() {
    if (I(ivs::current_model) != 2 && I(ivs::r_factor_start) > 0 && I(ivs::qtr_start) > 0) {
      gauss_newton_step();
    } else {
      augmented_step();
    }
  }

  void gauss_newton_step() {
    lm_step_bounded(bounds_, d_, g_, I(ivs::lm_error), k_.pivots, k_.pivot_moves,
                    k_.moved_positions, I(ivs::lm_step_state), k_.scratch_triangle, lv_, p_,
                    I(ivs::previous_free_count), I(ivs::free_count), k_.qtr, k_.r_factor,
                    k_.step_area, k_.pivoted_d, k_.scaled_gradient, v_, k_.work.first(p_),
                    tail(v_, I(ivs::work_start) + p_), x_, k_.x0);
    // lm_step's work runs on into the Hessian's storage.
    I(ivs::hessian_start) = -std::abs(I(ivs::hessian_start));
    I(ivs::augmented_step_state) = -1;
  }

  void augmented_step() {
    if (I(ivs::hessian_start) < 0) build_augmented_hessian();
    copy_integers(p_, k_.inverse_pivots, k_.pivots);
    newton_step_bounded(bounds_, d_, k_.hessian, g_, k_.pivots, k_.pivot_moves, k_.moved_positions,
                        I(ivs::augmented_step_state), k_.scratch_triangle, lv_, p_,
                        I(ivs::previous_free_count), I(ivs::free_count), k_.step_area.first(2 * p_),
                        k_.pivoted_d, k_.scaled_gradient, v_, k_.work, x_, k_.x0);
    if (I(ivs::r_factor_start) > 0) {
      align_factor_with_pivots(p_, k_.inverse_pivots, k_.pivots, k_.qtr, k_.r_factor, k_.weight);
    }
    if (I(ivs::lm_step_state) > 0) I(ivs::lm_step_state) = 0;
  }

  // H = D^-1 (R'R + S) D^-1 for the free block, in pivot order (S in the augmented
  // model only).
  void build_augmented_hessian() {
    I(ivs::hessian_start) = -I(ivs::hessian_start);
    const int32_t pc = I(ivs::free_count);
    if (pc <= 0) return;
    lower_times_own_transpose(pc, k_.hessian, k_.r_factor);
    if (I(ivs::current_model) != 1) {
      copy_vector(triangle_, k_.scratch_triangle, k_.s);
      permute_symmetric_packed(p_, k_.pivots, k_.scratch_triangle);
      const int32_t block = pc * (pc + 1) / 2;
      add_scaled_vector(block, k_.hessian, 1.0f, k_.scratch_triangle, k_.hessian);
    }
    copy_vector(p_, k_.pivoted_d, d_);
    permute_vector(p_, k_.pivots, k_.pivoted_d);
    scale_symmetric_packed(pc, k_.hessian, k_.hessian, k_.pivoted_d, -1);
    I(ivs::augmented_step_state) = -1;
  }

  // The trial point x0 + step, unless the step is to be assessed without it.
  Next request_trial_point() {
    const int32_t code = I(ivs::assessment_code);
    if (code == assessment::singular_lookahead) return Next::assess;
    I(ivs::too_big) = 0;
    if (V(vs::scaled_step_length) <= 0.0f) return Next::assess;
    if (code == assessment::recompute_step && V(vs::radius_factor) > 1.0f &&
        V(vs::predicted_reduction) <= 1.2f * double(V(vs::actual_reduction))) {
      // A longer step that promises little more than was gained is not evaluated.
      return Next::assess;
    }
    add_scaled_vector(p_, x_, 1.0f, k_.step, k_.x0);
    ++I(ivs::function_evaluation_count);
    I(ivs::request_code) = request::residuals;
    project_onto_box(bounds_, iv_, p_, x_);
    return Next::done;
  }

  Next assess_trial() {
    V(vs::reldx) = relative_step_size(p_, d_, x_, k_.x0);
    assess_step(iv_, liv_, lv_, v_);
    carry_out_restore();
    if (I(ivs::model_switched_back) != 0) {
      I(ivs::hessian_start) = -std::abs(I(ivs::hessian_start));
      I(ivs::model_history) += 2;
      copy_vector(saved_value_count, v_, slice(v_, I(ivs::saved_values_start), saved_value_count));
    }
    // The step as taken, projection included.
    add_scaled_vector(p_, k_.step, -1.0f, k_.x0, x_);
    const int32_t code = I(ivs::assessment_code);
    model_at_assessment_ = I(ivs::current_model);
    if (code >= assessment::smaller_step_or_other_model && code <= assessment::accept) {
      return model_switch_test(code);
    }
    if (code == assessment::recompute_step) {
      V(vs::trust_radius) = float(double(V(vs::radius_factor)) * V(vs::scaled_step_length));
      return Next::step_guard;
    }
    if (code == assessment::singular_lookahead) {
      V(vs::trust_radius) = V(vs::lmaxs);
      return Next::step_computation;
    }
    if (code >= assessment::x_convergence && code <= assessment::false_convergence) {
      I(ivs::pending_code) = code - 4;
      if (V(vs::f) >= V(vs::f_at_iteration_start) ||
          I(ivs::saved_assessment_code) == assessment::converging_step_accepted) {
        return Next::end_with_pending;
      }
      // The gradient at the new point first: a variable leaving its bound there goes on.
      I(ivs::saved_assessment_code) = assessment::converging_step_accepted;
      return Next::accept;
    }
    if (code == assessment::invalid_entry) {
      I(ivs::request_code) = request::bad_parameters_to_assess;
      return Next::done;
    }
    return Next::update;
  }

  void carry_out_restore() {
    switch (I(ivs::restore_action)) {
      case restore::x_to_x0:
        copy_vector(p_, x_, k_.x0);
        break;
      case restore::save_step:
        copy_vector(p_, k_.saved_step, k_.step);
        break;
      case restore::take_back_saved:
        copy_vector(p_, k_.step, k_.saved_step);
        add_scaled_vector(p_, x_, 1.0f, k_.step, k_.x0);
        V(vs::reldx) = relative_step_size(p_, d_, x_, k_.x0);
        break;
      default:
        break;
    }
  }

  // Would the other model have predicted this step's reduction better? Its prediction
  // error is e + t, with e the current model's and t = -+0.5 step'S step.
  Next model_switch_test(int32_t code) {
    const float error = float(double(V(vs::predicted_reduction)) - V(vs::actual_reduction));
    symmetric_times_vector(p_, y_, k_.s, k_.step);
    float t = float(0.5 * dot_product(p_, k_.step, y_));
    if (model_at_assessment_ == 1) t = -t;
    if (std::fabs(error) > double(V(vs::fuzz)) * std::fabs(double(t) + error)) {
      I(ivs::current_model) = 3 - I(ivs::current_model);
      // An accepted step keeps it: the other model serves from the next iteration.
      if (code >= assessment::accept_by_gradient_tests) return Next::accept;
      // Else the step is recomputed with the other model at the same radius.
      I(ivs::hessian_start) = -std::abs(I(ivs::hessian_start));
      I(ivs::model_history) += 2;
      copy_vector(saved_value_count, slice(v_, I(ivs::saved_values_start), saved_value_count), v_);
      return Next::step_guard;
    }
    if (code >= assessment::accept_or_other_model) return Next::accept;
    V(vs::trust_radius) = float(double(V(vs::radius_factor)) * V(vs::scaled_step_length));
    return Next::step_guard;
  }

  void accept_step() {
    if (I(ivs::assessment_code) != assessment::accept_by_gradient_tests) return;
    // Model Hessian times the step, for the gradient tests that settle the radius.
    if (I(ivs::given_hessian_start) <= 0) {
      gauss_newton_times_step(p_, p_, k_.pivots, k_.pivot_moves, k_.r_factor, k_.step, k_.u);
    }
    if (model_at_assessment_ != 1) {
      symmetric_times_vector(p_, k_.x0, k_.s, k_.step);
      add_scaled_vector(p_, k_.u, 1.0f, k_.x0, k_.u);
    }
  }

  // After the gradient at an accepted point: the gradient tests that may let the
  // radius grow, then the secant update of S.
  void update_after_step() {
    // previous_gradient becomes the change of gradient over the step.
    add_scaled_vector(p_, k_.previous_gradient, -1.0f, k_.previous_gradient, g_);
    if (I(ivs::assessment_code) == assessment::accept_by_gradient_tests) {
      add_scaled_vector(p_, k_.u, -1.0f, k_.previous_gradient, k_.u);
      multiply_or_divide_vectors(p_, k_.u, k_.u, d_, -1);
      // The model predicted the new gradient well, or the slope along the step is
      // still strongly downhill: the next radius may grow.
      if (vector_norm(p_, k_.u) <= double(V(vs::tuner4)) * V(vs::scaled_gradient_norm) ||
          dot_product(p_, g_, k_.step) < double(V(vs::tuner5)) * V(vs::gradient_step_product)) {
        V(vs::radius_factor) = V(vs::incfac);
      }
    }
    add_scaled_vector(p_, y_, -1.0f, y_, g_);
    symmetric_times_vector(p_, k_.u, k_.s, k_.step);
    const float t1 = std::fabs(dot_product(p_, k_.step, k_.u));
    const float t = std::fabs(dot_product(p_, k_.step, y_));
    V(vs::secant_size) = t < t1 ? float(double(t) / t1) : 1.0f;
    if (I(ivs::given_hessian_start) <= 0) {
      gauss_newton_times_step(p_, ps_, k_.pivots, k_.pivot_moves, k_.r_factor, k_.step, k_.weight);
    }
    add_scaled_vector(p_, k_.weight, 1.0f, k_.weight, y_);
    update_s_matrix(k_.s, V(vs::cosmin), ps_, V(vs::secant_size), k_.step, k_.u, k_.x0, k_.weight,
                    V(vs::secant_weight_scale), y_);
    I(ivs::request_code) = request::jacobian;
  }

  void ask_gradient() {
    if (I(ivs::stage) >= 0) {
      ++I(ivs::jacobian_evaluation_count);
      copy_vector(p_, k_.previous_gradient, g_);
    }
    I(ivs::request_code) = request::jacobian;
    invert_permutation(p_, k_.inverse_pivots, k_.pivots);
    fill_identity(p_, k_.pivots);
    project_onto_box(bounds_, iv_, p_, x_);
  }

  // The held code ends the fit at the last accepted point.
  void end_with_pending() {
    I(ivs::stage) = 0;
    I(ivs::request_code) = I(ivs::pending_code);
    I(ivs::pending_code) = 0;
  }

  std::span<const float> bounds_, d_, g_;
  std::span<int32_t> iv_;
  const int32_t liv_, lv_, p_, ps_;
  std::span<float> v_, x_, y_;
  const int32_t triangle_;
  Pieces k_;
  int32_t model_at_assessment_;
};

}  // namespace

void update_s_matrix(std::span<float> a, float cosmin, const int32_t& p, float size,
                     std::span<const float> step, std::span<float> u, std::span<float> w,
                     std::span<const float> wchmtd, float& wscale, std::span<const float> y) {
  const float s = dot_product(p, step, wchmtd);
  const float den = float(double(cosmin) * vector_norm(p, step) * vector_norm(p, wchmtd));
  wscale = 1.0f;
  if (den != 0.0f) wscale = float(std::fmin(1.0, std::fabs(double(s) / den)));
  const float t = s != 0.0f ? float(double(wscale) / s) : 0.0f;
  scale_vector(p, w, t, wchmtd);
  symmetric_times_vector(p, u, a, step);
  const float half_error =
      float(0.5 * (size * double(dot_product(p, step, u)) - double(dot_product(p, step, y))));
  for (int32_t i = 0; i < p; ++i) {
    u[i] = float(double(half_error) * w[i] + y[i] - double(size) * u[i]);
  }
  int32_t position = 0;
  for (int32_t i = 0; i < p; ++i) {
    for (int32_t j = 0; j <= i; ++j, ++position) {
      a[position] = float(double(size) * a[position] + double(u[i]) * w[j] + double(w[i]) * u[j]);
    }
  }
}

void bounded_iteration(std::span<const float> bounds, std::span<const float> d,
                       std::span<const float> g, std::span<int32_t> iv, const int32_t& liv,
                       const int32_t& lv, const int32_t& p, const int32_t& ps, std::span<float> v,
                       std::span<float> x, std::span<float> y) {
  const int32_t entry = at(iv, iv_slot::request_code);
  if (entry == request::residuals || entry == request::jacobian) {
    Iteration(bounds, d, g, iv, liv, lv, p, ps, v, x, y).run();
  } else {
    SetUp(bounds, d, iv, liv, lv, p, v, x).run();
  }
}

}  // namespace lsq_solver
