#include "lsq_solver/newton_path.h"

#include <algorithm>
#include <cmath>

#include "lsq_solver/bounded_step_loop.h"
#include "lsq_solver/machine_constants.h"
#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/qr_update.h"
#include "lsq_solver/slots.h"
#include "lsq_solver/trust_region_step.h"
#include "lsq_solver/vector_kernels.h"

namespace lsq_solver {

namespace {

// Relative size of the nudge that carries a held variable onto its bound.
float nudge_size() {
  static const float meps2 = narrow(2.0 * solver_machine_constant(3));
  return meps2;
}

}  // namespace

void bounded_newton_path(std::span<const float> bounds, std::span<const float> d,
                         std::span<float> scaled_step, std::span<std::int32_t> pivots,
                         std::span<std::int32_t> pivot_moves,
                         std::span<std::int32_t> moved_positions, std::int32_t& path_state,
                         std::span<float> l_factor, const std::int32_t& lv, std::int32_t& moves,
                         const std::int32_t& p, std::int32_t& free_count, std::span<float> step,
                         std::span<float> pivoted_d, std::span<float> pivoted_scaled_gradient,
                         std::span<float> v, std::span<float> w, std::span<float> x,
                         std::span<const float> x0) {
  (void)lv;
  using namespace v_slot;
  auto lower = [&](std::int32_t j) { return bounds[2 * (j - 1)]; };
  auto upper = [&](std::int32_t j) { return bounds[2 * (j - 1) + 1]; };
  std::span<float> pg = pivoted_scaled_gradient;

  const float rad = at(v, trust_radius);
  const float dstmax = narrow(double{1.00010002f} * (1.0 + at(v, phmxfc)) * rad);
  const float dstmin = narrow((1.0 + at(v, phmnfc)) * rad);
  float dst1 = 0.0f;
  float dst0 = 0.0f;

  std::int32_t p1 = free_count;
  const std::int32_t p0 = p1;
  moves = 0;
  for (std::int32_t i = 1; i <= p; ++i) {
    pivot_moves[i - 1] = i;
    moved_positions[i - 1] = i;
  }
  // w is the scaled step, negated.
  for (std::int32_t i = 0; i < p1; ++i) w[i] = narrow(-double{step[i]} * pivoted_d[i]);
  const float alpha = std::fabs(at(v, stppar));
  at(v, predicted_reduction) = 0.0f;
  float gts = -at(v, gradient_step_product);
  if (path_state < 0) fill_vector(p, scaled_step, 0.0f);
  path_state = 1;
  // A negative parameter marks the special case, in which the step given may have
  // been completed along an approximate eigenvector.
  bool completed_step = at(v, stppar) < 0.0f;

  while (true) {
    // Ratio test from the point the path has reached, x0 plus the scaled step
    // accumulated so far: on entry that is x itself, and after a variable has been
    // held in this call it includes the part of the step already taken.
    float t = 1.0f;
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= p1; ++i) {
      const std::int32_t j = pivots[i - 1];
      const float dx = narrow(double{w[i - 1]} / d[j - 1]);
      if (dx == 0.0f) continue;  // a variable that does not move cannot leave the box
      const float xj = narrow(double{x0[j - 1]} + narrow(double{scaled_step[i - 1]} / d[j - 1]));
      const float xi = narrow(double{xj} - dx);
      float ti = 1.0f;
      if (xi < lower(j)) {
        ti = narrow((double{xj} - lower(j)) / dx);
        k = -i;
      } else if (xi > upper(j)) {
        ti = narrow((double{xj} - upper(j)) / dx);
        k = i;
      } else {
        continue;
      }
      // A point that rounding left just beyond the bound moves no further out.
      t = std::min(t, std::max(ti, 0.0f));
    }

    if (p > p1) copy_vector(p - p1, step.subspan(p1), scaled_step.subspan(p1, p - p1));
    add_scaled_vector(p1, step, -t, w, scaled_step);
    dst0 = dst1;
    dst1 = vector_norm(p, step);

    bool finished = false;
    if (dst1 > dstmax) {
      if (p1 < p0) {
        // A variable has been held in this call: the previous scaled step stands.
        if (dst0 < dstmin) path_state = 0;
        finished = true;
      } else {
        k = 0;
      }
    }
    if (!finished) {
      at(v, scaled_step_length) = dst1;
      copy_vector(p1, scaled_step, step);
      const float wtw = dot_product(p1, w, w);
      if (!completed_step) {
        // The model gradient at the new point, and the model's reduction along the leg,
        // for a direction w that solves (H~ + alpha I) w = g~.
        for (std::int32_t i = 0; i < p1; ++i) {
          double gi = (1.0 - t) * pg[i];
          if (alpha > 0.0f) gi += double{t} * alpha * w[i];
          pg[i] = narrow(gi);
        }
        at(v, predicted_reduction) =
            narrow(at(v, predicted_reduction) +
                   t * ((1.0 - 0.5 * t) * gts + 0.5 * alpha * t * double{wtw}));
      } else {
        // A step completed along an eigenvector does not solve the shifted system:
        // use H~ w = L L' w - alpha w with the factor L of H~ + alpha I. step is free
        // as scratch until the finish.
        lower_transposed_times_vector(p1, step, l_factor, w);
        const float wllw = dot_product(p1, step, step);
        lower_times_vector(p1, step, l_factor, step);
        for (std::int32_t i = 0; i < p1; ++i) {
          pg[i] = narrow(pg[i] - double{t} * (double{step[i]} - double{alpha} * w[i]));
        }
        at(v, predicted_reduction) = narrow(at(v, predicted_reduction) + double{t} * gts -
                                            0.5 * t * t * (double{wllw} - double{alpha} * wtw));
      }
      // After a variable is held the direction is recomputed as a shifted Newton step.
      completed_step = false;

      if (k == 0) {
        finished = true;
      } else {
        // Hold the variable found last in pivot order at its bound.
        const std::int32_t j = std::abs(k);
        if (j != p1) {
          ++moves;
          moved_positions[p1 - 1] = j;
          move_column_to_end(j, p1, false, {}, l_factor, w);
          rotate_integers_left(p1, j, pivots);
          rotate_integers_left(p1, j, pivot_moves);
          rotate_reals_left(p1, j, pg);
          rotate_reals_left(p1, j, scaled_step);
        }
        if (k < 0) pivots[p1 - 1] = -pivots[p1 - 1];  // held at its lower bound
        --p1;
        if (p1 > 0) {
          // Step of the same shifted model for the variables still free.
          solve_lower(p1, w, l_factor, pg);
          gts = dot_product(p1, w, w);
          solve_lower_transposed(p1, w, l_factor, w);
        } else {
          finished = true;
        }
      }
    }
    if (finished) break;
  }

