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

// The shift alpha of H~ + alpha I is searched until the scaled step q = -(H~ + alpha
// I)^-1 g~ has a length within the band (1 + phmnfc) rad .. (1 + phmxfc) rad, between
// a lower bound lk (below it the shifted matrix is not positive definite, or the step
// is too long) and an upper bound uk (above it the step is too short). phi(alpha) =
// ||q|| - rad falls as alpha grows; its Newton correction, convex in alpha, moves
// alpha up from below without passing the root.
class ShiftSearch {
 public:
  ShiftSearch(std::span<const float> d, std::span<const float> scaled_gradient,
              std::span<float> scaled_hessian, std::int32_t& trial_count, std::span<float> l_factor,
              std::int32_t p, std::span<float> step, std::span<float> v, std::span<float> w)
      : d_(d),
        g_(scaled_gradient),
        h_(scaled_hessian),
        trial_count_(trial_count),
        l_(l_factor),
        p_(p),
        step_(step),
        v_(v),
        w_(w),
        scratch_(w.subspan(0, p)),
        diagonal_(w.subspan(p + 7, p)),
        q_(w.subspan(2 * p + 7, p)),
        eigenvector_(w.subspan(3 * p + 7, p)),
        rad_(at(v, v_slot::trust_radius)),
        phimax_(narrow(double{at(v, v_slot::phmxfc)} * rad_)),
        phimin_(narrow(double{at(v, v_slot::phmnfc)} * rad_)),
        radsq_(narrow(double{rad_} * rad_)),
        eps_(at(v, v_slot::epslon)),
        kalim_(trial_count + 50) {
    // Factor of the test that a step shorter than the radius is close enough; kept
    // in double so that a tiny radius cannot overflow it.
    const double t1 = 2.0 * at(v, v_slot::epslon) /
                      (3.0 * (12.0 * (double{at(v, v_slot::phmnfc)} + 1.0) + 4.0) * rad_);
    if (t1 < double{big_} * std::min(rad_, 1.0f)) psifac_ = narrow(t1 / rad_);
  }

  void run() {
    Next next = trial_count_ < 0 ? fresh_start() : restart();
    for (;;) {
      switch (next) {
        case Next::factor_unshifted:
          next = factor_unshifted();
          break;
        case Next::newton_step:
          next = newton_step();
          break;
        case Next::gerschgorin:
          next = bound_shift_by_gerschgorin();
          break;
        case Next::next_trial:
          next = try_next_shift();
          break;
        case Next::newton_update:
          next = newton_update_of_shift();
          break;
        case Next::short_step:
          next = short_step();
          break;
        case Next::accept:
          accept();
          finish();
          return;
        case Next::finish:
          finish();
          return;
      }
    }
  }

 private:
  enum class Next {
    factor_unshifted,  // factor H~ itself
    newton_step,       // H~ is positive definite: its Newton step
    gerschgorin,       // bounds of the shift from the Gerschgorin discs
    next_trial,        // factor H~ + alpha I at the next alpha
    newton_update,     // the Newton correction of alpha
    short_step,        // a positive definite trial whose step is shorter than the radius
    accept,            // the step of the last trial
    finish,            // the step is set; store what a restart needs
  };

  // Entries p+1..p+7 of w: what one call leaves for a restart with a new radius.
  enum Kept : std::int32_t {
    largest_entry = 1,              // max |H~(i,j)|
    largest_eigenvalue_bound = 2,   // Gerschgorin over-estimate of the largest eigenvalue
    smallest_eigenvalue_bound = 3,  // Gerschgorin under-estimate of the smallest one
    lower_shift_bound = 4,          // lk at the end of the call
    inverse_slope = 5,              // rad / ||L^-1 q||^2: -1/phi'(0) times rad
    upper_shift_bound = 6,          // uk at the end of the call
    step_length = 7,                // ||q|| at the end of the call
  };
  float& kept(Kept entry) { return w_[p_ + entry - 1]; }
  float& H(std::int32_t i, std::int32_t j) { return h_[packed_index(i, j) - 1]; }
  float& V(std::int32_t slot) { return at(v_, slot); }

