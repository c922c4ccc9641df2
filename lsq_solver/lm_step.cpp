#include "lsq_solver/lm_step.h"

#include <algorithm>
#include <cmath>

#include "lsq_solver/bounded_step_loop.h"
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

namespace {

// The Levenberg-Marquardt step s(alpha) minimises ||qtr + R s||^2 + alpha ||D s||^2;
// phi(alpha) = ||D s(alpha)|| - rad falls as alpha grows. The parameter alpha is
// searched between a lower bound lk and an upper bound uk until the scaled step
// length lies within the band (1 + phmnfc) rad .. (1 + phmxfc) rad, by the
// More-Hebden update, the Newton step of 1/phi.
class LevenbergSearch {
 public:
  LevenbergSearch(std::span<const float> d, std::span<const float> g, const std::int32_t& ierr,
                  std::span<const std::int32_t> pivots, std::int32_t& ka, std::int32_t p,
                  std::span<const float> qtr, std::span<const float> r, std::span<float> step,
                  std::span<float> v, std::span<float> w)
      : d_(d),
        g_(g),
        ierr_(ierr),
        pivots_(pivots),
        ka_(ka),
        p_(p),
        qtr_(qtr),
        r_(r),
        step_(step),
        v_(v),
        w_(w),
        triangle_(p * (p + 1) / 2),
        damped_(w.subspan(p + 4, triangle_ + p)),
        qcopy_(damped_.subspan(triangle_, p)),
        rad_(at(v, v_slot::trust_radius)),
        phimax_(narrow(double{at(v, v_slot::phmxfc)} * rad_)),
        phimin_(narrow(double{at(v, v_slot::phmnfc)} * rad_)),
        kalim_(ka + 12) {
    // Kept in double: for a tiny radius it would not fit a 4-byte float.
    if (rad_ > 0.0f) {
      psifac_ = at(v, v_slot::epslon) /
                ((8.0 * (double{at(v, v_slot::phmnfc)} + 1.0) + 3.0) * double{rad_} * rad_);
    }
  }

  void run() {
    Next next = Next::gauss_newton;
    if (ka_ < 0) {
      fresh_start();
    } else if (ka_ > 0) {
      next = restart();
    }
    for (;;) {
      switch (next) {
        case Next::gauss_newton:
          next = gauss_newton_step();
          break;
        case Next::gradient_bound:
          next = bound_by_gradient();
          break;
        case Next::iterate:
          next = step_at_parameter();
          break;
        case Next::update:
          next = update_parameter();
          break;
        case Next::finish:
          finish();
          store_lengths();
          return;
        case Next::store_lengths:
          store_lengths();
          return;
      }
    }
  }

 private:
  enum class Next {
    gauss_newton,    // the Gauss-Newton step, alpha = 0
    gradient_bound,  // the upper bound of alpha from the gradient
    iterate,         // the step at the next alpha
    update,          // the More-Hebden update of alpha
    finish,          // the step is set: its slope and predicted reduction
    store_lengths,   // store what a restart needs
  };

  // Entries p+1..p+4 of w: what one call leaves for a restart with a new radius.
  enum Kept : std::int32_t {
    lower_bound = 1,    // lk at the end of the call
    inverse_slope = 2,  // 1 / (rad ||R^-T D s / ||D s||||^2) for the Gauss-Newton step s
    upper_bound = 3,    // uk at the end of the call
    step_length = 4,    // the scaled step length at the end of the call
  };
  float& kept(Kept entry) { return w_[p_ + entry - 1]; }
  float& W(std::int32_t i) { return w_[i - 1]; }
  float& V(std::int32_t slot) { return at(v_, slot); }
  float dp(std::int32_t i) const { return d_[pivots_[i - 1] - 1]; }  // d(pi(i))
  // Element (i,j), i <= j, of the damped factor; column p + 1 is the copy of qtr.
  float& R(std::int32_t i, std::int32_t j) { return damped_[packed_index(j, i) - 1]; }

