#include "lsq_solver/trust_region_step.h"

#include <algorithm>
#include <cmath>

#include "lsq_solver/machine_constants.h"
#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/slots.h"
#include "lsq_solver/vector_kernels.h"

namespace lsq_solver {

namespace {

// 50 machep, computed once per process.
float diagonal_guard_factor() {
  static const float dgxfac = narrow(50.0 * solver_machine_constant(3));
  return dgxfac;
}

// After a failed factorisation at row irc: returns the nonpositive reduced
// diagonal t and leaves in w(1..irc) the vector z = L^-T e_irc (with L(irc,irc)
// taken as 1), for which z^T (A + alpha I) z = t; its squared norm is returned in
// norm_squared.
float indefinite_direction(std::int32_t irc, std::span<float> l, std::span<float> w,
                           double& norm_squared) {
  const std::int32_t kk = packed_index(irc, irc);
  const float t = l[kk - 1];
  l[kk - 1] = 1.0f;
  fill_vector(irc, w, 0.0f);
  w[irc - 1] = 1.0f;
  solve_lower_transposed(irc, w, l, w);
  const double norm = vector_norm(irc, w);
  norm_squared = norm * norm;
  return t;
}

}  // namespace

void trust_region_step(std::span<const float> d, std::span<const float> scaled_gradient,
                       std::span<float> scaled_hessian, std::int32_t& trial_count,
                       std::span<float> l_factor, const std::int32_t& p, std::span<float> step,
                       std::span<float> v, std::span<float> w) {
  using namespace v_slot;
  std::span<const float> g = scaled_gradient;
  std::span<float> h = scaled_hessian;
  std::span<float> l = l_factor;
  // 1-based views of the work vector's pieces.
  auto W = [&](std::int32_t i) -> float& { return w[i - 1]; };
  std::span<float> scratch = w.subspan(0, p);
  std::span<float> diagonal = w.subspan(p + 7, p);
  std::span<float> q = w.subspan(2 * p + 7, p);
  std::span<float> eigen_x = w.subspan(3 * p + 7, p);
  auto H = [&](std::int32_t i, std::int32_t j) -> float& { return h[packed_index(i, j) - 1]; };
  auto restore_diagonal = [&] {
    for (std::int32_t i = 1; i <= p; ++i) H(i, i) = diagonal[i - 1];
  };

  const float big = largest_value();
  const float rad = at(v, trust_radius);
  const float phimax = narrow(double{at(v, phmxfc)} * rad);
  const float phimin = narrow(double{at(v, phmnfc)} * rad);
  const float radsq = narrow(double{rad} * rad);
  // Factor of the test that a step shorter than the radius is close enough; kept
  // in double so that a tiny radius cannot overflow it.
  float psifac = big;
  {
    const double t1 =
        2.0 * at(v, epslon) / (3.0 * (12.0 * (double{at(v, phmnfc)} + 1.0) + 4.0) * rad);
    if (t1 < double{big} * std::min(rad, 1.0f)) psifac = narrow(t1 / rad);
  }
  float oldphi = 0.0f;
  const float eps = at(v, epslon);
  std::int32_t irc = 0;
  bool restart = false;
  // The Newton step at alpha = 0 was skipped as it would overflow: q and phi are
  // then not those of this matrix, and step 17 must not use them.
  bool newton_skipped = false;
  std::int32_t kalim = trial_count + 50;
  std::int32_t kamin = 0;

  float alpha = 0.0f, lk = 0.0f, uk = -1.0f, phi = 0.0f, dst = 0.0f, gtsta = 0.0f;
  float t = 0.0f, t1 = 0.0f, t2 = 0.0f, delta = 0.0f, twopsi = 0.0f;
  double norm_squared = 0.0;

  if (trial_count < 0) {
    // Fresh start.
    trial_count = 0;
    uk = -1.0f;
    kalim = 50;
    at(v, scaled_gradient_norm) = vector_norm(p, g);
    at(v, newton_predicted_reduction) = 0.0f;
    at(v, newton_step_length) = 0.0f;
    kamin = at(v, scaled_gradient_norm) == 0.0f ? 0 : 3;
    float largest = 0.0f;
    for (std::int32_t i = 1; i <= p; ++i) {
      diagonal[i - 1] = H(i, i);
      for (std::int32_t j = 1; j <= i; ++j) largest = std::max(largest, std::fabs(H(i, j)));
    }
    W(p + 1) = largest;
    goto factor_unshifted;
  }

  // Restart with a new radius from the state of the previous call.
  if (at(v, newton_step_length) > 0.0f && double{at(v, newton_step_length)} - rad <= phimax) {
    // The Newton step is known and fits the new radius.
    restart = true;
    ++trial_count;
    restore_diagonal();
    uk = -1.0f;
    goto factor_unshifted;
  }
  kamin = at(v, scaled_gradient_norm) == 0.0f ? 0 : trial_count + 3;
  if (trial_count == 0) goto positive_definite;  // l_factor is that of alpha = 0
  dst = W(p + 7);
  alpha = std::fabs(at(v, stppar));
  phi = narrow(double{dst} - rad);
  t = narrow(double{at(v, scaled_gradient_norm)} / rad);
  uk = narrow(double{t} - W(p + 3));
  if (at(v, scaled_gradient_norm) == 0.0f) uk = narrow(1.001 * uk + 0.001);
  if (uk <= 0.0f) uk = 0.001f;
  if (rad > at(v, previous_radius)) {
    if (alpha > 0.0f) uk = std::min(uk, W(p + 6));
    lk = std::max({0.0f, -at(v, newton_step_length), narrow(double{t} - W(p + 2))});
  } else {
    lk = alpha > 0.0f ? W(p + 4) : 0.0f;
    lk = std::max(lk, narrow(double{t} - W(p + 2)));
  }
  if (at(v, newton_step_length) > 0.0f) {
    lk = std::max(lk, narrow((double{at(v, newton_step_length)} - rad) * W(p + 5)));
  }
  goto newton_update;

factor_unshifted:  // step 8
  cholesky_packed(1, p, l, h, irc);
  if (irc == 0) goto positive_definite;
  // Indefinite: a lower bound of the shift from a direction of negative curvature.
  t = indefinite_direction(irc, l, scratch, norm_squared);
  lk = narrow(-t / norm_squared);
  at(v, newton_step_length) = -lk;
  if (restart) goto next_trial;
  goto gerschgorin;

positive_definite:  // step 10
  lk = 0.0f;
  t = estimate_smallest_singular_value(p, l, q, q);
  if (t < 1.0f && double{at(v, scaled_gradient_norm)} >= double{t} * t * big) {
    newton_skipped = true;
    goto gerschgorin;
  }
  // Newton step.
  solve_lower(p, q, l, g);
  gtsta = dot_product(p, q, q);
  at(v, newton_predicted_reduction) = narrow(0.5 * gtsta);
  solve_lower_transposed(p, q, l, q);
  dst = vector_norm(p, q);
  at(v, newton_step_length) = dst;
  phi = narrow(double{dst} - rad);
  if (phi <= phimax) {
    alpha = 0.0f;
    goto accept;
  }
  if (restart) goto next_trial;

gerschgorin :  // steps 12 to 17
{
  fill_vector(p, scratch, 0.0f);
  for (std::int32_t i = 2; i <= p; ++i) {
    for (std::int32_t j = 1; j < i; ++j) {
      const float a = std::fabs(H(i, j));
      scratch[i - 1] = narrow(double{scratch[i - 1]} + a);
      scratch[j - 1] = narrow(double{scratch[j - 1]} + a);
    }
  }
  // Under-estimate of the smallest eigenvalue.
  std::int32_t k = 1;
  for (std::int32_t i = 2; i <= p; ++i) {
    if (double{H(i, i)} - scratch[i - 1] < double{H(k, k)} - scratch[k - 1]) k = i;
  }
  {
    const float sk = scratch[k - 1];
    const float akk = H(k, k);
    float largest = 0.0f;
    for (std::int32_t i = 1; i <= p; ++i) {
      if (i == k) continue;
      const float aki = std::fabs(H(std::max(i, k), std::min(i, k)));
      const float si = scratch[i - 1];
      float s = narrow(0.5 * (double{akk} - H(i, i) + si - aki));
      s = narrow(s + std::sqrt(double{s} * s + double{sk} * aki));
      largest = std::max(largest, s);
    }
    W(p + 3) = narrow(double{akk} - largest);
  }
  uk = narrow(double{at(v, scaled_gradient_norm)} / rad - W(p + 3));
  if (at(v, scaled_gradient_norm) == 0.0f) uk = narrow(1.001 * uk + 0.001);
  if (uk <= 0.0f) uk = 0.001f;
  // Over-estimate of the largest eigenvalue.
  k = 1;
  for (std::int32_t i = 2; i <= p; ++i) {
    if (double{H(i, i)} + scratch[i - 1] > double{H(k, k)} + scratch[k - 1]) k = i;
  }
  {
    const float sk = scratch[k - 1];
    const float akk = H(k, k);
    float largest = 0.0f;
    for (std::int32_t i = 1; i <= p; ++i) {
      if (i == k) continue;
      const float aki = std::fabs(H(std::max(i, k), std::min(i, k)));
      const float si = scratch[i - 1];
      float s = narrow(0.5 * (double{H(i, i)} + si - aki - akk));
      s = narrow(s + std::sqrt(double{s} * s + double{sk} * aki));
      largest = std::max(largest, s);
    }
    W(p + 2) = narrow(double{akk} + largest);
  }
  lk = std::max(lk, narrow(double{at(v, scaled_gradient_norm)} / rad - W(p + 2)));
  alpha = narrow(std::fabs(double{at(v, stppar)}) * at(v, previous_radius) / rad);
  alpha = std::min(uk, std::max(alpha, lk));
  if (irc != 0 || newton_skipped) goto next_trial;
  // Lower bound from the slope of phi at alpha = 0.
  solve_lower(p, scratch, l, q);
  const double norm = vector_norm(p, scratch);
  W(p + 5) = narrow(rad / (norm * norm));
  lk = std::max(lk, narrow(double{phi} * W(p + 5)));
}

next_trial:  // step 18
  ++trial_count;
  if (-at(v, newton_step_length) >= alpha || alpha < lk || alpha >= uk) {
    alpha = uk > 0.0f ? narrow(uk * std::max(0.001, std::sqrt(double{lk} / uk))) : 0.0f;
  }
  if (alpha <= 0.0f) alpha = narrow(0.5 * uk);
  if (alpha <= 0.0f) alpha = uk;
  for (std::int32_t i = 1; i <= p; ++i) H(i, i) = narrow(double{diagonal[i - 1]} + alpha);
  cholesky_packed(1, p, l, h, irc);
  if (irc != 0) {
    t = indefinite_direction(irc, l, scratch, norm_squared);
    lk = narrow(alpha - t / norm_squared);
    at(v, newton_step_length) = -lk;
    if (uk < lk) uk = lk;
    if (alpha < lk) goto next_trial;
    // alpha met the exact Gerschgorin bound: move past it.
    t = narrow(0.001 * alpha);
    if (t <= 0.0f) t = 0.001f;
    lk = narrow(double{alpha} + t);
    if (uk <= lk) uk = narrow(double{lk} + t);
    goto next_trial;
  }
  // Step 21.
  solve_lower(p, q, l, g);
  gtsta = dot_product(p, q, q);
  solve_lower_transposed(p, q, l, q);
  dst = vector_norm(p, q);
  phi = narrow(double{dst} - rad);
  if ((phimin <= phi && phi <= phimax) || phi == oldphi) goto accept;
  oldphi = phi;
  if (phi < 0.0f) goto short_step;

newton_update:  // step 22
  if (trial_count >= kalim) goto accept;
  if (phi < 0.0f) uk = std::min(uk, alpha);
  if (kamin == 0) goto next_trial;
  solve_lower(p, scratch, l, q);
  t1 = vector_norm(p, scratch);
  alpha = narrow(alpha + (double{phi} / t1) * (double{dst} / t1) * (double{dst} / rad));
  lk = std::max(lk, alpha);
  alpha = lk;
  goto next_trial;

short_step:  // steps 23 and 24
  delta = narrow(alpha + std::min(0.0, double{at(v, newton_step_length)}));
  twopsi = narrow(double{alpha} * dst * dst + gtsta);
  if (trial_count < kamin && psifac < big && delta >= double{psifac} * twopsi) goto close_enough;
  {
    // Is the step to be completed along an approximate eigenvector of the smallest
    // eigenvalue of the shifted matrix (the hard case)?
    t = estimate_smallest_singular_value(p, l, eigen_x, scratch);
    scale_vector(p, scratch, t, scratch);
    solve_lower_transposed(p, scratch, l, scratch);
    t2 = narrow(1.0 / vector_norm(p, scratch));
    scale_vector(p, scratch, t2, scratch);
    t = narrow(double{t} * t2);
    const float sw = dot_product(p, q, scratch);
    t1 = narrow((double{rad} + dst) * (double{rad} - dst));
    float root = narrow(std::sqrt(double{sw} * sw + t1));
    if (sw < 0.0f) root = -root;
    // norm(q + si w) = rad
    const float si = narrow(t1 / (double{sw} + root));
    const double t2si = double{t2} * si;
    if (t2si * t2si <= eps * (double{dst} * dst + double{alpha} * radsq)) {
      // Special case.
      alpha = -alpha;
      at(v, predicted_reduction) = narrow(0.5 * twopsi);
      t1 = 0.0f;
      // Reduction gained by the move si along w: si (|alpha| q'w - 0.5 si w'H~w), with
      // w'(H~ + |alpha| I)w = t x'w.
      const float xtw = dot_product(p, eigen_x, scratch);
      t = narrow(si * (-double{alpha} * sw - 0.5 * si * (double{alpha} + double{t} * xtw)));
      if (t >= double{eps} * twopsi * double{0.166666672f}) {
        at(v, predicted_reduction) = narrow(double{at(v, predicted_reduction)} + t);
        dst = rad;
        t1 = -si;
      }
      for (std::int32_t i = 0; i < p; ++i) {
        q[i] = narrow(double{t1} * scratch[i] - q[i]);
        step[i] = narrow(double{q[i]} / d[i]);
      }
      at(v, gradient_step_product) = dot_product(p, g, q);
      goto finish;
    }
    if (at(v, newton_step_length) <= 0.0f) {
      at(v, newton_step_length) =
          std::min(at(v, newton_step_length), narrow(double{t2} * t2 - alpha));
    }
    lk = std::max(lk, -at(v, newton_step_length));
  }

close_enough:  // step 25
  if (delta > double{diagonal_guard_factor()} * W(p + 1)) goto newton_update;

accept:  // step 26
  for (std::int32_t i = 0; i < p; ++i) step[i] = narrow(-double{q[i]} / d[i]);
  at(v, gradient_step_product) = -gtsta;
  at(v, predicted_reduction) = narrow(0.5 * (std::fabs(double{alpha}) * dst * dst + gtsta));

finish:  // step 27
  at(v, scaled_step_length) = dst;
  at(v, stppar) = alpha;
  W(p + 4) = lk;
  W(p + 6) = uk;
  at(v, previous_radius) = rad;
  W(p + 7) = dst;
  restore_diagonal();
}

}  // namespace lsq_solver
