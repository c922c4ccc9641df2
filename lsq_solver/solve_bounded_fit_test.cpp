#include "lsq_solver/solve_bounded_fit.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lsq_solver/front_end.h"
#include "lsq_solver/settings.h"
#include "lsq_solver/slots.h"

namespace lsq_solver {
namespace {

using std::int32_t;

// Every call of the residual routine, as the routine saw it.
struct Call {
  std::vector<float> x;
  int32_t nf;
  int32_t ui1, ui2;
};

// The problem the residual routine evaluates, and how it misbehaves.
struct Problem {
  void (*residuals)(std::span<const float> x, std::span<float> r) = nullptr;
  std::vector<float> lower, upper;
  bool fail_at_start = false;      // nf := 0 at the first evaluation
  bool stop_at_start = false;      // ui(3) := 2 at the first evaluation
  int32_t fail_difference_of = 0;  // nf := 0 whenever x(k) is displaced for this k
  float start_value = 0.0f;        // the start point of that variable
  bool (*uncomputable)(std::span<const float> x) = nullptr;  // nf := 0 wherever true
};

Problem* current = nullptr;
std::vector<Call> calls;

void logged_residuals(const int32_t& n, const int32_t& p, std::span<float> x, int32_t& nf,
                      std::span<float> r, std::span<int32_t> ui, std::span<float> /*ur*/,
                      UserFunction /*uf*/) {
  calls.push_back({std::vector<float>(x.begin(), x.begin() + p), nf, ui[0], ui[1]});
  for (int32_t k = 0; k < p; ++k) {
    EXPECT_GE(x[k], current->lower[k]) << "a point outside the box was evaluated";
    EXPECT_LE(x[k], current->upper[k]) << "a point outside the box was evaluated";
  }
  current->residuals(x.first(p), r.first(n));
  const bool first = calls.size() == 1;
  if (first && current->fail_at_start) nf = 0;
  if (first && current->stop_at_start) ui[2] = 2;
  if (current->uncomputable && current->uncomputable(x.first(p))) nf = 0;
  const int32_t k = current->fail_difference_of;
  if (!first && k > 0 && x[k - 1] != current->start_value) nf = 0;
}

struct Fit {
  std::vector<float> x;
  std::array<int32_t, 5> ui{};
  std::vector<int32_t> iv;
  std::vector<float> v;
};

// Runs one fit with arrays of exactly the documented minimum size.
Fit fit(Problem& problem, int32_t n, std::vector<float> x0, int32_t iteration_limit = 100) {
  current = &problem;
  calls.clear();
  const int32_t p = int32_t(x0.size());
  Fit result;
  result.x = x0;
  std::vector<float> bounds;
  for (int32_t k = 0; k < p; ++k) {
    bounds.push_back(problem.lower[k]);
    bounds.push_back(problem.upper[k]);
  }
  const int32_t liv = 82 + 4 * std::max(p, 1);
  const int32_t lv = 105 + std::max(p, 1) * (n + 2 * std::max(p, 1) + 21) + 2 * n;
  result.iv.assign(liv, -7);
  result.v.assign(lv, -7.0f);
  std::array<float, 2> ur{1.0f, 2.0f};
  result.ui = {iteration_limit, 0, 0, 0, 3};
  // The programs run with these traps on; no valid fit may raise them.
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  solve_bounded_fit(n, p, result.x, bounds, logged_residuals, result.iv, liv, lv, result.v,
                    result.ui, ur, nullptr);
  fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  return result;
}

void rosenbrock(std::span<const float> x, std::span<float> r) {
  r[0] = float(10.0 * (double(x[1]) - double(x[0]) * x[0]));
  r[1] = float(1.0 - x[0]);
}

void quadratic3(std::span<const float> x, std::span<float> r) {
  for (int i = 0; i < 3; ++i) r[i] = float(double(x[i]) - 5.0);
}

// The same, except that the first trial point gains next to nothing over the start,
// which sends the iteration through its trivial-decrease branch.
void quadratic3_stalling(std::span<const float> x, std::span<float> r) {
  static std::array<float, 3> start{};
  if (calls.size() == 1) std::copy(x.begin(), x.end(), start.begin());
  const bool first_trial = calls.size() == 5;
  for (int i = 0; i < 3; ++i) {
    r[i] = float(first_trial ? (double(start[i]) - 5.0) * (1 - 1.0E-6) : double(x[i]) - 5.0);
  }
}

// A decaying basin with an offset, r(i) = (a e^(-b t) + c - y(i)) / y(i) at t = i/2,
// fitted to a basin that no such curve matches exactly.
void decaying_basin(std::span<const float> x, std::span<float> r) {
  for (int i = 0; i < 7; ++i) {
    const double t = 0.5 * i;
    const double y = 3.0 * std::exp(-0.7 * t) + 0.4 + 0.01 * ((i % 3) - 1);
    r[i] = float((double(x[0]) * std::exp(-double(x[1]) * t) + x[2] - y) / y);
  }
}

// ---------------------------------------------------------------------------------
// Edge cases of the caller contract.

TEST(SolveBoundedFit, NoVariableEndsWithInconsistentDimensionsWithoutACall) {
  Problem problem{quadratic3, {}, {}};
  Fit r = fit(problem, 3, {});
  EXPECT_EQ(r.ui[2], 76);
  EXPECT_EQ(r.ui[1], 0);
  EXPECT_TRUE(calls.empty());
}

TEST(SolveBoundedFit, InvertedBoundsEndBeforeAnyEvaluation) {
  Problem problem{quadratic3, {0, 3, 0}, {10, 2, 10}};
  Fit r = fit(problem, 3, {1, 2.5f, 1});
  EXPECT_EQ(r.ui[2], 92);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(r.x, (std::vector<float>{1, 2.5f, 1}));
}

TEST(SolveBoundedFit, BoundsTooCloseForADifferenceStepEndWithCode75) {
  Problem problem{quadratic3, {0, 4.99995f, 0}, {10, 5.00005f, 10}};
  Fit r = fit(problem, 3, {1, 5, 1});
  EXPECT_EQ(r.ui[2], 75);
  // The start point and the first column; no step fits for variable 2.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(r.x[1], 5.0f);
}

TEST(SolveBoundedFit, IterationLimitZeroEvaluatesStartAndFirstJacobianOnly) {
  Problem problem{quadratic3, {0, 0, 0}, {10, 10, 4}};
  Fit r = fit(problem, 3, {1, 12, 3}, 0);
  EXPECT_EQ(r.ui[2], 20);
  EXPECT_EQ(r.ui[1], 0);
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_EQ(r.x, (std::vector<float>{1, 10, 3}));  // moved inside the box
  EXPECT_EQ(calls[0].x, r.x);
  EXPECT_EQ(calls[0].nf, 1);
  EXPECT_EQ(calls[0].ui1, 1);
}

TEST(SolveBoundedFit, EarlyStopAtTheStartPointMakesExactlyOneCall) {
  Problem problem{quadratic3, {0, 0, 0}, {10, 10, 10}};
  problem.stop_at_start = true;
  Fit r = fit(problem, 3, {1, -3, 2});
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(r.ui[2], 2);
  EXPECT_EQ(r.x, (std::vector<float>{1, 0, 2}));
}

TEST(SolveBoundedFit, UncomputableStartPointEndsWithCode73) {
  Problem problem{quadratic3, {0, 0, 0}, {10, 10, 10}};
  problem.fail_at_start = true;
  Fit r = fit(problem, 3, {1, 1, 1});
  EXPECT_EQ(r.ui[2], 73);
  EXPECT_EQ(calls.size(), 1u);
}

TEST(SolveBoundedFit, StartResidualNormAboveRlimitEndsWithCode73) {
  Problem problem{[](std::span<const float>, std::span<float> r) {
                    r[0] = 2.0E19f;
                    r[1] = 0.0f;
                  },
                  {0},
                  {10}};
  Fit r = fit(problem, 2, {1});
  EXPECT_EQ(r.ui[2], 73);
  EXPECT_EQ(calls.size(), 1u);
}

TEST(SolveBoundedFit, DifferenceStepsStayInsideTheBox) {
  struct Case {
    float lower, upper, start, direction;
  } cases[] = {{0, 10, 5, +1}, {4.999f, 6, 5, +1}, {0, 6, 6, -1}, {6, 8, 6, +1}};
  for (const Case& c : cases) {
    Problem problem{quadratic3, {0, c.lower, 0}, {10, c.upper, 10}};
    fit(problem, 3, {1, c.start, 1}, 0);
    ASSERT_EQ(calls.size(), 4u);
    const double h = 3.4526698E-4 * std::max(std::fabs(c.start), 1.0f);
    EXPECT_NEAR(calls[2].x[1] - double(c.start), c.direction * h, 1e-6)
        << c.lower << " " << c.upper;
  }
}

TEST(SolveBoundedFit, FailedDifferencePointsAreRetriedFourTimesThenCode75) {
  Problem problem{quadratic3, {0, 0, 0}, {10, 10, 10}};
  problem.fail_difference_of = 2;
  problem.start_value = 5.0f;
  Fit r = fit(problem, 3, {1, 5, 1});
  EXPECT_EQ(r.ui[2], 75);
  ASSERT_EQ(calls.size(), 6u);  // start, column 1, four tries at column 2
  const float h0 = calls[2].x[1] - 5.0f;
  EXPECT_NEAR(h0, 3.4526698E-4f * 5.0f, 1e-6f);
  EXPECT_NEAR(calls[3].x[1] - 5.0f, -h0 / 2, 2e-6f);
  EXPECT_NEAR(calls[4].x[1] - 5.0f, h0 / 4, 2e-6f);
  EXPECT_NEAR(calls[5].x[1] - 5.0f, -h0 / 8, 2e-6f);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(calls[i].nf, 1);  // the Jacobian point's number
  EXPECT_EQ(r.x[1], 5.0f);
}

TEST(SolveBoundedFit, TrialPointsThatCannotBeComputedAreNeverTakenForProgress) {
  // A band across Rosenbrock's valley where the residuals cannot be computed: the fit
  // cannot cross it, and must neither accept a point in it nor report convergence on
  // the f it never had there.
  Problem problem{rosenbrock, {-10, -10}, {10, 10}};
  problem.uncomputable = [](std::span<const float> x) { return x[0] > -0.8f && x[0] < -0.5f; };
  Fit r = fit(problem, 2, {-1.2f, 1});
  EXPECT_FALSE(problem.uncomputable(r.x)) << r.x[0];
  EXPECT_NE(r.ui[2], 75);
  EXPECT_NE(r.ui[2], 16);
  const double f =
      0.5 * (std::pow(10.0 * (r.x[1] - double(r.x[0]) * r.x[0]), 2) + std::pow(1.0 - r.x[0], 2));
  EXPECT_LT(f, 12.1);  // below f at the start point
}

// f has a kink at its minimum x = 1: every step the model proposes raises f, so the
// radius shrinks until the false-convergence test ends the fit.
void kinked(std::span<const float> x, std::span<float> r) {
  r[0] = float(3.0 + std::fabs(double(x[0]) - 1.0));
}

TEST(SolveBoundedFit, FalseConvergenceAfterARejectedTrialEndsAtTheLastAcceptedPoint) {
  Problem problem{kinked, {-10}, {10}};
  Fit r = fit(problem, 1, {1.0f});
  EXPECT_EQ(r.ui[2], 18);
  // The last trial raised f. The fit ends back at x0 with x0's f, not at that trial
  // step, which the singular-convergence look-ahead had saved.
  EXPECT_NE(calls.back().x[0], 1.0f);
  EXPECT_EQ(r.x[0], 1.0f);
  EXPECT_EQ(at(std::span(r.v), v_slot::f), 4.5f);
}

TEST(SolveBoundedFit, VariableWithEqualBoundsIsNeitherDifferencedNorMoved) {
  Problem problem{quadratic3, {0, 2, 0}, {10, 2, 10}};
  Fit r = fit(problem, 3, {1, 2, 1});
  EXPECT_GE(r.ui[2], 13);
  EXPECT_LE(r.ui[2], 16);
  for (const Call& c : calls) EXPECT_EQ(c.x[1], 2.0f);
  // Start point and two columns for the first Jacobian.
  EXPECT_EQ(calls[1].x[1], 2.0f);
  EXPECT_NE(calls[1].x[0], 1.0f);
  EXPECT_NE(calls[2].x[2], 1.0f);
  EXPECT_EQ(calls[3].ui1, 1);
  // The held residual keeps f at 4.5, where a 4-byte f resolves x only to about 5e-4.
  EXPECT_NEAR(r.x[0], 5.0f, 1e-3f);
  EXPECT_NEAR(r.x[2], 5.0f, 1e-3f);
}

TEST(SolveBoundedFit, NewPointEvaluationsCarryTheIterationCount) {
  Problem problem{rosenbrock, {-10, -10}, {10, 10}};
  Fit r = fit(problem, 2, {-1.2f, 1});
  int32_t last = 0;
  int32_t new_points = 0;
  for (const Call& c : calls) {
    if (c.nf > last) {  // a new-point evaluation has a number of its own
      ++new_points;
      EXPECT_GE(c.ui2, 0);
      last = c.nf;
    }
  }
  EXPECT_EQ(r.ui[1], calls.back().ui2);
  EXPECT_GT(new_points, 3);
}

TEST(SolveBoundedFit, TwoFitsInTheSameArraysGiveIdenticalResults) {
  Problem problem{rosenbrock, {-10, -10}, {0.5f, 10}};
  current = &problem;
  std::vector<float> bounds{-10, 0.5f, -10, 10};
  std::vector<int32_t> iv(102, 0);
  std::vector<float> v(330, 0.0f);
  std::array<float, 2> ur{};
  std::vector<std::vector<float>> results;
  std::vector<std::array<int32_t, 5>> uis;
  for (int run = 0; run < 2; ++run) {
    calls.clear();
    std::vector<float> x{-1.2f, 1};
    std::array<int32_t, 5> ui{100, 0, 0, 0, 0};
    solve_bounded_fit(2, 2, x, bounds, logged_residuals, iv, 102, 330, v, ui, ur, nullptr);
    results.push_back(x);
    uis.push_back(ui);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(uis[0], uis[1]);
}

TEST(SolveBoundedFit, ContentsOfIvAndVOnEntryDoNotMatter) {
  // Bounded and unbounded problems whose fits take several trial steps per iteration.
  struct Case {
    void (*residuals)(std::span<const float>, std::span<float>);
    int32_t n;
    std::vector<float> x0, lower, upper;
  } cases[] = {{rosenbrock, 2, {-1.2f, 1}, {-10, -10}, {0.5f, 10}},
               {rosenbrock, 2, {-1.2f, 1}, {-10, -10}, {10, 10}},
               {quadratic3, 3, {1, 1, 1}, {0, 0, 0}, {10, 10, 4}},
               {quadratic3_stalling, 3, {1, 1, 1}, {0, 0, 0}, {10, 10, 10}}};
  for (const Case& c : cases) {
    Problem problem{c.residuals, c.lower, c.upper};
    current = &problem;
    std::vector<float> bounds;
    for (size_t k = 0; k < c.x0.size(); ++k) {
      bounds.push_back(c.lower[k]);
      bounds.push_back(c.upper[k]);
    }
    const int32_t p = int32_t(c.x0.size());
    const int32_t liv = 82 + 4 * p, lv = 105 + p * (c.n + 2 * p + 21) + 2 * c.n;
    std::array<float, 2> ur{};
    std::vector<std::vector<float>> results;
    std::vector<size_t> call_counts;
    for (const int32_t garbage : {0, 1, 2, -7, 14}) {
      calls.clear();
      std::vector<int32_t> iv(liv, garbage);
      std::vector<float> v(lv, float(garbage) * 0.75f);
      std::vector<float> x = c.x0;
      std::array<int32_t, 5> ui{100, garbage, garbage, 0, 0};
      solve_bounded_fit(c.n, p, x, bounds, logged_residuals, iv, liv, lv, v, ui, ur, nullptr);
      x.push_back(float(ui[2]));
      x.push_back(float(ui[1]));
      results.push_back(x);
      call_counts.push_back(calls.size());
    }
    for (size_t i = 1; i < results.size(); ++i) {
      EXPECT_EQ(results[i], results[0]);
      EXPECT_EQ(call_counts[i], call_counts[0]);
    }
  }
}

TEST(SolveBoundedFit, SizingPassGivesKorvadinsArraySizes) {
  std::vector<int32_t> iv(102, 0);
  std::vector<float> v(330, 0.0f);
  std::vector<float> x(5, 1.0f);
  std::vector<float> bounds(10, 0.0f);
  std::array<int32_t, 5> ui{};
  std::array<float, 2> ur{};
  defset(1, iv, 102, 330, v);
  at(std::span(iv), iv_slot::request_code) = 13;
  bounded_fit_front_end(10, 5, x, bounds, logged_residuals, iv, 102, 330, v, ui, ur, nullptr);
  EXPECT_EQ(iv[iv_slot::request_code - 1], 14);
  EXPECT_EQ(iv[iv_slot::liv_minimum - 1], 102);
  EXPECT_EQ(iv[iv_slot::lv_minimum - 1], 330);
  // Every piece of v ends inside the 330 slots: the Jacobian is laid out last.
  EXPECT_EQ(iv[iv_slot::jacobian_start - 1] + 10 * 5 - 1, 330);
}

TEST(SolveBoundedFit, ArraysBelowTheMinimumEndWithSizeCodes) {
  Problem problem{quadratic3, {0, 0, 0}, {10, 10, 10}};
  current = &problem;
  std::vector<float> bounds{0, 10, 0, 10, 0, 10};
  std::array<float, 2> ur{};
  struct Case {
    int32_t liv, lv, stop_code;
  } cases[] = {{93, 201, 25}, {94, 200, 26}};
  for (const Case& c : cases) {
    calls.clear();
    std::vector<int32_t> iv(c.liv, 0);
    std::vector<float> v(c.lv, 0.0f);
    std::vector<float> x{1, 1, 1};
    std::array<int32_t, 5> ui{10, 0, 0, 0, 0};
    solve_bounded_fit(3, 3, x, bounds, logged_residuals, iv, c.liv, c.lv, v, ui, ur, nullptr);
    EXPECT_EQ(ui[2], c.stop_code) << c.liv << " " << c.lv;
    EXPECT_TRUE(calls.empty());
  }
}

// The entry's own afctol and xctol replace the defaults. With the default xctol
// (sqrt(machep), 3.45E-4) this fit would end after 5 iterations on the x test alone
// (stop code 13); with 1.0E-5 it runs on until both the x test and the relative
// function test hold.
TEST(SolveBoundedFit, OwnTolerancesReplaceTheDefaults) {
  Problem problem{decaying_basin, {0.1f, 0.01f, 0.0f}, {10.0f, 5.0f, 2.0f}};
  const Fit r = fit(problem, 7, {1.0f, 0.2f, 1.0f}, 150);
  EXPECT_EQ(at(std::span<const float>(r.v), v_slot::afctol), 1.0E-5f);
  EXPECT_EQ(at(std::span<const float>(r.v), v_slot::xctol), 1.0E-5f);
  EXPECT_EQ(r.ui[2], 15);
  EXPECT_EQ(r.ui[1], 7);
}

}  // namespace
}  // namespace lsq_solver