  void fresh_start() {
    ka_ = 0;
    kalim_ = 12;
    const std::int32_t n = ierr_ != 0 ? std::abs(ierr_) - 1 : p_;
    V(v_slot::newton_predicted_reduction) = narrow(0.5 * dot_product(n, qtr_, qtr_));
  }

  // A new radius after a call on the same R: the bounds of that call, moved for the
  // new radius, are a start unless the Gauss-Newton step now fits.
  Next restart() {
    lk_ = kept(lower_bound);
    uk_ = kept(upper_bound);
    alphak_ = std::fabs(V(v_slot::stppar));
    // The kept inverse slope 1/(rad ||y||^2) belongs to the previous radius v(9);
    // carried over to the new one it keeps (v(3) - rad) w(p+2) a lower bound of the
    // parameter, also when the radius grows.
    // (It exists only when the Gauss-Newton step was formed, v(3) > 0.)
    const float newton_length = V(v_slot::newton_step_length);
    if (newton_length > 0.0f) {
      kept(inverse_slope) = narrow(double{kept(inverse_slope)} * V(v_slot::previous_radius) / rad_);
    }
    if (newton_length > 0.0f && double{newton_length} - rad_ <= phimax_) return Next::gauss_newton;
    dst_ = kept(step_length);
    phi_ = narrow(double{dst_} - rad_);
    const float t = narrow(double{V(v_slot::scaled_gradient_norm)} / rad_);
    if (rad_ > V(v_slot::previous_radius)) {
      if (alphak_ <= 0.0f || uk_ > t) uk_ = t;
      lk_ = 0.0f;
    } else {
      uk_ = t;
      if (alphak_ <= 0.0f) lk_ = 0.0f;
    }
    if (newton_length > 0.0f) {
      lk_ = std::max(lk_, narrow((double{newton_length} - rad_) * kept(inverse_slope)));
    }
    if (phi_ < 0.0f) uk_ = std::min(uk_, alphak_);
    return Next::update;
  }

  // The Gauss-Newton step -R^-1 qtr, unless R is numerically singular.
  Next gauss_newton_step() {
    V(v_slot::newton_step_length) = -1.0f;
    if (ierr_ != 0) return Next::gradient_bound;
    const float t = estimate_smallest_singular_value(p_, r_, step_, step_);
    if (t < 1.0f && double{vector_norm(p_, qtr_)} >= double{largest_value()} * t) {
      return Next::gradient_bound;
    }
    solve_lower_transposed(p_, qcopy_, r_, qtr_);
    for (std::int32_t i = 1; i <= p_; ++i) step_[i - 1] = narrow(double{dp(i)} * qcopy_[i - 1]);
    dst_ = vector_norm(p_, step_);
    V(v_slot::newton_step_length) = dst_;
    phi_ = narrow(double{dst_} - rad_);
    if (phi_ <= phimax_) {
      alphak_ = 0.0f;
      for (std::int32_t i = 1; i <= p_; ++i) {
        step_[pivots_[i - 1] - 1] = -qcopy_[i - 1];
        qcopy_[i - 1] = narrow(double{qcopy_[i - 1]} * dp(i));
      }
      V(v_slot::stppar) = 0.0f;
      return Next::finish;
    }
    if (ka_ > 0) return Next::iterate;
    // The step is too long: phi is convex in alpha, so phi(0) over its slope there
    // bounds the parameter from below.
    for (std::int32_t i = 1; i <= p_; ++i) {
      step_[i - 1] = narrow(double{dp(i)} * step_[i - 1] / dst_);
    }
    std::span<float> y = w_.subspan(0, p_);
    solve_lower(p_, y, r_, step_);
    const float t_inverse = narrow(1.0 / vector_norm(p_, y));
    kept(inverse_slope) = narrow(double{t_inverse} * t_inverse / rad_);
    lk_ = narrow(double{phi_} * kept(inverse_slope));
    return Next::gradient_bound;
  }