  Next fresh_start() {
    trial_count_ = 0;
    uk_ = -1.0f;
    kalim_ = 50;
    V(v_slot::scaled_gradient_norm) = vector_norm(p_, g_);
    V(v_slot::newton_predicted_reduction) = 0.0f;
    V(v_slot::newton_step_length) = 0.0f;
    kamin_ = V(v_slot::scaled_gradient_norm) == 0.0f ? 0 : 3;
    float largest = 0.0f;
    for (std::int32_t i = 1; i <= p_; ++i) {
      diagonal_[i - 1] = H(i, i);
      for (std::int32_t j = 1; j <= i; ++j) largest = std::max(largest, std::fabs(H(i, j)));
    }
    kept(largest_entry) = largest;
    return Next::factor_unshifted;
  }

  // A new radius after a call on the same H~ and g~: the bounds of that call, moved
  // for the new radius, are a start.
  Next restart() {
    const float newton_length = V(v_slot::newton_step_length);
    if (newton_length > 0.0f && double{newton_length} - rad_ <= phimax_) {
      // The Newton step is known and fits the new radius.
      restart_ = true;
      ++trial_count_;
      restore_diagonal();
      uk_ = -1.0f;
      return Next::factor_unshifted;
    }
    kamin_ = V(v_slot::scaled_gradient_norm) == 0.0f ? 0 : trial_count_ + 3;
    if (trial_count_ == 0) return Next::newton_step;  // l_factor is that of alpha = 0
    dst_ = kept(step_length);
    alpha_ = std::fabs(V(v_slot::stppar));
    phi_ = narrow(double{dst_} - rad_);
    const float t = narrow(double{V(v_slot::scaled_gradient_norm)} / rad_);
    uk_ = narrow(double{t} - kept(smallest_eigenvalue_bound));
    if (V(v_slot::scaled_gradient_norm) == 0.0f) uk_ = narrow(1.001 * uk_ + 0.001);
    if (uk_ <= 0.0f) uk_ = 0.001f;
    if (rad_ > V(v_slot::previous_radius)) {
      if (alpha_ > 0.0f) uk_ = std::min(uk_, kept(upper_shift_bound));
      lk_ = std::max({0.0f, -newton_length, narrow(double{t} - kept(largest_eigenvalue_bound))});
    } else {
      lk_ = alpha_ > 0.0f ? kept(lower_shift_bound) : 0.0f;
      lk_ = std::max(lk_, narrow(double{t} - kept(largest_eigenvalue_bound)));
    }
    if (newton_length > 0.0f) {
      lk_ = std::max(lk_, narrow((double{newton_length} - rad_) * kept(inverse_slope)));
    }
    return Next::newton_update;
  }

  Next factor_unshifted() {
    cholesky_packed(1, p_, l_, h_, irc_);
    if (irc_ == 0) return Next::newton_step;
    // Indefinite: a direction of negative curvature bounds the shift from below.
    const Curvature c = negative_curvature();
    lk_ = narrow(-c.t / c.norm_squared);
    V(v_slot::newton_step_length) = -lk_;
    return restart_ ? Next::next_trial : Next::gerschgorin;
  }

  // The Newton step -H~^-1 g~, unless it would overflow.
  Next newton_step() {
    lk_ = 0.0f;
    const float t = estimate_smallest_singular_value(p_, l_, q_, q_);
    if (t < 1.0f && double{V(v_slot::scaled_gradient_norm)} >= double{t} * t * big_) {
      newton_skipped_ = true;
      return Next::gerschgorin;
    }
    step_at_shift();
    V(v_slot::newton_predicted_reduction) = narrow(0.5 * gtsta_);
    V(v_slot::newton_step_length) = dst_;
    if (phi_ <= phimax_) {
      alpha_ = 0.0f;
      return Next::accept;
    }
    return restart_ ? Next::next_trial : Next::gerschgorin;
  }