  // Step in variable order and units; the held variables are nudged towards their
  // bounds so that the projection onto the box sets them exactly on them.
  for (std::int32_t i = 1; i <= p; ++i) {
    const std::int32_t j = std::abs(pivots[i - 1]);
    step[j - 1] = narrow(double{scaled_step[i - 1]} / d[j - 1]);
  }
  for (std::int32_t i = p1 + 1; i <= p0; ++i) {
    std::int32_t j = pivots[i - 1];
    float tt = nudge_size();
    if (j <= 0) {
      tt = -tt;
      j = -j;
      pivots[i - 1] = j;
    }
    step[j - 1] =
        narrow(step[j - 1] + double{tt} * std::max(std::fabs(x[j - 1]), std::fabs(x0[j - 1])));
  }
  add_scaled_vector(p, x, 1.0f, step, x0);
  if (moves > 0) permute_vector(p0, pivot_moves, pivoted_d);
  free_count = p1;
}

namespace {

// The augmented model's part of a bounded step: trust_region_step on the free block
// of the scaled Hessian, which follows every move of the path.
struct AugmentedModel {
  std::span<const float> d;
  std::span<float> scaled_hessian;
  std::span<std::int32_t> pivots;
  std::span<std::int32_t> pivot_moves;
  std::span<float> l_factor;
  const std::int32_t p;
  std::span<float> step, pivoted_d, pivoted_scaled_gradient, v, w;

  void prepare() {}

  void prepare_free() {
    copy_vector(p, pivoted_d, d);
    permute_vector(p, pivots, pivoted_d);
  }

  void step_at(std::int32_t& trial_count, std::int32_t p1) {
    trust_region_step(pivoted_d, pivoted_scaled_gradient, scaled_hessian, trial_count, l_factor, p1,
                      step, v, w);
  }

  void after_path(std::int32_t moves, std::int32_t /*p1*/, std::int32_t /*path_state*/) {
    // All p rows and columns follow the moves (pivot_moves is the identity beyond the
    // free part), so that the coupling to variables held earlier in this step stays in
    // pivot order for a recomputation with the full free set.
    if (moves > 0) permute_symmetric_packed(p, pivot_moves, scaled_hessian);
  }
};

}  // namespace

void newton_step_bounded(std::span<const float> bounds, std::span<const float> d,
                         std::span<float> scaled_hessian, std::span<const float> g,
                         std::span<std::int32_t> pivots, std::span<std::int32_t> pivot_moves,
                         std::span<std::int32_t> moved_positions,
                         std::int32_t& augmented_step_state, std::span<float> l_factor,
                         const std::int32_t& lv, const std::int32_t& p,
                         std::int32_t& previous_free_count, const std::int32_t& free_count,
                         std::span<float> step, std::span<float> pivoted_d,
                         std::span<float> pivoted_scaled_gradient, std::span<float> v,
                         std::span<float> w, std::span<float> x, std::span<const float> x0) {
  std::span<float> step1 = step.subspan(0, p);
  std::span<float> scaled_step = step.subspan(p, p);
  AugmentedModel model{d,
                       scaled_hessian,
                       pivots,
                       pivot_moves,
                       l_factor,
                       p,
                       step1,
                       pivoted_d,
                       pivoted_scaled_gradient,
                       v,
                       w};
  bounded_step_loop(model, bounds, d, g, pivots, pivot_moves, moved_positions, augmented_step_state,
                    l_factor, lv, p, previous_free_count, free_count, step1, scaled_step, pivoted_d,
                    pivoted_scaled_gradient, v, w, x, x0);
}

}  // namespace lsq_solver
