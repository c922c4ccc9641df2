#include "lsq_solver/regression_driver.h"

#include <cmath>

#include "lsq_solver/bounded_iteration.h"
#include "lsq_solver/iteration_summary.h"
#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/qr_update.h"
#include "lsq_solver/slots.h"
#include "lsq_solver/vector_kernels.h"

namespace lsq_solver {
namespace {

using std::int32_t;
namespace ivs = iv_slot;
namespace vs = v_slot;

struct DriverPieces {
  std::span<float> g, y, column_maxima, r_factor, qtr, r_diagonal, lower_limits, fallbacks;
};

DriverPieces find_pieces(std::span<int32_t> iv, std::span<float> v, int32_t p) {
  DriverPieces k;
  k.g = slice(v, at(iv, ivs::g_start), p);
  k.y = slice(v, at(iv, ivs::g_start) + p, p);
  k.column_maxima = slice(v, std::abs(at(iv, ivs::column_maxima_start)), p);
  k.r_factor = slice(v, at(iv, ivs::r_factor_start), p * (p + 1) / 2);
  k.qtr = slice(v, at(iv, ivs::qtr_start), p);
  k.r_diagonal = slice(v, at(iv, ivs::qtr_start) + p, p);
  k.lower_limits = slice(v, at(iv, ivs::scale_init_start), p);
  k.fallbacks = slice(v, at(iv, ivs::scale_init_start) + p, p);
  return k;
}

}  // namespace

void update_scale(std::span<float> d, std::span<const float> jacobian, std::span<int32_t> iv,
                  const int32_t& /*liv*/, const int32_t& /*lv*/, const int32_t& n,
                  const int32_t& nd, const int32_t& /*rows*/, const int32_t& /*last_row*/,
                  const int32_t& p, std::span<float> v) {
  if (at(iv, ivs::dtype) != 1 && at(iv, ivs::iteration_count) >= 1) return;
  int32_t& maxima_start = at(iv, ivs::column_maxima_start);
  if (maxima_start > 0) {
    // Cleared at the first Jacobian of a fit only; the maxima run over the whole fit.
    maxima_start = -maxima_start;
    fill_vector(p, slice(v, -maxima_start, p), 0.0f);
  }
  std::span<float> maxima = slice(v, -maxima_start, p);
  for (int32_t k = 1; k <= p; ++k) {
    for (int32_t i = 1; i <= n; ++i) {
      maxima[k - 1] = std::fmax(maxima[k - 1], std::fabs(jacobian[(k - 1) * nd + i - 1]));
    }
  }
  const std::span<const float> s = tail(v, at(iv, ivs::s_start));
  const std::span<const float> lower_limits = slice(v, at(iv, ivs::scale_init_start), p);
  const std::span<const float> fallbacks = slice(v, at(iv, ivs::scale_init_start) + p, p);
  const float dfac = at(v, vs::dfac);
  for (int32_t k = 1; k <= p; ++k) {
    float t = maxima[k - 1];
    const float skk = s[packed_index(k, k) - 1];
    if (skk > 0.0f) t = std::fmax(t, float(std::sqrt(double(skk))));
    if (t < lower_limits[k - 1]) t = std::fmax(fallbacks[k - 1], lower_limits[k - 1]);
    d[k - 1] = float(std::fmax(double(dfac) * d[k - 1], double(t)));
  }
}

void bounded_regression_driver(std::span<const float> bounds, std::span<float> d,
                               std::span<float> jacobian, std::span<int32_t> iv, const int32_t& liv,
                               const int32_t& lv, const int32_t& n, const int32_t& nd,
                               int32_t& first_row, int32_t& last_row, const int32_t& p,
                               std::span<float> r, std::span<float> rd, std::span<float> v,
                               std::span<float> x) {
  auto I = [&](int32_t slot) -> int32_t& { return at(iv, slot); };
  auto V = [&](int32_t slot) -> float& { return at(v, slot); };
  auto finish = [&] {
    // Asked for a new point's residuals, the caller writes into r whether or not they
    // can be computed, so r no longer holds those of the point the tag names. The tag
    // is set again once the new residuals are taken in.
    if (I(ivs::request_code) <= request::residuals) I(ivs::residuals_number) = 0;
    first_row = 1;
    last_row = n;
  };
  const int32_t triangle = p * (p + 1) / 2;
  const int32_t e = I(ivs::request_code);
  bool start_set_up = false;

  if (e >= request::x_convergence) {
    if (n < 1 || p < 1 || nd < 1) {
      I(ivs::request_code) = request::inconsistent_dimensions;
      iteration_summary(d, d, iv, liv, lv, p, v, x);
      return finish();
    }
    if (e > request::storage_laid_out) {
      // A final code, or a size error from defset: nothing is laid out.
      iteration_summary(d, d, iv, liv, lv, p, v, x);
      return finish();
    }
    if (e == request::fresh_start || e == request::sizing_only) {
      I(ivs::request_code) = request::sizing_only;
      I(ivs::lv_needed) += p * (p + 15) / 2;
      bounded_iteration(bounds, d, x, iv, liv, lv, p, p, v, x, x);
      if (I(ivs::request_code) != request::storage_laid_out) return finish();
      I(ivs::g_start) = take_v(iv, 2 * p);
      I(ivs::column_maxima_start) = take_v(iv, p);
      I(ivs::r_factor_start) = take_v(iv, triangle);
      I(ivs::qtr_start) = take_v(iv, 2 * p);
      I(ivs::scale_init_start) = take_v(iv, 2 * p);
      I(ivs::diagnostics_request) = 0;
      if (e == request::sizing_only) return finish();
      start_set_up = true;
    } else if (e == request::storage_laid_out) {
      start_set_up = true;
    }
  }

  DriverPieces k = find_pieces(iv, v, p);
  if (start_set_up) {
    if (V(vs::dinit) >= 0.0f) fill_vector(p, d, V(vs::dinit));
    if (V(vs::dtinit) > 0.0f) fill_vector(p, k.lower_limits, V(vs::dtinit));
    if (V(vs::d0init) > 0.0f) fill_vector(p, k.fallbacks, V(vs::d0init));
    I(ivs::saved_residuals_number) = 0;
    I(ivs::residuals_number) = 0;
  } else if (e <= request::jacobian) {
    I(ivs::restore_action) = 0;
    // Codes below -3 belong to the covariance rounds, which this solver never enters.
    if (I(ivs::too_big) != 0 || e < -3 || e > request::jacobian) {
      // The iteration sees the flag: a new point that is too big, or a failed Jacobian.
      if (e != request::residuals) I(ivs::request_code) = request::jacobian;
    } else if (e == request::residuals) {
      const float t = vector_norm(n, r);
      if (t > V(vs::rlimit)) {
        I(ivs::too_big) = 1;
      } else {
        V(vs::f) = float(double(V(vs::f)) + 0.5 * double(t) * t);
        I(ivs::residuals_number) = I(ivs::function_evaluation_count);
      }
    } else if (e == request::residuals_then_jacobian) {
      // Residuals at the Jacobian point have just been computed; the previous
      // factorisation is still in the Jacobian's storage: y = J_old^T r.
      copy_vector(n, rd, r);
      apply_householder_columns(n, n, p, jacobian, rd, 0);
      upper_triangle_times_vector(n, p, k.y, k.r_diagonal, jacobian, rd);
      I(ivs::request_code) = request::jacobian;
      return finish();
    } else {
      // e == 2: a Jacobian in J, the residuals at the same point in r.
      if (I(ivs::dtype) > 0) update_scale(d, jacobian, iv, liv, lv, n, nd, n, n, p, v);
      qr_add_rows(n, n, p, k.qtr, true, k.r_factor, jacobian, r);
      I(ivs::residuals_number) = 0;  // the factorisation has overwritten r
      for (int32_t i = 1; i <= p; ++i) k.r_diagonal[i - 1] = k.r_factor[packed_index(i, i) - 1];
      lower_times_vector(p, k.g, k.r_factor, k.qtr);
      I(ivs::request_code) = request::jacobian;
    }
  }

  bounded_iteration(bounds, d, k.g, iv, liv, lv, p, p, v, x, k.y);
  const int32_t wanted = I(ivs::request_code);
  if (wanted <= request::residuals) {
    V(vs::f) = 0.0f;
    if (I(ivs::residuals_number) != 0 && I(ivs::restore_action) == 2) {
      // The iteration has just saved this point as its best step: keep its residuals.
      I(ivs::saved_residuals_number) = I(ivs::residuals_number);
      copy_vector(n, rd, r);
    }
  } else if (wanted == request::jacobian) {
    fill_vector(p, k.g, 0.0f);
    fill_vector(p, k.qtr, 0.0f);
    if (I(ivs::stage) < 0) {
      fill_vector(p, k.y, 0.0f);
      fill_vector(triangle, k.r_factor, 0.0f);
      return finish();
    }
    if (I(ivs::jacobian_point_number) == I(ivs::residuals_number)) {
      copy_vector(n, rd, r);
    } else if (I(ivs::jacobian_point_number) == I(ivs::saved_residuals_number)) {
      copy_vector(n, r, rd);
    } else {
      // Residuals at the point must be computed again first.
      I(ivs::request_code) = request::residuals_then_jacobian;
      fill_vector(p, k.y, 0.0f);
      fill_vector(triangle, k.r_factor, 0.0f);
      return finish();
    }
    apply_householder_columns(n, n, p, jacobian, rd, 0);
    upper_triangle_times_vector(n, p, k.y, k.r_diagonal, jacobian, rd);
    fill_vector(triangle, k.r_factor, 0.0f);
  } else {
    iteration_summary(d, k.g, iv, liv, lv, p, v, x);
  }
  finish();
}

}  // namespace lsq_solver