  // Bounds of the eigenvalues of H~ from its Gerschgorin discs (row sums of |H~(i,j)|,
  // i != j, in the scratch vector), sharpened for the disc that decides each bound:
  // for the row k of the least (greatest) centre minus (plus) radius, each other row i
  // adds the larger root of a 2x2 model of rows k and i.
  void gerschgorin_bounds() {
    fill_vector(p_, scratch_, 0.0f);
    for (std::int32_t i = 2; i <= p_; ++i) {
      for (std::int32_t j = 1; j < i; ++j) {
        const float a = std::fabs(H(i, j));
        scratch_[i - 1] = narrow(double{scratch_[i - 1]} + a);
        scratch_[j - 1] = narrow(double{scratch_[j - 1]} + a);
      }
    }
    std::int32_t k = 1;
    for (std::int32_t i = 2; i <= p_; ++i) {
      if (double{H(i, i)} - scratch_[i - 1] < double{H(k, k)} - scratch_[k - 1]) k = i;
    }
    kept(smallest_eigenvalue_bound) = narrow(double{H(k, k)} - disc_widening(k, true));
    k = 1;
    for (std::int32_t i = 2; i <= p_; ++i) {
      if (double{H(i, i)} + scratch_[i - 1] > double{H(k, k)} + scratch_[k - 1]) k = i;
    }
    kept(largest_eigenvalue_bound) = narrow(double{H(k, k)} + disc_widening(k, false));
  }

  // The largest of the 2x2 roots of row k against each other row, for the lower
  // (smallest) or the upper (largest) bound.
  float disc_widening(std::int32_t k, bool lower) {
    const float sk = scratch_[k - 1];
    const float akk = H(k, k);
    float largest = 0.0f;
    for (std::int32_t i = 1; i <= p_; ++i) {
      if (i == k) continue;
      const float aki = std::fabs(H(std::max(i, k), std::min(i, k)));
      const float si = scratch_[i - 1];
      float s = lower ? narrow(0.5 * (double{akk} - H(i, i) + si - aki))
                      : narrow(0.5 * (double{H(i, i)} + si - aki - akk));
      s = narrow(s + std::sqrt(double{s} * s + double{sk} * aki));
      largest = std::max(largest, s);
    }
    return largest;
  }

  // alpha lies between ||g~|| / rad - (largest eigenvalue), below which the step is
  // longer than rad, and ||g~|| / rad - (smallest eigenvalue), above which it is
  // shorter; the first guess scales the last call's alpha by its radius.
  Next bound_shift_by_gerschgorin() {
    gerschgorin_bounds();
    const double gradient_over_radius = double{V(v_slot::scaled_gradient_norm)} / rad_;
    uk_ = narrow(gradient_over_radius - kept(smallest_eigenvalue_bound));
    if (V(v_slot::scaled_gradient_norm) == 0.0f) uk_ = narrow(1.001 * uk_ + 0.001);
    if (uk_ <= 0.0f) uk_ = 0.001f;
    lk_ = std::max(lk_, narrow(gradient_over_radius - kept(largest_eigenvalue_bound)));
    alpha_ = narrow(std::fabs(double{V(v_slot::stppar)}) * V(v_slot::previous_radius) / rad_);
    alpha_ = std::min(uk_, std::max(alpha_, lk_));
    if (irc_ != 0 || newton_skipped_) return Next::next_trial;
    // With H~ positive definite, the Newton step at alpha = 0 is too long: phi is
    // convex, so phi(0) over its slope there bounds alpha from below.
    solve_lower(p_, scratch_, l_, q_);
    const double norm = vector_norm(p_, scratch_);
    kept(inverse_slope) = narrow(rad_ / (norm * norm));
    lk_ = std::max(lk_, narrow(double{phi_} * kept(inverse_slope)));
    return Next::next_trial;
  }

  Next try_next_shift() {
    ++trial_count_;
    if (-V(v_slot::newton_step_length) >= alpha_ || alpha_ < lk_ || alpha_ >= uk_) {
      alpha_ = uk_ > 0.0f ? narrow(uk_ * std::max(0.001, std::sqrt(double{lk_} / uk_))) : 0.0f;
    }
    if (alpha_ <= 0.0f) alpha_ = narrow(0.5 * uk_);
    if (alpha_ <= 0.0f) alpha_ = uk_;
    for (std::int32_t i = 1; i <= p_; ++i) H(i, i) = narrow(double{diagonal_[i - 1]} + alpha_);
    cholesky_packed(1, p_, l_, h_, irc_);
    if (irc_ != 0) {
      // Not positive definite: the shift must be larger.
      const Curvature c = negative_curvature();
      lk_ = narrow(alpha_ - c.t / c.norm_squared);
      V(v_slot::newton_step_length) = -lk_;
      if (uk_ < lk_) uk_ = lk_;
      if (alpha_ < lk_) return Next::next_trial;
      // alpha met the exact Gerschgorin bound: move past it.
      float t = narrow(0.001 * alpha_);
      if (t <= 0.0f) t = 0.001f;
      lk_ = narrow(double{alpha_} + t);
      if (uk_ <= lk_) uk_ = narrow(double{lk_} + t);
      return Next::next_trial;
    }
    step_at_shift();
    if ((phimin_ <= phi_ && phi_ <= phimax_) || phi_ == oldphi_) return Next::accept;
    oldphi_ = phi_;
    return phi_ < 0.0f ? Next::short_step : Next::newton_update;
  }

