// Points the front end must not take for computed residuals: a rejected trial point
// and a difference point whose residuals are out of range.
#include "lsq_solver/front_end.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lsq_solver/slots.h"
#include "lsq_solver/solve_bounded_fit.h"

namespace lsq_solver {
namespace {

using std::int32_t;

// How the residual routine answers at a point where it cannot compute its residuals.
enum class Uncomputable { writes_zero, writes_huge, leaves_r };

struct Straight {
  Uncomputable answer = Uncomputable::writes_zero;
  float edge = 2.0f;  // nf := 0 for x above it
  // Residual written at the difference points after the first `good_differences`
  // when above 0.
  float difference_residual = 0.0f;
  int32_t good_differences = 0;
  float slope = 1.0f, target = 10.0f;  // r = slope (x - target)
  // With 2 residuals, slope (x - target) -+ 1: the least squares keep f = 1.
  int32_t residual_count = 1;
};

Straight straight;
int32_t evaluations = 0;
int32_t differences = 0;

// A straight line, nf := 0 beyond its edge. ui(1) is cleared here after each call, so
// that it is 1 only at a new-point evaluation (the solver sets it then).
void straight_line(const int32_t& n, const int32_t& /*p*/, std::span<float> x, int32_t& nf,
                   std::span<float> r, std::span<int32_t> ui, std::span<float> /*ur*/,
                   UserFunction /*uf*/) {
  ++evaluations;
  const bool new_point = ui[0] == 1;
  ui[0] = 0;
  if (!new_point && ++differences > straight.good_differences &&
      straight.difference_residual > 0.0f) {
    for (int32_t i = 0; i < n; ++i) r[i] = straight.difference_residual;
    return;
  }
  if (x[0] > straight.edge) {
    nf = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (straight.answer == Uncomputable::writes_zero) r[i] = 0.0f;
      if (straight.answer == Uncomputable::writes_huge) r[i] = 2.0e19f;
    }
    return;
  }
  const double line = double(straight.slope) * (double(x[0]) - straight.target);
  if (n == 1) r[0] = float(line);
  if (n == 2) {
    r[0] = float(line - 1.0);
    r[1] = float(line + 1.0);
  }
}

struct Outcome {
  float x;
  int32_t stop_code;
  float f;
};

Outcome fit_straight_line(float start) {
  const int32_t n = straight.residual_count;
  constexpr int32_t p = 1;
  const int32_t liv = 82 + 4 * p, lv = 105 + p * (n + 2 * p + 21) + 2 * n;
  std::vector<int32_t> iv(static_cast<std::size_t>(liv), 0);
  std::vector<float> v(static_cast<std::size_t>(lv), 0.0f);
  std::array<float, p> x{start};
  const std::array<float, 2 * p> bounds{-100.0f, 100.0f};
  std::array<int32_t, 5> ui{100, 0, 0, 0, 0};
  std::array<float, 2> ur{};
  evaluations = 0;
  differences = 0;
  // The programs run with these traps on.
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  solve_bounded_fit(n, p, x, bounds, straight_line, iv, liv, lv, v, ui, ur, nullptr);
  fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  return {x[0], ui[2], at(std::span(v), v_slot::f)};
}

// r = x - 10 from 0: the minimum at x = 10 lies beyond the region where the residuals can be
// computed: the fit ends at its edge, whatever the routine leaves in r where it fails, and its
// Jacobians are never built on the residuals of a rejected point.
TEST(FrontEnd, ARejectedTrialPointLeavesNoResidualsBehind) {
  for (const Uncomputable answer :
       {Uncomputable::leaves_r, Uncomputable::writes_zero, Uncomputable::writes_huge}) {
    straight = {answer};
    const Outcome outcome = fit_straight_line(0.0f);
    const auto label = static_cast<int>(answer);
    EXPECT_NEAR(outcome.x, 2.0f, 0.01f) << label;
    EXPECT_LE(outcome.x, 2.0f) << label;
    const double expected_f = 0.5 * std::pow(double(outcome.x) - 10.0, 2);
    EXPECT_NEAR(outcome.f, expected_f, 1e-3 * expected_f) << label;
    EXPECT_GE(outcome.stop_code, 13) << label;
    EXPECT_LE(outcome.stop_code, 20) << label;
  }
}

// A residual far beyond anything the fit can square, at the difference points of
// the second Jacobian, where the scale has grown and the step is about 3e-8: 1e15
// there gives quotients near 3e22. Such a point is retried like one whose residuals
// cannot be computed, and the fit ends without a floating-point trap because no
// gradient can be formed.
TEST(FrontEnd, ADifferencePointBeyondTheResidualLimitCountsAsNotComputable) {
  for (const float huge : {1.0e15f, 3.0e19f}) {
    straight = {Uncomputable::writes_zero, 100.0f, huge, 1, 1.0e4f, 0.0f, 2};
    const Outcome outcome = fit_straight_line(0.01f);
    EXPECT_EQ(outcome.stop_code, 75) << huge;
    // The first column, then four tries at the second.
    EXPECT_EQ(differences, 1 + 4) << huge;
    // f of the point whose gradient failed: ((1e4 x - 1)^2 + (1e4 x + 1)^2) / 2.
    const double line = 1.0e4 * double(outcome.x);
    EXPECT_NEAR(outcome.f, line * line + 1.0, 1e-5 * (line * line + 1.0)) << huge;
  }
}

}  // namespace
}  // namespace lsq_solver