  // ||D^-1 g|| / rad bounds the parameter from above: at that alpha the step is no
  // longer than rad. A zero gradient gives the zero step.
  Next bound_by_gradient() {
    multiply_or_divide_vectors(p_, w_, g_, d_, -1);
    V(v_slot::scaled_gradient_norm) = vector_norm(p_, w_.subspan(0, p_));
    uk_ = narrow(double{V(v_slot::scaled_gradient_norm)} / rad_);
    if (uk_ <= 0.0f) {
      V(v_slot::stppar) = 0.0f;
      dst_ = lk_ = uk_ = 0.0f;
      V(v_slot::gradient_step_product) = 0.0f;
      V(v_slot::predicted_reduction) = 0.0f;
      fill_vector(p_, step_, 0.0f);
      return Next::store_lengths;
    }
    alphak_ = std::min(uk_, std::max(narrow(std::fabs(double{V(v_slot::stppar)}) *
                                            V(v_slot::previous_radius) / rad_),
                                     lk_));
    return Next::iterate;
  }

  // The step at the next parameter and its test against the band.
  Next step_at_parameter() {
    ++ka_;
    copy_vector(triangle_, damped_, r_);
    copy_vector(p_, qcopy_, qtr_);
    if ((alphak_ <= 0.0f || alphak_ < lk_ || alphak_ >= uk_) && uk_ > 0.0f) {
      alphak_ = narrow(uk_ * std::max(0.001, std::sqrt(double{lk_} / uk_)));
    }
    if (alphak_ <= 0.0f) alphak_ = narrow(0.5 * uk_);
    fold_in_damping();
    solve_lower_transposed(p_, qcopy_, damped_, qcopy_);
    for (std::int32_t i = 1; i <= p_; ++i) {
      step_[pivots_[i - 1] - 1] = -qcopy_[i - 1];
      qcopy_[i - 1] = narrow(double{qcopy_[i - 1]} * dp(i));
    }
    dst_ = vector_norm(p_, qcopy_);
    phi_ = narrow(double{dst_} - rad_);
    if ((phimin_ <= phi_ && phi_ <= phimax_) || phi_ == oldphi_) {
      V(v_slot::stppar) = alphak_;
      return Next::finish;
    }
    oldphi_ = phi_;
    if (!(phi_ > 0.0f)) {
      if (ka_ >= kalim_) {
        V(v_slot::stppar) = alphak_;
        return Next::finish;
      }
      // Special case: R nearly singular and a radius the step cannot reach.
      const float twopsi = narrow(double{alphak_} * dst_ * dst_ - dot_product(p_, step_, g_));
      if (alphak_ < twopsi * psifac_) {
        V(v_slot::stppar) = -alphak_;
        return Next::finish;
      }
    }
    if (phi_ < 0.0f) uk_ = alphak_;
    return Next::update;
  }

  // The damped factor of [R; sqrt(alpha) D]: the rows sqrt(alphak) d(pi(i)) e_i are
  // appended one at a time and rotated into the copy of R (and of qtr, its column
  // p + 1) by square-root-free Givens rotations; the appended row lives in step,
  // step(j) holding its column j+1, and w(1..p) keeps the row scale factors.
  void fold_in_damping() {
    const float sqrtak = narrow(std::sqrt(double{alphak_}));
    fill_vector(p_, w_, 1.0f);
    for (std::int32_t i = 1; i <= p_; ++i) {
      const float wl = R(i, i);
      const float d1 = W(i);
      float d2 = 1.0f;
      const float adi = narrow(double{sqrtak} * dp(i));
      const Rotation rot = choose_rotation(wl, adi, d1, d2, !(adi < std::fabs(wl)));
      if (!rot.exchanged) {
        W(i) = narrow(double{d1} / rot.t);
        d2 = narrow(double{d2} / rot.t);
        R(i, i) = narrow(double{rot.t} * wl);
        for (std::int32_t j = i; j <= p_; ++j) step_[j - 1] = narrow(-double{rot.a} * R(i, j + 1));
      } else {
        W(i) = narrow(double{d2} / rot.t);
        d2 = narrow(double{d1} / rot.t);
        R(i, i) = narrow(double{rot.t} * adi);
        for (std::int32_t j = i; j <= p_; ++j) {
          step_[j - 1] = -R(i, j + 1);
          R(i, j + 1) = narrow(double{rot.a} * R(i, j + 1));
        }
      }
      for (std::int32_t i1 = i + 1; i1 <= p_; ++i1) rotate_into_row(i1, d2);
    }
  }