  Next newton_update_of_shift() {
    if (trial_count_ >= kalim_) return Next::accept;
    if (phi_ < 0.0f) uk_ = std::min(uk_, alpha_);
    if (kamin_ == 0) return Next::next_trial;
    // phi'(alpha) = -||L^-1 q||^2 / ||q||.
    solve_lower(p_, scratch_, l_, q_);
    const float t1 = vector_norm(p_, scratch_);
    alpha_ = narrow(alpha_ + (double{phi_} / t1) * (double{dst_} / t1) * (double{dst_} / rad_));
    lk_ = std::max(lk_, alpha_);
    alpha_ = lk_;
    return Next::next_trial;
  }

  // A positive definite trial whose step falls short of the radius: close enough when
  // the shift is small against the model's reduction; else perhaps the hard case.
  Next short_step() {
    delta_ = narrow(alpha_ + std::min(0.0, double{V(v_slot::newton_step_length)}));
    twopsi_ = narrow(double{alpha_} * dst_ * dst_ + gtsta_);
    if (trial_count_ < kamin_ && psifac_ < big_ && delta_ >= double{psifac_} * twopsi_) {
      return close_enough();
    }
    if (complete_along_eigenvector()) return Next::finish;
    return close_enough();
  }

  // The hard case: g~ nearly orthogonal to the eigenvector z of the smallest eigenvalue
  // of the shifted matrix, so no alpha reaches the radius. The step q + si z with
  // ||q + si z|| = rad is then as good as the model allows; true when that step is
  // taken (special case), false when the test only sharpened the lower bound.
  bool complete_along_eigenvector() {
    float t = estimate_smallest_singular_value(p_, l_, eigenvector_, scratch_);
    std::span<float> z = scratch_;
    scale_vector(p_, z, t, z);
    solve_lower_transposed(p_, z, l_, z);
    const float t2 = narrow(1.0 / vector_norm(p_, z));
    scale_vector(p_, z, t2, z);
    t = narrow(double{t} * t2);
    const float sw = dot_product(p_, q_, z);
    const float t1 = narrow((double{rad_} + dst_) * (double{rad_} - dst_));
    float root = narrow(std::sqrt(double{sw} * sw + t1));
    if (sw < 0.0f) root = -root;
    // norm(q + si z) = rad
    const float si = narrow(t1 / (double{sw} + root));
    const double t2si = double{t2} * si;
    if (t2si * t2si <= eps_ * (double{dst_} * dst_ + double{alpha_} * radsq_)) {
      alpha_ = -alpha_;
      V(v_slot::predicted_reduction) = narrow(0.5 * twopsi_);
      float move = 0.0f;
      // Reduction gained by the move si along z: si (|alpha| q'z - 0.5 si z'H~z), with
      // z'(H~ + |alpha| I)z = t x'z.
      const float xtz = dot_product(p_, eigenvector_, z);
      t = narrow(si * (-double{alpha_} * sw - 0.5 * si * (double{alpha_} + double{t} * xtz)));
      if (t >= double{eps_} * twopsi_ * double{0.166666672f}) {
        V(v_slot::predicted_reduction) = narrow(double{V(v_slot::predicted_reduction)} + t);
        dst_ = rad_;
        move = -si;
      }
      for (std::int32_t i = 0; i < p_; ++i) {
        q_[i] = narrow(double{move} * z[i] - q_[i]);
        step_[i] = narrow(double{q_[i]} / d_[i]);
      }
      V(v_slot::gradient_step_product) = dot_product(p_, g_, q_);
      return true;
    }
    if (V(v_slot::newton_step_length) <= 0.0f) {
      V(v_slot::newton_step_length) =
          std::min(V(v_slot::newton_step_length), narrow(double{t2} * t2 - alpha_));
    }
    lk_ = std::max(lk_, -V(v_slot::newton_step_length));
    return false;
  }

