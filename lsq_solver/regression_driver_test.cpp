#include "lsq_solver/regression_driver.h"

#include <gtest/gtest.h>

#include <array>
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

}  // namespace
}  // namespace lsq_solver
