#include "lsq_solver/regression_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <optional>
#include <vector>

#include "lsq_solver/front_end.h"
#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/qr_update.h"
#include "lsq_solver/settings.h"
#include "lsq_solver/slots.h"

namespace lsq_solver {
namespace {

using std::int32_t;
namespace ivs = iv_slot;

void no_residuals(const int32_t&, const int32_t&, std::span<float>, int32_t&, std::span<float>,
                  std::span<int32_t>, std::span<float>, UserFunction) {
  FAIL() << "a sizing pass evaluates nothing";
}

TEST(RegressionDriver, ResidualsRecomputedForAJacobianMeetTheOldFactorisation) {
  // When a Jacobian is wanted at a point whose residuals neither r nor rd holds, they
  // are evaluated again (-2) and y = J_old^T r must come from the factorisation of the
  // previous Jacobian, which is still in J's storage, not from a new Jacobian.
  constexpr int32_t n = 3, p = 2;
  std::vector<int32_t> iv(82 + 4 * p, 0);
  std::vector<float> v(105 + p * (n + 2 * p + 21) + 2 * n, 0.0f);
  const int32_t liv = int32_t(iv.size()), lv = int32_t(v.size());
  std::vector<float> x{1, 1};
  const std::vector<float> bounds{0, 2, 0, 2};
  std::array<int32_t, 5> ui{};
  std::array<float, 2> ur{};
  defset(1, iv, liv, lv, v);
  iv[ivs::request_code - 1] = 13;
  bounded_fit_front_end(n, p, x, bounds, no_residuals, iv, liv, lv, v, ui, ur, nullptr);
  ASSERT_EQ(iv[ivs::request_code - 1], 14);
  auto piece = [&](int32_t slot, int32_t length, int32_t offset = 0) {
    return slice(std::span(v), iv[slot - 1] + offset, length);
  };
  const std::array<float, n * p> j_old{1, 2, -1, 0.5f, 1, 3};
  std::span<float> jacobian = piece(ivs::jacobian_start, n * p);
  std::span<float> r = piece(ivs::r_start, n);
  std::span<float> rd = piece(ivs::rd_start, n);
  std::span<float> r_factor = piece(ivs::r_factor_start, p * (p + 1) / 2);
  std::span<float> qtr = piece(ivs::qtr_start, p);
  std::span<float> diagonal = piece(ivs::qtr_start, p, p);
  std::copy(j_old.begin(), j_old.end(), jacobian.begin());
  std::array<float, n> scratch{0.5f, -1, 2};
  qr_add_rows(n, n, p, qtr, true, r_factor, jacobian, scratch);
  for (int32_t i = 1; i <= p; ++i) diagonal[i - 1] = r_factor[packed_index(i, i) - 1];
  const std::vector<float> factorised(jacobian.begin(), jacobian.end());

  const std::array<float, n> residuals{0.25f, -0.5f, 1.5f};
  std::copy(residuals.begin(), residuals.end(), r.begin());
  iv[ivs::request_code - 1] = -2;
  iv[ivs::too_big - 1] = 0;
  int32_t first_row = 0, last_row = 0;
  bounded_regression_driver(bounds, piece(ivs::d_start, p), jacobian, iv, liv, lv, n, n, first_row,
                            last_row, p, r, rd, v, x);
  EXPECT_EQ(iv[ivs::request_code - 1], 2);  // now the Jacobian itself
  EXPECT_EQ(std::vector<float>(jacobian.begin(), jacobian.end()), factorised);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(r[i], residuals[i]);
  std::span<float> y = piece(ivs::g_start, p, p);
  for (int32_t k = 0; k < p; ++k) {
    double expected = 0;
    for (int32_t i = 0; i < n; ++i) expected += double(j_old[k * n + i]) * residuals[i];
    EXPECT_NEAR(y[k], expected, 1e-5) << k;
  }
  EXPECT_EQ(first_row, 1);
  EXPECT_EQ(last_row, n);
}

// A caller of the driver that evaluates its residuals and an analytic Jacobian itself:
// r = x - 10 on [-100, 100], where residuals exist only up to x = 2. Beyond it the
// caller reports the point as too big, after writing `beyond` into r if given; with
// `beyond_computed` it hands the values in as residuals instead and leaves the
// verdict to the driver's rlimit test.
struct EdgeOfTheLine {
  const char* label;
  std::optional<float> beyond;
  bool beyond_computed;
};

struct DriverOutcome {
  float x;
  float f;
  int32_t code;
  int32_t jacobians;
  bool jacobians_at_their_residuals;  // r held x - 10 at every Jacobian request
};

DriverOutcome fit_line_through_driver(const EdgeOfTheLine& edge) {
  constexpr int32_t n = 1, p = 1;
  std::vector<int32_t> iv(82 + 4 * p, 0);
  std::vector<float> v(105 + p * (n + 2 * p + 21) + 2 * n, 0.0f);
  const int32_t liv = int32_t(iv.size()), lv = int32_t(v.size());
  std::array<float, p> x{0.0f};
  const std::array<float, 2 * p> bounds{-100.0f, 100.0f};
  defset(1, iv, liv, lv, v);
  at(std::span(iv), ivs::print_unit) = 0;
  at(std::span(iv), ivs::iteration_limit) = 100;
  // The caller's own pieces go after the driver's, as the front end lays out its own.
  at(std::span(iv), ivs::request_code) = request::sizing_only;
  at(std::span(iv), ivs::lv_needed) += p + n * (p + 2);
  int32_t first_row = 0, last_row = 0;
  bounded_regression_driver(bounds, x, v, iv, liv, lv, n, n, first_row, last_row, p, v, v, v, x);
  EXPECT_EQ(at(std::span(iv), ivs::request_code), request::storage_laid_out);
  std::span<float> d = slice(std::span(v), take_v(iv, p), p);
  std::span<float> r = slice(std::span(v), take_v(iv, n), n);
  std::span<float> rd = slice(std::span(v), take_v(iv, n), n);
  std::span<float> jacobian = slice(std::span(v), take_v(iv, n * p), n * p);

  DriverOutcome outcome{0.0f, 0.0f, 0, 0, true};
  // The programs run with these traps on; 2e19 taken for the residuals of an earlier
  // point overflows the iteration's squares.
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  for (int32_t call = 0; call < 1000; ++call) {
    bounded_regression_driver(bounds, d, jacobian, iv, liv, lv, n, n, first_row, last_row, p, r, rd,
                              v, x);
    const int32_t wanted = at(std::span(iv), ivs::request_code);
    if (wanted <= request::residuals) {
      if (x[0] <= 2.0f) {
        r[0] = x[0] - 10.0f;
      } else {
        if (edge.beyond) r[0] = *edge.beyond;
        if (!edge.beyond_computed) at(std::span(iv), ivs::too_big) = 1;
      }
    } else if (wanted == request::jacobian) {
      ++outcome.jacobians;
      if (r[0] != x[0] - 10.0f) outcome.jacobians_at_their_residuals = false;
      jacobian[0] = 1.0f;
    } else {
      break;
    }
  }
  fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  outcome.x = x[0];
  outcome.f = at(std::span(v), v_slot::f);
  outcome.code = at(std::span(iv), ivs::request_code);
  return outcome;
}

// The minimum x = 10 lies beyond the edge x = 2: however a point beyond it fails, the
// residuals left in r by that point are never taken for those of the earlier point the
// tag named, so every Jacobian meets the residuals of its own point and the fit ends
// at the edge with the f of the edge.
TEST(RegressionDriver, APointThatFailsLeavesNoResidualsUnderTheEarlierTag) {
  const std::array<EdgeOfTheLine, 4> edges{{
      {"r untouched, no residuals", std::nullopt, false},
      {"0 written, no residuals", 0.0f, false},
      {"2e19 written, no residuals", 2.0e19f, false},
      {"2e19 written as residuals, over rlimit", 2.0e19f, true},
  }};
  for (const EdgeOfTheLine& edge : edges) {
    const DriverOutcome outcome = fit_line_through_driver(edge);
    EXPECT_TRUE(outcome.jacobians_at_their_residuals) << edge.label;
    EXPECT_GT(outcome.jacobians, 1) << edge.label;
    EXPECT_LE(outcome.x, 2.0f) << edge.label;
    EXPECT_NEAR(outcome.x, 2.0f, 1.0e-5f) << edge.label;
    const double edge_f = 0.5 * std::pow(double(outcome.x) - 10.0, 2);
    EXPECT_NEAR(outcome.f, edge_f, 1.0e-6 * edge_f) << edge.label;
    EXPECT_EQ(outcome.code, request::false_convergence) << edge.label;
  }
}

}  // namespace
}  // namespace lsq_solver
