#include "lsq_solver/front_end.h"

#include <cmath>

#include "lsq_solver/regression_driver.h"
#include "lsq_solver/settings.h"
#include "lsq_solver/slots.h"
#include "lsq_solver/vector_kernels.h"

namespace lsq_solver {
namespace {

using std::int32_t;
namespace ivs = iv_slot;
namespace vs = v_slot;

// A difference point counts as computed only when its residuals and the difference
// quotients formed from them stay within rlimit, as the residuals of a new point
// must: beyond it the squares and products of the iteration leave the 4-byte range.
bool column_within_limit(const int32_t& n, std::span<const float> column, std::span<const float> r,
                         float h, float rlimit) {
  if (vector_norm(n, column) > rlimit) return false;
  double sum = 0.0;  // the quotients' squares fit a double for every 4-byte h
  for (int32_t i = 0; i < n; ++i) {
    const double quotient = (double(column[i]) - r[i]) / h;
    sum += quotient * quotient;
  }
  return std::sqrt(sum) <= rlimit;
}

// Forward differences, column by column, directly in the Jacobian's storage. A step
// that would leave the box goes the other way; a point whose residuals cannot be
// computed is retried with a smaller step (at most four evaluations per column).
void form_jacobian(const int32_t& n, const int32_t& p, std::span<float> x,
                   std::span<const float> bounds, ResidualRoutine calcr, std::span<int32_t> iv,
                   std::span<float> v, std::span<int32_t> ui, std::span<float> ur,
                   UserFunction uf) {
  std::span<float> d = slice(v, at(iv, ivs::d_start), p);
  const std::span<const float> r = slice(v, at(iv, ivs::r_start), n);
  if (at(iv, ivs::stage) < 0 && at(v, vs::dinit) == 0.0f) fill_vector(p, d, 1.0f);
  const float dltfdj = at(v, vs::dltfdj);
  const float rlimit = at(v, vs::rlimit);
  int32_t counter = at(iv, ivs::jacobian_evaluation_count) - 1;
  for (int32_t k = 1; k <= p; ++k) {
    std::span<float> column = slice(v, at(iv, ivs::jacobian_start) + (k - 1) * n, n);
    const float lower = bounds[2 * (k - 1)];
    const float upper = bounds[2 * (k - 1) + 1];
    if (upper <= lower) {
      fill_vector(n, column, 0.0f);  // a variable held fixed by equal bounds
      continue;
    }
    const float xk = x[k - 1];
    float h = float(double(dltfdj) * std::fmax(std::fabs(double(xk)), 1.0 / d[k - 1]));
    const float h0 = h;
    float retry_factor = -0.5f;  // room on both sides: alternate sides on retries
    if (double(xk) - h < lower) {
      retry_factor = 0.5f;
      if (double(xk) + h > upper) {
        at(iv, ivs::too_big) = 1;
        at(iv, ivs::jacobian_evaluation_count) = counter;
        return;
      }
    } else if (double(xk) + h > upper) {
      h = -h;
      retry_factor = 0.5f;
    }
    for (;;) {
      x[k - 1] = float(double(xk) + h);
      int32_t nf = at(iv, ivs::jacobian_point_number);
      calcr(n, p, x, nf, column, ui, ur, uf);
      ++counter;
      if (nf > 0 && column_within_limit(n, column, r, h, rlimit)) break;
      h = float(double(h) * retry_factor);
      if (std::fabs(double(h) / h0) < 0.1) {
        x[k - 1] = xk;
        at(iv, ivs::too_big) = 1;
        at(iv, ivs::jacobian_evaluation_count) = counter;
        return;
      }
    }
    x[k - 1] = xk;
    at(iv, ivs::jacobian_evaluation_count) = counter;
    for (int32_t i = 0; i < n; ++i) column[i] = float((double(column[i]) - r[i]) / h);
  }
}

}  // namespace

void bounded_fit_front_end(const int32_t& n, const int32_t& p, std::span<float> x,
                           std::span<const float> bounds, ResidualRoutine calcr,
                           std::span<int32_t> iv, const int32_t& liv, const int32_t& lv,
                           std::span<float> v, std::span<int32_t> ui, std::span<float> ur,
                           UserFunction uf) {
  auto I = [&](int32_t slot) -> int32_t& { return at(iv, slot); };
  if (I(ivs::request_code) == 0) defset(1, iv, liv, lv, v);
  I(ivs::covariance_request) = 0;
  const int32_t e = I(ivs::request_code);
  int32_t first_row = 1;
  int32_t last_row = n;

  const bool laid_out =
      e == request::storage_laid_out || (e >= request::x_convergence && e <= request::userstop);
  if (!laid_out) {
    if (e == request::fresh_start) I(ivs::request_code) = request::sizing_only;
    if (I(ivs::request_code) == request::sizing_only) I(ivs::lv_needed) += p + n * (p + 2);
    bounded_regression_driver(bounds, x, v, iv, liv, lv, n, n, first_row, last_row, p, v, v, v, x);
    if (I(ivs::request_code) != request::storage_laid_out) return;
    I(ivs::d_start) = take_v(iv, p);
    I(ivs::r_start) = take_v(iv, n);
    I(ivs::rd_start) = take_v(iv, n);
    I(ivs::jacobian_start) = take_v(iv, n * p);
    if (e == request::sizing_only) return;
  }

  for (;;) {
    std::span<float> d = slice(v, I(ivs::d_start), p);
    std::span<float> r = slice(v, I(ivs::r_start), n);
    std::span<float> rd = slice(v, I(ivs::rd_start), n);
    std::span<float> jacobian = slice(v, I(ivs::jacobian_start), n * p);
    bounded_regression_driver(bounds, d, jacobian, iv, liv, lv, n, n, first_row, last_row, p, r, rd,
                              v, x);
    const int32_t wanted = I(ivs::request_code);
    if (wanted <= request::residuals) {
      int32_t nf = I(ivs::function_evaluation_count);
      at(ui, ui_slot::new_point) = 1;
      at(ui, ui_slot::iteration) = I(ivs::iteration_count);
      calcr(n, p, x, nf, r, ui, ur, uf);
      if (at(ui, ui_slot::stop_code) > 0) return;
      // With -2 the driver takes in these residuals before it asks for the Jacobian.
      if (nf <= 0) I(ivs::too_big) = 1;
      continue;
    }
    if (wanted > request::jacobian) return;
    form_jacobian(n, p, x, bounds, calcr, iv, v, ui, ur, uf);
  }
}

}  // namespace lsq_solver