  // Close enough unless the shift is large against the matrix's entries.
  Next close_enough() {
    return delta_ > double{diagonal_guard_factor()} * kept(largest_entry) ? Next::newton_update
                                                                          : Next::accept;
  }

  // The step at the last factored shift: q = (H~ + alpha I)^-1 g~ by the two
  // triangular solves, gtsta = g~'(H~ + alpha I)^-1 g~, its length and phi.
  void step_at_shift() {
    solve_lower(p_, q_, l_, g_);
    gtsta_ = dot_product(p_, q_, q_);
    solve_lower_transposed(p_, q_, l_, q_);
    dst_ = vector_norm(p_, q_);
    phi_ = narrow(double{dst_} - rad_);
  }

  // After a factorisation of H~ + alpha I that failed at row irc: the nonpositive
  // reduced diagonal t and z = L^-T e_irc (with L(irc,irc) taken as 1, left in the
  // scratch vector) satisfy z'(H~ + alpha I)z = t, so the smallest eigenvalue of H~ is
  // at most t / ||z||^2 - alpha and the shift must exceed alpha - t / ||z||^2.
  struct Curvature {
    float t;
    double norm_squared;
  };
  Curvature negative_curvature() {
    const std::int32_t kk = packed_index(irc_, irc_);
    const float t = l_[kk - 1];
    l_[kk - 1] = 1.0f;
    fill_vector(irc_, scratch_, 0.0f);
    scratch_[irc_ - 1] = 1.0f;
    solve_lower_transposed(irc_, scratch_, l_, scratch_);
    const double norm = vector_norm(irc_, scratch_);
    return {t, norm * norm};
  }

  void accept() {
    for (std::int32_t i = 0; i < p_; ++i) step_[i] = narrow(-double{q_[i]} / d_[i]);
    V(v_slot::gradient_step_product) = -gtsta_;
    V(v_slot::predicted_reduction) =
        narrow(0.5 * (std::fabs(double{alpha_}) * dst_ * dst_ + gtsta_));
  }

  void finish() {
    V(v_slot::scaled_step_length) = dst_;
    V(v_slot::stppar) = alpha_;
    kept(lower_shift_bound) = lk_;
    kept(upper_shift_bound) = uk_;
    V(v_slot::previous_radius) = rad_;
    kept(step_length) = dst_;
    restore_diagonal();
  }

  void restore_diagonal() {
    for (std::int32_t i = 1; i <= p_; ++i) H(i, i) = diagonal_[i - 1];
  }

  std::span<const float> d_, g_;
  std::span<float> h_;
  std::int32_t& trial_count_;
  std::span<float> l_;
  const std::int32_t p_;
  std::span<float> step_, v_, w_;
  // Pieces of w: a scratch vector, the diagonal of H~, q (minus the scaled step) and
  // the estimate of the eigenvector of the smallest eigenvalue.
  std::span<float> scratch_, diagonal_, q_, eigenvector_;

  const float big_ = largest_value();
  const float rad_, phimax_, phimin_, radsq_, eps_;
  float psifac_ = big_;
  std::int32_t kalim_;
  std::int32_t kamin_ = 0;
  std::int32_t irc_ = 0;
  // A restart whose known Newton step fits the new radius: any further trial goes
  // straight to the iteration on alpha.
  bool restart_ = false;
  // The Newton step at alpha = 0 was skipped as it would overflow: q and phi are then
  // not those of this matrix, and the slope bound must not use them.
  bool newton_skipped_ = false;
  float alpha_ = 0.0f, lk_ = 0.0f, uk_ = -1.0f, phi_ = 0.0f, oldphi_ = 0.0f;
  float dst_ = 0.0f, gtsta_ = 0.0f, delta_ = 0.0f, twopsi_ = 0.0f;
};

}  // namespace

void trust_region_step(std::span<const float> d, std::span<const float> scaled_gradient,
                       std::span<float> scaled_hessian, std::int32_t& trial_count,
                       std::span<float> l_factor, const std::int32_t& p, std::span<float> step,
                       std::span<float> v, std::span<float> w) {
  ShiftSearch(d, scaled_gradient, scaled_hessian, trial_count, l_factor, p, step, v, w).run();
}

}  // namespace lsq_solver