  // One rotation of the appended row (scale d2) into row i1 of the damped factor.
  void rotate_into_row(std::int32_t i1, float& d2) {
    const float si = step_[i1 - 2];
    float d1r = W(i1);
    if (d1r < kDtol) {
      d1r = narrow(double{d1r} * kDfacsq);
      for (std::int32_t j = i1; j <= p_ + 1; ++j) R(i1, j) = narrow(double{R(i1, j)} / kDfac);
    }
    // The diagonal is read after the rescale of its row.
    const float wl1 = R(i1, i1);
    if (si == 0.0f) return;
    const Rotation rc = choose_rotation(wl1, si, d1r, d2, std::fabs(si) > std::fabs(wl1));
    if (!rc.exchanged) {
      R(i1, i1) = narrow(double{rc.t} * wl1);
      W(i1) = narrow(double{d1r} / rc.t);
      d2 = narrow(double{d2} / rc.t);
      for (std::int32_t j = i1; j <= p_; ++j) {
        const float u = R(i1, j + 1);
        const float s = step_[j - 1];
        R(i1, j + 1) = narrow(u + double{rc.b} * s);
        step_[j - 1] = narrow(s - double{rc.a} * u);
      }
    } else {
      W(i1) = narrow(double{d2} / rc.t);
      d2 = narrow(double{d1r} / rc.t);
      R(i1, i1) = narrow(double{rc.t} * si);
      for (std::int32_t j = i1; j <= p_; ++j) {
        const float u = R(i1, j + 1);
        const float s = step_[j - 1];
        R(i1, j + 1) = narrow(double{rc.a} * u + s);
        step_[j - 1] = narrow(double{rc.b} * s - u);
      }
    }
    if (d2 < kDtol) {
      d2 = narrow(double{d2} * kDfacsq);
      for (std::int32_t j = i1; j <= p_; ++j) step_[j - 1] = narrow(double{step_[j - 1]} / kDfac);
    }
  }

  // More-Hebden update from the slope of phi on the damped factor:
  // phi'(alpha) = -||D s||^-1 ||R_alpha^-T D^T D s||^2.
  Next update_parameter() {
    for (std::int32_t i = 1; i <= p_; ++i) {
      step_[i - 1] = narrow(double{dp(i)} * qcopy_[i - 1] / dst_);
    }
    solve_lower(p_, step_, damped_, step_);
    for (std::int32_t i = 1; i <= p_; ++i) {
      step_[i - 1] = narrow(double{step_[i - 1]} / std::sqrt(double{W(i)}));
    }
    const float t = narrow(1.0 / vector_norm(p_, step_));
    alphak_ = narrow(alphak_ + double{phi_} * t * t / rad_);
    lk_ = std::max(lk_, alphak_);
    alphak_ = lk_;
    return Next::iterate;
  }

  void finish() {
    V(v_slot::gradient_step_product) = std::min(dot_product(p_, step_, g_), 0.0f);
    V(v_slot::predicted_reduction) =
        narrow(0.5 * (double{alphak_} * dst_ * dst_ - V(v_slot::gradient_step_product)));
  }

  void store_lengths() {
    V(v_slot::scaled_step_length) = dst_;
    kept(step_length) = dst_;
    kept(lower_bound) = lk_;
    kept(upper_bound) = uk_;
    V(v_slot::previous_radius) = rad_;
  }

