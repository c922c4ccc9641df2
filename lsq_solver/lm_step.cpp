#include "lsq_solver/lm_step.h"

#include <algorithm>
#include <cmath>

#include "lsq_solver/machine_constants.h"
#include "lsq_solver/newton_path.h"
#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/qr_update.h"
#include "lsq_solver/slots.h"
#include "lsq_solver/vector_kernels.h"

namespace lsq_solver {

namespace {

// A row scale factor below dtol is multiplied by dfacsq = 65536 and its row divided
// by 256, which leaves the represented row sqrt(scale) * row unchanged.
constexpr float kDtol = 0.00390625f;
constexpr float kDfacsq = 65536.0f;
constexpr float kDfac = 256.0f;

// One square-root-free (fast) Givens rotation between a row of the damped factor,
// scaled by sqrt(row_scale), and the appended row, scaled by sqrt(appended_scale),
// that zeroes the appended row's entry. The forms A/C (multiplier applied to the
// appended row) and B/D (roles exchanged) are chosen to keep the growth factor t at
// most 2.5. `pivot` is the row's entry, `other` the appended row's.
struct Rotation {
  bool exchanged;  // form B/D
  float a, b, t;
};

Rotation choose_rotation(float pivot, float other, float row_scale, float appended_scale,
                         bool prefer_exchanged) {
  auto plain = [&] {
    const float a = narrow(double{other} / pivot);
    const float b = narrow(double{appended_scale} * a / row_scale);
    return Rotation{false, a, b, narrow(double{a} * b + 1.0)};
  };
  auto exchanged = [&] {
    const float b = narrow(double{pivot} / other);
    const float a = narrow(double{row_scale} * b / appended_scale);
    return Rotation{true, a, b, narrow(double{a} * b + 1.0)};
  };
  Rotation r = prefer_exchanged ? exchanged() : plain();
  if (r.t > 2.5f) r = prefer_exchanged ? plain() : exchanged();
  return r;
}

}  // namespace

void lm_step(std::span<const float> d, std::span<const float> g, const std::int32_t& ierr,
             std::span<const std::int32_t> pivots, std::int32_t& ka, const std::int32_t& p,
             std::span<const float> qtr, std::span<const float> r, std::span<float> step,
             std::span<float> v, std::span<float> w) {
  using namespace v_slot;
  auto W = [&](std::int32_t i) -> float& { return w[i - 1]; };
  auto dp = [&](std::int32_t i) { return d[pivots[i - 1] - 1]; };  // d(pi(i))
  const std::int32_t triangle = p * (p + 1) / 2;
  // The copy of R followed by the copy of qtr: a packed upper triangle of order
  // p + 1 whose last column is qtr, so that every rotation of R's rows updates qtr.
  std::span<float> damped = w.subspan(p + 4, triangle + p);
  std::span<float> qcopy = damped.subspan(triangle, p);
  auto R = [&](std::int32_t i, std::int32_t j) -> float& { return damped[packed_index(j, i) - 1]; };

  const float rad = at(v, trust_radius);
  // Kept in double: for a tiny radius it would not fit a 4-byte float.
  double psifac = 0.0;
  if (rad > 0.0f) {
    psifac = at(v, epslon) / ((8.0 * (double{at(v, phmnfc)} + 1.0) + 3.0) * double{rad} * rad);
  }
  const float phimax = narrow(double{at(v, phmxfc)} * rad);
  const float phimin = narrow(double{at(v, phmnfc)} * rad);
  float oldphi = 0.0f, lk = 0.0f, uk = 0.0f;
  std::int32_t kalim = ka + 12;
  float alphak = 0.0f, dst = 0.0f, phi = 0.0f, t = 0.0f;

  if (ka < 0) {
    ka = 0;
    kalim = 12;
    const std::int32_t n = ierr != 0 ? std::abs(ierr) - 1 : p;
    at(v, newton_predicted_reduction) = narrow(0.5 * dot_product(n, qtr, qtr));
  } else if (ka > 0) {
    // Restart with a new radius.
    lk = W(p + 1);
    uk = W(p + 3);
    alphak = std::fabs(at(v, stppar));
    // The kept inverse slope 1/(rad ||y||^2) belongs to the previous radius v(9);
    // carried over to the new one it keeps (v(3) - rad) w(p+2) a lower bound of the
    // parameter, also when the radius grows.
    // (It exists only when the Gauss-Newton step was formed, v(3) > 0.)
    if (at(v, newton_step_length) > 0.0f) {
      W(p + 2) = narrow(double{W(p + 2)} * at(v, previous_radius) / rad);
    }
    if (!(at(v, newton_step_length) > 0.0f && double{at(v, newton_step_length)} - rad <= phimax)) {
      dst = W(p + 4);
      phi = narrow(double{dst} - rad);
      t = narrow(double{at(v, scaled_gradient_norm)} / rad);
      if (rad > at(v, previous_radius)) {
        if (alphak <= 0.0f || uk > t) uk = t;
        lk = 0.0f;
      } else {
        uk = t;
        if (alphak <= 0.0f) lk = 0.0f;
      }
      if (at(v, newton_step_length) > 0.0f) {
        lk = std::max(lk, narrow((double{at(v, newton_step_length)} - rad) * W(p + 2)));
      }
      if (phi < 0.0f) uk = std::min(uk, alphak);
      goto update_parameter;
    }
  }

  // Gauss-Newton step.
  at(v, newton_step_length) = -1.0f;
  if (ierr != 0) goto gradient_bound;
  t = estimate_smallest_singular_value(p, r, step, step);
  if (t < 1.0f && double{vector_norm(p, qtr)} >= double{largest_value()} * t) {
    goto gradient_bound;  // R numerically singular
  }
  solve_lower_transposed(p, qcopy, r, qtr);
  for (std::int32_t i = 1; i <= p; ++i) step[i - 1] = narrow(double{dp(i)} * qcopy[i - 1]);
  dst = vector_norm(p, step);
  at(v, newton_step_length) = dst;
  phi = narrow(double{dst} - rad);
  if (phi <= phimax) {
    alphak = 0.0f;
    for (std::int32_t i = 1; i <= p; ++i) {
      step[pivots[i - 1] - 1] = -qcopy[i - 1];
      qcopy[i - 1] = narrow(double{qcopy[i - 1]} * dp(i));
    }
    at(v, stppar) = 0.0f;
    goto finish;
  }
  if (ka > 0) goto iterate;
  {
    // Lower bound of the parameter from the slope of phi at 0.
    for (std::int32_t i = 1; i <= p; ++i) {
      step[i - 1] = narrow(double{dp(i)} * step[i - 1] / dst);
    }
    std::span<float> y = w.subspan(0, p);
    solve_lower(p, y, r, step);
    t = narrow(1.0 / vector_norm(p, y));
    W(p + 2) = narrow(double{t} * t / rad);
    lk = narrow(double{phi} * W(p + 2));
  }

gradient_bound:
  multiply_or_divide_vectors(p, w, g, d, -1);
  at(v, scaled_gradient_norm) = vector_norm(p, w.subspan(0, p));
  uk = narrow(double{at(v, scaled_gradient_norm)} / rad);
  if (uk <= 0.0f) {
    // Zero gradient: the zero step.
    at(v, stppar) = 0.0f;
    dst = lk = uk = 0.0f;
    at(v, gradient_step_product) = 0.0f;
    at(v, predicted_reduction) = 0.0f;
    fill_vector(p, step, 0.0f);
    goto store_lengths;
  }
  alphak = std::min(
      uk, std::max(narrow(std::fabs(double{at(v, stppar)}) * at(v, previous_radius) / rad), lk));

iterate:
  ++ka;
  copy_vector(triangle, damped, r);
  copy_vector(p, qcopy, qtr);
  if ((alphak <= 0.0f || alphak < lk || alphak >= uk) && uk > 0.0f) {
    alphak = narrow(uk * std::max(0.001, std::sqrt(double{lk} / uk)));
  }
  if (alphak <= 0.0f) alphak = narrow(0.5 * uk);
  {
    const float sqrtak = narrow(std::sqrt(double{alphak}));
    fill_vector(p, w, 1.0f);
    // Append the rows sqrt(alphak) d(pi(i)) e_i one at a time and rotate each into
    // the factor; the appended row lives in step, step(j) holding its column j+1.
    for (std::int32_t i = 1; i <= p; ++i) {
      const float wl = R(i, i);
      const float d1 = W(i);
      float d2 = 1.0f;
      const float adi = narrow(double{sqrtak} * dp(i));
      const Rotation rot = choose_rotation(wl, adi, d1, d2, !(adi < std::fabs(wl)));
      if (!rot.exchanged) {
        W(i) = narrow(double{d1} / rot.t);
        d2 = narrow(double{d2} / rot.t);
        R(i, i) = narrow(double{rot.t} * wl);
        for (std::int32_t j = i; j <= p; ++j) step[j - 1] = narrow(-double{rot.a} * R(i, j + 1));
      } else {
        W(i) = narrow(double{d2} / rot.t);
        d2 = narrow(double{d1} / rot.t);
        R(i, i) = narrow(double{rot.t} * adi);
        for (std::int32_t j = i; j <= p; ++j) {
          step[j - 1] = -R(i, j + 1);
          R(i, j + 1) = narrow(double{rot.a} * R(i, j + 1));
        }
      }
      for (std::int32_t i1 = i + 1; i1 <= p; ++i1) {
        const float si = step[i1 - 2];
        float d1r = W(i1);
        if (d1r < kDtol) {
          d1r = narrow(double{d1r} * kDfacsq);
          for (std::int32_t j = i1; j <= p + 1; ++j) R(i1, j) = narrow(double{R(i1, j)} / kDfac);
        }
        // The diagonal is read after the rescale of its row.
        const float wl1 = R(i1, i1);
        if (si == 0.0f) continue;
        const Rotation rc = choose_rotation(wl1, si, d1r, d2, std::fabs(si) > std::fabs(wl1));
        if (!rc.exchanged) {
          R(i1, i1) = narrow(double{rc.t} * wl1);
          W(i1) = narrow(double{d1r} / rc.t);
          d2 = narrow(double{d2} / rc.t);
          for (std::int32_t j = i1; j <= p; ++j) {
            const float u = R(i1, j + 1);
            const float s = step[j - 1];
            R(i1, j + 1) = narrow(u + double{rc.b} * s);
            step[j - 1] = narrow(s - double{rc.a} * u);
          }
        } else {
          W(i1) = narrow(double{d2} / rc.t);
          d2 = narrow(double{d1r} / rc.t);
          R(i1, i1) = narrow(double{rc.t} * si);
          for (std::int32_t j = i1; j <= p; ++j) {
            const float u = R(i1, j + 1);
            const float s = step[j - 1];
            R(i1, j + 1) = narrow(double{rc.a} * u + s);
            step[j - 1] = narrow(double{rc.b} * s - u);
          }
        }
        if (d2 < kDtol) {
          d2 = narrow(double{d2} * kDfacsq);
          for (std::int32_t j = i1; j <= p; ++j) step[j - 1] = narrow(double{step[j - 1]} / kDfac);
        }
      }
    }
  }

  // Step and test.
  solve_lower_transposed(p, qcopy, damped, qcopy);
  for (std::int32_t i = 1; i <= p; ++i) {
    step[pivots[i - 1] - 1] = -qcopy[i - 1];
    qcopy[i - 1] = narrow(double{qcopy[i - 1]} * dp(i));
  }
  dst = vector_norm(p, qcopy);
  phi = narrow(double{dst} - rad);
  if ((phimin <= phi && phi <= phimax) || phi == oldphi) {
    at(v, stppar) = alphak;
    goto finish;
  }
  oldphi = phi;
  if (!(phi > 0.0f)) {
    if (ka >= kalim) {
      at(v, stppar) = alphak;
      goto finish;
    }
    // Special case: R nearly singular and a radius the step cannot reach.
    const float twopsi = narrow(double{alphak} * dst * dst - dot_product(p, step, g));
    if (alphak < twopsi * psifac) {
      at(v, stppar) = -alphak;
      goto finish;
    }
  }
  if (phi < 0.0f) uk = alphak;

update_parameter : {
  // More-Hebden update of the parameter from the slope of phi on the damped factor.
  for (std::int32_t i = 1; i <= p; ++i) {
    step[i - 1] = narrow(double{dp(i)} * qcopy[i - 1] / dst);
  }
  solve_lower(p, step, damped, step);
  for (std::int32_t i = 1; i <= p; ++i) {
    step[i - 1] = narrow(double{step[i - 1]} / std::sqrt(double{W(i)}));
  }
  t = narrow(1.0 / vector_norm(p, step));
  alphak = narrow(alphak + double{phi} * t * t / rad);
  lk = std::max(lk, alphak);
  alphak = lk;
  goto iterate;
}

finish:
  at(v, gradient_step_product) = std::min(dot_product(p, step, g), 0.0f);
  at(v, predicted_reduction) =
      narrow(0.5 * (double{alphak} * dst * dst - at(v, gradient_step_product)));

store_lengths:
  at(v, scaled_step_length) = dst;
  W(p + 4) = dst;
  W(p + 1) = lk;
  W(p + 3) = uk;
  at(v, previous_radius) = rad;
}

void lm_step_bounded(std::span<const float> bounds, std::span<const float> d,
                     std::span<const float> g, const std::int32_t& lm_error,
                     std::span<std::int32_t> pivots, std::span<std::int32_t> pivot_moves,
                     std::span<std::int32_t> moved_positions, std::int32_t& lm_step_state,
                     std::span<float> l_factor, const std::int32_t& lv, const std::int32_t& p,
                     std::int32_t& previous_free_count, const std::int32_t& free_count,
                     std::span<float> qtr, std::span<float> r_factor, std::span<float> step,
                     std::span<float> pivoted_d, std::span<float> pivoted_scaled_gradient,
                     std::span<float> v, std::span<float> w, std::span<float> lm_work,
                     std::span<float> x, std::span<const float> x0) {
  using namespace v_slot;
  std::span<float> step1 = step.subspan(0, p);
  std::span<float> scaled_step = step.subspan(p, p);
  std::span<float> rhs = step.subspan(2 * p, p);
  std::span<float> pg = pivoted_scaled_gradient;

  std::int32_t p1 = free_count;
  float newton_reduction = 0.0f;
  float newton_length = 0.0f;
  if (lm_step_state < 0) {
    lm_step_state = -1;
    previous_free_count = 0;
  } else {
    newton_reduction = at(v, newton_predicted_reduction);
    newton_length = at(v, newton_step_length);
  }
  std::int32_t kinit = previous_free_count == p1 ? lm_step_state : -1;

  copy_vector(p, x, x0);
  copy_vector(p, pivoted_d, d);
  copy_vector(p, rhs, qtr);
  permute_vector(p, pivots, pivoted_d);
  float predicted = 0.0f;
  const float rad = at(v, trust_radius);
  std::int32_t path_state = -1;
  at(v, scaled_step_length) = 0.0f;

  if (p1 <= 0) {
    newton_reduction = 0.0f;
    newton_length = 0.0f;
    fill_vector(p, step1, 0.0f);
  } else {
    multiply_or_divide_vectors(p, pg, g, d, -1);
    permute_vector(p, pivots, pg);
    const std::int32_t p10 = p1;
    while (true) {
      std::int32_t k = kinit;
      kinit = -1;
      at(v, trust_radius) = narrow(double{rad} - at(v, scaled_step_length));
      // lm_step works on the unscaled gradient of the free part, in pivot order.
      multiply_or_divide_vectors(p1, pg, pg, pivoted_d, 1);
      for (std::int32_t i = 1; i <= p1; ++i) pivot_moves[i - 1] = i;
      const std::int32_t k0 = std::max(0, k);
      lm_step(pivoted_d, pg, lm_error, pivot_moves, k, p1, rhs, r_factor, step1, v, lm_work);
      multiply_or_divide_vectors(p1, pg, pg, pivoted_d, -1);
      previous_free_count = p1;
      if (lm_step_state < 0) {
        newton_reduction = at(v, newton_predicted_reduction);
        newton_length = at(v, newton_step_length);
      }
      lm_step_state = k;
      at(v, trust_radius) = rad;

      // The factor of the scaled shifted model D^-1 (R'R + alpha D^2) D^-1 for the
      // path: from R when no parameter iteration was needed, else from the damped
      // factor, whose rows lm_step keeps scaled by the square roots of its row
      // scale factors lm_work(1..p1).
      if (k <= k0) {
        diagonal_power_times_lower(p1, l_factor, pivoted_d, r_factor, -1);
      } else {
        diagonal_power_times_lower(p1, l_factor, pivoted_d, lm_work.subspan(p1 + 4), -1);
        for (std::int32_t i = 1; i <= p1; ++i) {
          for (std::int32_t j = 1; j <= i; ++j) {
            float& entry = l_factor[packed_index(i, j) - 1];
            entry = narrow(entry * std::sqrt(double{lm_work[j - 1]}));
          }
        }
      }

      std::int32_t moves = 0;
      bounded_newton_path(bounds, d, scaled_step, pivots, pivot_moves, moved_positions, path_state,
                          l_factor, lv, moves, p, p1, step1, pivoted_d, pg, v, w, x, x0);
      predicted = narrow(double{predicted} + at(v, predicted_reduction));
      if (moves != 0) previous_free_count = 0;
      // Repeat the path's column moves on R and qtr, in the order they were made.
      for (std::int32_t kk = p1 + 1; kk <= p10; ++kk) {
        const std::int32_t j = p10 + p1 + 1 - kk;
        move_column_to_position(moved_positions[j - 1], j, p, qtr, r_factor, w);
      }
      if (path_state > 0) break;
      // Right-hand side of the model at the point reached: qtr + R (scaled step / d).
      multiply_or_divide_vectors(p10, w, scaled_step, pivoted_d, -1);
      lower_transposed_times_vector(p10, w, r_factor, w);
      add_scaled_vector(p10, rhs, 1.0f, w, qtr);
    }
  }

  at(v, newton_step_length) = newton_length;
  at(v, newton_predicted_reduction) = newton_reduction;
  at(v, predicted_reduction) = predicted;
  at(v, gradient_step_product) = dot_product(p, g, step1);
}

}  // namespace lsq_solver
