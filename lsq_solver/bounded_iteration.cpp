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
  auto I = [&](int32_t slot) -> int32_t& { return at(iv, slot); };
  auto V = [&](int32_t slot) -> float& { return at(v, slot); };
  const int32_t triangle = p * (p + 1) / 2;

  Next next = Next::iteration_head;
  const int32_t entry = I(ivs::request_code);
  if (entry != 1 && entry != 2) {
    const bool sizing = entry == 12 || entry == 13;
    if (sizing) {
      I(ivs::liv_needed) += 4 * p;
      I(ivs::lv_needed) += p * (3 * p + 25) / 2 + 7;
    }
    check_parameters(1, d, iv, liv, lv, p, v);
    if (I(ivs::request_code) > 14) return;
    if (sizing) {
      I(ivs::s_start) = I(ivs::first_free_v) + triangle;
      I(ivs::x0_start) = I(ivs::s_start) + triangle;
      I(ivs::step_start) = I(ivs::x0_start) + 2 * p;
      I(ivs::scaled_gradient_start) = I(ivs::step_start) + 3 * p;
      I(ivs::work_start) = I(ivs::scaled_gradient_start) + 2 * p;
      I(ivs::hessian_start) = I(ivs::work_start) + 4 * p + 7;
      I(ivs::next_free_v) = I(ivs::hessian_start) + triangle;
      I(ivs::pivot_start) = I(ivs::first_free_iv) + 3 * p;
      I(ivs::next_free_iv) = I(ivs::pivot_start) + p;
      if (I(ivs::request_code) == 13) {
        I(ivs::request_code) = 14;
        return;
      }
    } else if (I(ivs::request_code) != 14) {
      return;  // continuing after a final return: not made in this system
    }

    // Fresh start.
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
    I(ivs::free_count) = p;
    V(vs::stppar) = 0.0f;
    V(vs::previous_radius) = 0.0f;
    V(vs::trust_radius) = float(V(vs::lmax0) / (1.0 + V(vs::phmxfc)));
    Pieces k = find_pieces(iv, v, p);
    for (int32_t i = 1; i <= p; ++i) {
      k.pivots[i - 1] = i;
      if (upper(bounds, i) < lower(bounds, i)) {
        I(ivs::request_code) = 82;
        return;
      }
    }
    I(ivs::request_code) = 1;
    I(ivs::current_model) = I(ivs::initial_s_mode) > 1 ? 2 : 1;
    if (I(ivs::initial_s_mode) == 0 || I(ivs::initial_s_mode) > 2) fill_vector(triangle, k.s, 0.0f);
    project_onto_box(bounds, iv, p, x);
    return;
  }

  Pieces k = find_pieces(iv, v, p);
  int32_t model_at_assessment = I(ivs::current_model);

  if (entry == 1 && I(ivs::stage) < 0) {
    // The start point has been evaluated.
    if (I(ivs::too_big) != 0) {
      I(ivs::request_code) = 63;
      return;
    }
    next = Next::ask_gradient;
  } else if (entry == 1) {
    // A trial point whose residuals could not be computed has no f (the driver left
    // 0): count it as no decrease, so that no branch of the assessment, and no
    // convergence test, can take it for an improvement.
    if (I(ivs::too_big) != 0) V(vs::f) = V(vs::f_at_iteration_start);
    next = Next::assess;
  } else {
    // Gradient entry: g, y, R and Q^T r at x.
    if (I(ivs::too_big) != 0) {
      I(ivs::request_code) = 65;
      return;
    }
    I(ivs::augmented_step_state) = -1;
    I(ivs::lm_step_state) = -1;
    if (I(ivs::r_factor_start) <= 0 && I(ivs::given_hessian_start) <= 0) {
      I(ivs::request_code) = 1400;
      return;
    }
    // Active-set pass: hold at a bound every variable whose gradient points out of the box.
    const int32_t previous_free = I(ivs::free_count);
    int32_t free = p;
    for (int32_t position = p; position >= 1; --position) {
      const int32_t j = k.pivots[position - 1];
      const float xj = x[j - 1];
      const bool held = upper(bounds, j) <= lower(bounds, j) ||
                        (xj <= lower(bounds, j) && g[j - 1] > 0.0f) ||
                        (xj >= upper(bounds, j) && g[j - 1] < 0.0f);
      if (held) {
        if (position < free) {
          rotate_integers_left(free, position, k.pivots);
          if (I(ivs::r_factor_start) > 0) {
            move_column_to_position(position, free, p, k.qtr, k.r_factor, k.work.subspan(p));
          }
        }
        --free;
      } else if (k.inverse_pivots[j - 1] > previous_free) {
        // Just left its bound: a convergence found last iteration must not end the fit.
        I(ivs::pending_code) = 0;
      }
    }
    I(ivs::free_count) = free;
    V(vs::scaled_gradient_norm) = 0.0f;
    if (free > 0) {
      multiply_or_divide_vectors(p, k.scaled_gradient, g, d, -1);
      permute_vector(p, k.pivots, k.scaled_gradient);
      V(vs::scaled_gradient_norm) = vector_norm(free, k.scaled_gradient);
    }
    if (I(ivs::pending_code) != 0) {
      next = Next::end_with_pending;
    } else if (I(ivs::stage) == 0) {
      next = Next::update;
    } else {
      I(ivs::stage) = 0;
      V(vs::f_at_iteration_start) = V(vs::f);
      I(ivs::request_code) = 2;
      next = Next::iteration_head;
    }
  }

  for (;;) {
    switch (next) {
      case Next::iteration_head: {
        iteration_summary(d, g, iv, liv, lv, p, v, x);
        if (I(ivs::iteration_count) >= I(ivs::iteration_limit)) {
          I(ivs::request_code) = 10;
          return;
        }
        ++I(ivs::iteration_count);
        if (I(ivs::iteration_count) > 1) {
          // The previous step, rescaled by the current d, sets the new radius.
          multiply_or_divide_vectors(p, k.weight, k.step, d, 1);
          const float t = float(double(V(vs::radius_factor)) * vector_norm(p, k.weight));
          if (V(vs::radius_factor) < 1.0f || t > V(vs::trust_radius)) V(vs::trust_radius) = t;
        }
        copy_vector(p, k.x0, x);
        V(vs::f_at_iteration_start) = V(vs::f);
        I(ivs::assessment_code) = 4;
        I(ivs::model_history) = I(ivs::current_model);
        I(ivs::hessian_start) = -std::abs(I(ivs::hessian_start));
        next = Next::step_guard;
        break;
      }

      case Next::step_guard: {
        int32_t ignored = 0;
        if (userstop(ignored)) {
          I(ivs::request_code) = 11;
          return;
        }
        if (I(ivs::function_evaluation_count) >=
            I(ivs::function_evaluation_limit) + I(ivs::extra_function_evaluations)) {
          I(ivs::request_code) = 9;
          if (V(vs::f) >= V(vs::f_at_iteration_start)) return;
          I(ivs::pending_code) = 9;
          next = Next::ask_gradient;
          break;
        }
        next = Next::step_computation;
        break;
      }

      case Next::step_computation: {
        const int32_t pc = I(ivs::free_count);
        if (I(ivs::current_model) != 2 && I(ivs::r_factor_start) > 0 && I(ivs::qtr_start) > 0) {
          lm_step_bounded(bounds, d, g, I(ivs::lm_error), k.pivots, k.pivot_moves,
                          k.moved_positions, I(ivs::lm_step_state), k.scratch_triangle, lv, p,
                          I(ivs::previous_free_count), I(ivs::free_count), k.qtr, k.r_factor,
                          k.step_area, k.pivoted_d, k.scaled_gradient, v, k.work.first(p),
                          tail(v, I(ivs::work_start) + p), x, k.x0);
          // lm_step's work runs on into the Hessian's storage.
          I(ivs::hessian_start) = -std::abs(I(ivs::hessian_start));
          I(ivs::augmented_step_state) = -1;
        } else {
          if (I(ivs::hessian_start) < 0) {
            I(ivs::hessian_start) = -I(ivs::hessian_start);
            if (pc > 0) {
              lower_times_own_transpose(pc, k.hessian, k.r_factor);
              if (I(ivs::current_model) != 1) {
                copy_vector(triangle, k.scratch_triangle, k.s);
                permute_symmetric_packed(p, k.pivots, k.scratch_triangle);
                const int32_t block = pc * (pc + 1) / 2;
                add_scaled_vector(block, k.hessian, 1.0f, k.scratch_triangle, k.hessian);
              }
              copy_vector(p, k.pivoted_d, d);
              permute_vector(p, k.pivots, k.pivoted_d);
              scale_symmetric_packed(pc, k.hessian, k.hessian, k.pivoted_d, -1);
              I(ivs::augmented_step_state) = -1;
            }
          }
          copy_integers(p, k.inverse_pivots, k.pivots);
          newton_step_bounded(bounds, d, k.hessian, g, k.pivots, k.pivot_moves, k.moved_positions,
                              I(ivs::augmented_step_state), k.scratch_triangle, lv, p,
                              I(ivs::previous_free_count), I(ivs::free_count),
                              k.step_area.first(2 * p), k.pivoted_d, k.scaled_gradient, v, k.work,
                              x, k.x0);
          if (I(ivs::r_factor_start) > 0) {
            align_factor_with_pivots(p, k.inverse_pivots, k.pivots, k.qtr, k.r_factor, k.weight);
          }
          if (I(ivs::lm_step_state) > 0) I(ivs::lm_step_state) = 0;
        }
        next = Next::after_step;
        break;
      }

      case Next::after_step: {
        const int32_t code = I(ivs::assessment_code);
        if (code == 6) {
          next = Next::assess;
          break;
        }
        I(ivs::too_big) = 0;
        if (V(vs::scaled_step_length) <= 0.0f) {
          next = Next::assess;
          break;
        }
        if (code == 5 && V(vs::radius_factor) > 1.0f &&
            V(vs::predicted_reduction) <= 1.2f * double(V(vs::actual_reduction))) {
          // A longer step that promises little more than was gained is not evaluated.
          next = Next::assess;
          break;
        }
        add_scaled_vector(p, x, 1.0f, k.step, k.x0);
        ++I(ivs::function_evaluation_count);
        I(ivs::request_code) = 1;
        project_onto_box(bounds, iv, p, x);
        return;
      }

      case Next::assess: {
        V(vs::reldx) = relative_step_size(p, d, x, k.x0);
        assess_step(iv, liv, lv, v);
        switch (I(ivs::restore_action)) {
          case 1:
            copy_vector(p, x, k.x0);
            break;
          case 2:
            copy_vector(p, k.saved_step, k.step);
            break;
          case 3:
            copy_vector(p, k.step, k.saved_step);
            add_scaled_vector(p, x, 1.0f, k.step, k.x0);
            V(vs::reldx) = relative_step_size(p, d, x, k.x0);
            break;
          default:
            break;
        }
        if (I(ivs::model_switched_back) != 0) {
          I(ivs::hessian_start) = -std::abs(I(ivs::hessian_start));
          I(ivs::model_history) += 2;
          copy_vector(saved_value_count, v,
                      slice(v, I(ivs::saved_values_start), saved_value_count));
        }
        add_scaled_vector(p, k.step, -1.0f, k.x0, x);
        const int32_t code = I(ivs::assessment_code);
        model_at_assessment = I(ivs::current_model);
        if (code >= 1 && code <= 4) {
          // Would the other model have predicted this step's reduction better?
          const float error = float(double(V(vs::predicted_reduction)) - V(vs::actual_reduction));
          symmetric_times_vector(p, y, k.s, k.step);
          float t = float(0.5 * dot_product(p, k.step, y));
          if (model_at_assessment == 1) t = -t;
          if (std::fabs(error) > double(V(vs::fuzz)) * std::fabs(double(t) + error)) {
            I(ivs::current_model) = 3 - I(ivs::current_model);
            if (code >= 3) {
              next = Next::accept;
            } else {
              I(ivs::hessian_start) = -std::abs(I(ivs::hessian_start));
              I(ivs::model_history) += 2;
              copy_vector(saved_value_count,
                          slice(v, I(ivs::saved_values_start), saved_value_count), v);
              next = Next::step_guard;
            }
          } else if (code >= 2) {
            next = Next::accept;
          } else {
            V(vs::trust_radius) = float(double(V(vs::radius_factor)) * V(vs::scaled_step_length));
            next = Next::step_guard;
          }
        } else if (code == 5) {
          V(vs::trust_radius) = float(double(V(vs::radius_factor)) * V(vs::scaled_step_length));
          next = Next::step_guard;
        } else if (code == 6) {
          V(vs::trust_radius) = V(vs::lmaxs);
          next = Next::step_computation;
        } else if (code >= 7 && code <= 12) {
          I(ivs::pending_code) = code - 4;
          if (V(vs::f) >= V(vs::f_at_iteration_start) || I(ivs::saved_assessment_code) == 14) {
            next = Next::end_with_pending;
          } else {
            I(ivs::saved_assessment_code) = 14;
            next = Next::accept;
          }
        } else if (code == 13) {
          I(ivs::request_code) = 64;
          return;
        } else {
          next = Next::update;
        }
        break;
      }

      case Next::accept: {
        if (I(ivs::assessment_code) == 3) {
          // Model Hessian times the step, for the gradient tests that settle the radius.
          if (I(ivs::given_hessian_start) <= 0) {
            gauss_newton_times_step(p, p, k.pivots, k.pivot_moves, k.r_factor, k.step, k.u);
          }
          if (model_at_assessment != 1) {
            symmetric_times_vector(p, k.x0, k.s, k.step);
            add_scaled_vector(p, k.u, 1.0f, k.x0, k.u);
          }
        }
        next = Next::ask_gradient;
        break;
      }

      case Next::update: {
        // previous_gradient becomes the change of gradient over the step.
        add_scaled_vector(p, k.previous_gradient, -1.0f, k.previous_gradient, g);
        if (I(ivs::assessment_code) == 3) {
          add_scaled_vector(p, k.u, -1.0f, k.previous_gradient, k.u);
          multiply_or_divide_vectors(p, k.u, k.u, d, -1);
          if (vector_norm(p, k.u) <= double(V(vs::tuner4)) * V(vs::scaled_gradient_norm) ||
              dot_product(p, g, k.step) < double(V(vs::tuner5)) * V(vs::gradient_step_product)) {
            V(vs::radius_factor) = V(vs::incfac);
          }
        }
        add_scaled_vector(p, y, -1.0f, y, g);
        symmetric_times_vector(p, k.u, k.s, k.step);
        const float t1 = std::fabs(dot_product(p, k.step, k.u));
        const float t = std::fabs(dot_product(p, k.step, y));
        V(vs::secant_size) = t < t1 ? float(double(t) / t1) : 1.0f;
        if (I(ivs::given_hessian_start) <= 0) {
          gauss_newton_times_step(p, ps, k.pivots, k.pivot_moves, k.r_factor, k.step, k.weight);
        }
        add_scaled_vector(p, k.weight, 1.0f, k.weight, y);
        update_s_matrix(k.s, V(vs::cosmin), ps, V(vs::secant_size), k.step, k.u, k.x0, k.weight,
                        V(vs::secant_weight_scale), y);
        I(ivs::request_code) = 2;
        next = Next::iteration_head;
        break;
      }

      case Next::ask_gradient: {
        if (I(ivs::stage) >= 0) {
          ++I(ivs::jacobian_evaluation_count);
          copy_vector(p, k.previous_gradient, g);
        }
        I(ivs::request_code) = 2;
        invert_permutation(p, k.inverse_pivots, k.pivots);
        fill_identity(p, k.pivots);
        project_onto_box(bounds, iv, p, x);
        return;
      }

      case Next::end_with_pending: {
        I(ivs::stage) = 0;
        I(ivs::request_code) = I(ivs::pending_code);
        I(ivs::pending_code) = 0;
        return;
      }
    }
  }
}

}  // namespace lsq_solver
