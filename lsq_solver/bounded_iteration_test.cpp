/*
 * Checks the S-matrix secant update and the scale update by calling each once on small fixed
 * inputs. Products with S are formed in double before they are compared.
 */
#include "lsq_solver/bounded_iteration.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "lsq_solver/regression_driver.h"
#include "lsq_solver/slots.h"

namespace lsq_solver {
namespace {

// A packed symmetric matrix times a vector, in double.
std::array<double, 3> times(const std::array<float, 6>& a, const std::array<float, 3>& x) {
  auto element = [&](int i, int j) {
    // S is stored as a lower triangle packed by rows, so (i, j) with i >= j sits at i(i+1)/2 + j.
    // For example (2, 1) is a[4]. Entries above the diagonal are read through symmetry.
    return double(i >= j ? a[i * (i + 1) / 2 + j] : a[j * (j + 1) / 2 + i]);
  };
  std::array<double, 3> y{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) y[i] += element(i, j) * x[j];
  }
  return y;
}

TEST(UpdateSMatrix, SatisfiesTheSecantConditionWhenUndamped) {
  struct Case {
    std::array<float, 6> a;
    std::array<float, 3> step, y, weight;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, {1, 0.5f, -0.25f}, {2, -1, 0.5f}, {1, 1, 1}},
      {{2, 0.5f, 1, 0, -0.3f, 3}, {0.1f, -0.2f, 0.3f}, {0.4f, 0.1f, 0.7f}, {0.3f, -0.1f, 0.5f}},
  };
  for (const Case& c : cases) {
    std::array<float, 6> a = c.a;
    std::array<float, 3> u{}, w{};
    float wscale = 0;
    // With size 1 and a weight not nearly orthogonal to the step, the update is undamped: wscale
    // must come out exactly 1 and S times step must reproduce y.
    update_s_matrix(a, 1.1920929E-5f, 3, 1.0f, c.step, u, w, c.weight, wscale, c.y);
    EXPECT_EQ(wscale, 1.0f);
    const auto as = times(a, c.step);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(as[i], c.y[i], 1e-5);
  }
}

TEST(UpdateSMatrix, NearlyOrthogonalWeightIsDamped) {
  // step^T weight far below cosmin |step| |weight|: the update is scaled down.
  std::array<float, 6> a{};
  const std::array<float, 3> step{1, 0, 0}, weight{1.0E-7f, 1, 0}, y{1, 0, 0};
  std::array<float, 3> u{}, w{};
  float wscale = 0;
  update_s_matrix(a, 1.1920929E-5f, 3, 1.0f, step, u, w, weight, wscale, y);
  // step^T weight is 1e-7 while |step||weight| is about 1, so the expected wscale is the ratio
  // 1e-7 / cosmin, about 0.0084.
  EXPECT_NEAR(wscale, 1.0E-7 / 1.1920929E-5, 1e-4);
}

TEST(UpdateScale, FollowsTheLargestJacobianEntryAfterTheFirstJacobian) {
  // Slots: S from 201, the column maxima from 211, the scale limits from 221.
  std::vector<std::int32_t> iv(100, 0);
  std::vector<float> v(240, 0.0f);
  at(std::span(iv), iv_slot::dtype) = 1;
  at(std::span(iv), iv_slot::s_start) = 201;
  at(std::span(iv), iv_slot::column_maxima_start) = 211;
  at(std::span(iv), iv_slot::scale_init_start) = 221;
  at(std::span(v), v_slot::dfac) = 0.6f;
  // In 1-based slots this fills v(221)..v(223) with 1e-6 and v(224)..v(226) with 1.
  for (int k = 0; k < 3; ++k) v[220 + k] = 1.0E-6f, v[223 + k] = 1.0f;
  std::array<float, 3> d{1, 1, 1};
  // Column maxima 2.5, 0.3 and 1e-8.
  const std::array<float, 6> jacobian{-2.5f, 1, 0.3f, -0.1f, 1.0E-8f, 0};
  update_scale(d, jacobian, iv, 100, 240, 2, 2, 2, 2, 3, v);
  // Column 1's maximum 2.5 exceeds dfac times d, 0.6. Column 2's 0.3 does not, so d becomes 0.6.
  // Column 3's 1e-8 lies under 1e-6, so d takes the 1 stored after it.
  EXPECT_EQ(d[0], 2.5f);
  EXPECT_EQ(d[1], 0.6f);
  EXPECT_EQ(d[2], 1.0f);
  EXPECT_LT(at(std::span(iv), iv_slot::column_maxima_start), 0);
}

}  // namespace
}  // namespace lsq_solver