  std::span<const float> d_, g_;
  const std::int32_t& ierr_;
  std::span<const std::int32_t> pivots_;
  std::int32_t& ka_;
  const std::int32_t p_;
  std::span<const float> qtr_, r_;
  std::span<float> step_, v_, w_;
  const std::int32_t triangle_;
  // The copy of R followed by the copy of qtr: a packed upper triangle of order p + 1
  // whose last column is qtr, so that every rotation of R's rows updates qtr.
  std::span<float> damped_, qcopy_;
  const float rad_, phimax_, phimin_;
  double psifac_ = 0.0;
  std::int32_t kalim_;
  float oldphi_ = 0.0f, lk_ = 0.0f, uk_ = 0.0f, alphak_ = 0.0f, dst_ = 0.0f, phi_ = 0.0f;
};

}  // namespace

void lm_step(std::span<const float> d, std::span<const float> g, const std::int32_t& ierr,
             std::span<const std::int32_t> pivots, std::int32_t& ka, const std::int32_t& p,
             std::span<const float> qtr, std::span<const float> r, std::span<float> step,
             std::span<float> v, std::span<float> w) {
  LevenbergSearch(d, g, ierr, pivots, ka, p, qtr, r, step, v, w).run();
}

namespace {

// The Gauss-Newton model's part of a bounded step: lm_step on the free part of R and
// of the right-hand side qtr + R (scaled step / d) at the point the path has reached.
struct GaussNewtonModel {
  std::span<const float> d;
  const std::int32_t& lm_error;
  std::span<std::int32_t> pivots;
  std::span<std::int32_t> pivot_moves;
  std::span<std::int32_t> moved_positions;
  std::span<float> l_factor;
  const std::int32_t p;
  std::span<float> qtr, r_factor, scaled_step, rhs, pivoted_d, pg, v, w, lm_work, step;
  const std::int32_t p10;  // the free count at entry

  void prepare() {
    copy_vector(p, pivoted_d, d);
    copy_vector(p, rhs, qtr);
    permute_vector(p, pivots, pivoted_d);
  }

  void prepare_free() {}

  void step_at(std::int32_t& k, std::int32_t p1) {
    // lm_step works on the unscaled gradient of the free part, in pivot order.
    multiply_or_divide_vectors(p1, pg, pg, pivoted_d, 1);
    for (std::int32_t i = 1; i <= p1; ++i) pivot_moves[i - 1] = i;
    const std::int32_t k0 = std::max(0, k);
    lm_step(pivoted_d, pg, lm_error, pivot_moves, k, p1, rhs, r_factor, step, v, lm_work);
    multiply_or_divide_vectors(p1, pg, pg, pivoted_d, -1);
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
  }

  void after_path(std::int32_t /*moves*/, std::int32_t p1, std::int32_t path_state) {
    // Repeat the path's column moves on R and qtr, in the order they were made.
    for (std::int32_t kk = p1 + 1; kk <= p10; ++kk) {
      const std::int32_t j = p10 + p1 + 1 - kk;
      move_column_to_position(moved_positions[j - 1], j, p, qtr, r_factor, w);
    }
    if (path_state > 0) return;
    // Right-hand side of the model at the point reached: qtr + R (scaled step / d).
    multiply_or_divide_vectors(p10, w, scaled_step, pivoted_d, -1);
    lower_transposed_times_vector(p10, w, r_factor, w);
    add_scaled_vector(p10, rhs, 1.0f, w, qtr);
  }
};

}  // namespace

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
  std::span<float> step1 = step.subspan(0, p);
  std::span<float> scaled_step = step.subspan(p, p);
  std::span<float> rhs = step.subspan(2 * p, p);
  GaussNewtonModel model{
      d,        lm_error,    pivots, pivot_moves, moved_positions,         l_factor, p, qtr,
      r_factor, scaled_step, rhs,    pivoted_d,   pivoted_scaled_gradient, v,        w, lm_work,
      step1,    free_count};
  bounded_step_loop(model, bounds, d, g, pivots, pivot_moves, moved_positions, lm_step_state,
                    l_factor, lv, p, previous_free_count, free_count, step1, scaled_step, pivoted_d,
                    pivoted_scaled_gradient, v, w, x, x0);
}

}  // namespace lsq_solver
