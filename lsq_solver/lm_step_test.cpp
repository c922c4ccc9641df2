#include "lsq_solver/lm_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "lsq_solver/linear_algebra.h"
#include "lsq_solver/slots.h"
#include "lsq_solver/step_test_support.h"

namespace lsq_solver {
namespace {

using namespace v_slot;
using testing::Dense;

// The Gauss-Newton model 0.5 ||qtr + R delta||^2: R packed upper by columns, its
// gradient at delta = 0 is R'qtr.
struct LeastSquares {
  int p;
  std::vector<float> r;
  std::vector<float> qtr;
  std::vector<float> d;

  double upper(int i, int j) const { return i <= j ? r[packed_index(j, i) - 1] : 0.0; }
  std::vector<float> gradient() const {
    std::vector<float> g(p);
    for (int j = 1; j <= p; ++j) {
      double s = 0.0;
      for (int i = 1; i <= j; ++i) s += upper(i, j) * qtr[i - 1];
      g[j - 1] = static_cast<float>(s);
    }
    return g;
  }
  double reduction(const std::vector<double>& delta) const {
    double before = 0.0, after = 0.0;
    for (int i = 1; i <= p; ++i) {
      double ri = qtr[i - 1];
      for (int j = i; j <= p; ++j) ri += upper(i, j) * delta[j - 1];
      before += double{qtr[i - 1]} * qtr[i - 1];
      after += ri * ri;
    }
    return 0.5 * (before - after);
  }
  // (R'R + alpha D^2) delta = -R'qtr
  std::vector<double> damped_step(double alpha) const {
    Dense a(p, std::vector<double>(p, 0.0));
    std::vector<double> b(p);
    const std::vector<float> g = gradient();
    for (int i = 1; i <= p; ++i) {
      for (int j = 1; j <= p; ++j) {
        for (int k = 1; k <= std::min(i, j); ++k) a[i - 1][j - 1] += upper(k, i) * upper(k, j);
      }
      a[i - 1][i - 1] += alpha * d[i - 1] * d[i - 1];
      b[i - 1] = -double{g[i - 1]};
    }
    return testing::solve_dense(a, b);
  }
};

struct LmRun {
  std::vector<float> step, v, w;
  std::int32_t ka;
};

LmRun run_lm(const LeastSquares& m, float radius, LmRun* previous = nullptr,
             std::int32_t ierr = 0) {
  LmRun run;
  run.v = previous ? previous->v : testing::step_defaults();
  run.w = previous ? previous->w : std::vector<float>(m.p * (m.p + 5) / 2 + 4, 0.0f);
  run.ka = previous ? previous->ka : -1;
  run.step.assign(m.p, 0.0f);
  at(std::span<float>(run.v), trust_radius) = radius;
  std::vector<std::int32_t> pivots(m.p);
  std::iota(pivots.begin(), pivots.end(), 1);
  lm_step(m.d, m.gradient(), ierr, pivots, run.ka, m.p, m.qtr, m.r, run.step, run.v, run.w);
  return run;
}

// The returned step against the model: length, predicted reduction and g'step,
// and for a damped step the Levenberg-Marquardt equations in double precision.
void check_lm(const LeastSquares& m, float radius, const LmRun& run) {
  std::span<const float> v{run.v};
  std::vector<double> delta(run.step.begin(), run.step.end());
  std::vector<double> scaled(m.p);
  for (int i = 0; i < m.p; ++i) scaled[i] = m.d[i] * delta[i];
  const double length = testing::norm(scaled);
  EXPECT_NEAR(at(v, scaled_step_length), length, 1e-5 * length + 1e-30);
  EXPECT_EQ(at(v, previous_radius), radius);
  const double reduction = m.reduction(delta);
  EXPECT_NEAR(at(v, predicted_reduction), reduction, 1e-4 * std::fabs(reduction) + 1e-12);
  const std::vector<float> g = m.gradient();
  double gts = 0.0;
  for (int i = 0; i < m.p; ++i) gts += g[i] * delta[i];
  EXPECT_NEAR(at(v, gradient_step_product), std::min(gts, 0.0), 1e-5 * std::fabs(gts) + 1e-12);
  const double alpha = at(v, stppar);
  if (alpha > 0) {
    EXPECT_GE(length, 0.9 * radius * (1 - 1e-5));
    EXPECT_LE(length, 1.1 * radius * (1 + 1e-5));
  } else if (alpha == 0) {
    EXPECT_LE(length, 1.1 * radius * (1 + 1e-5));
  }
  const std::vector<double> exact = m.damped_step(std::fabs(alpha));
  for (int i = 0; i < m.p; ++i) EXPECT_NEAR(delta[i], exact[i], 1e-4 * testing::norm(exact)) << i;
}

const LeastSquares kWellPosed{3, {2, 0.5f, 1.5f, -0.3f, 0.4f, 1}, {1, -2, 0.5f}, {1, 2, 0.5f}};

TEST(LmStep, GaussNewtonStepThatFitsIsTakenUnchanged) {
  // Even a step much shorter than the radius is the Gauss-Newton step.
  for (float radius : {100.0f, 1000.0f}) {
    const LmRun run = run_lm(kWellPosed, radius);
    std::span<const float> v{run.v};
    EXPECT_EQ(at(v, stppar), 0.0f);
    EXPECT_EQ(run.ka, 0);
    EXPECT_NEAR(at(v, newton_step_length), at(v, scaled_step_length), 1e-6);
    EXPECT_NEAR(at(v, newton_predicted_reduction), 0.5 * (1 + 4 + 0.25), 1e-6);
    check_lm(kWellPosed, radius, run);
  }
}

TEST(LmStep, DampedStepsSolveTheLevenbergMarquardtEquations) {
  const LeastSquares problems[] = {
      kWellPosed,
      {2, {1, 3, 0.01f}, {1, 1}, {1, 1}},
      {4, {3, 1, 2, -1, 0.5f, 1, 0.2f, 0.1f, -0.7f, 0.5f}, {2, -1, 0.3f, 1}, {2, 1, 0.5f, 4}},
  };
  for (const LeastSquares& m : problems) {
    for (float radius : {1.0f, 0.3f, 0.01f}) {
      SCOPED_TRACE(radius);
      const LmRun run = run_lm(m, radius);
      EXPECT_GT(at(std::span<const float>(run.v), stppar), 0.0f);
      check_lm(m, radius, run);
    }
  }
}

TEST(LmStep, RestartWithANewRadiusKeepsTheModel) {
  LmRun run = run_lm(kWellPosed, 0.3f);
  for (float radius : {0.1f, 0.2f, 2.0f, 0.05f}) {
    SCOPED_TRACE(radius);
    ASSERT_GE(run.ka, 0);
    run = run_lm(kWellPosed, radius, &run);
    check_lm(kWellPosed, radius, run);
  }
}

TEST(LmStep, SingularFactorGivesNoGaussNewtonStep) {
  const LeastSquares m{2, {1, 2, 0}, {1, 1}, {1, 1}};
  const LmRun run = run_lm(m, 0.3f);
  std::span<const float> v{run.v};
  EXPECT_EQ(at(v, newton_step_length), -1.0f);
  EXPECT_GT(at(v, stppar), 0.0f);
  check_lm(m, 0.3f, run);
  // With ierr set the Gauss-Newton step is not formed either.
  const LmRun flagged = run_lm(kWellPosed, 100.0f, nullptr, 4);
  EXPECT_EQ(at(std::span<const float>(flagged.v), newton_step_length), -1.0f);
}

TEST(LmStep, ZeroGradientGivesTheZeroStep) {
  const LeastSquares m{2, {1, 2, 0}, {0, 0}, {1, 1}};
  const LmRun run = run_lm(m, 0.5f);
  std::span<const float> v{run.v};
  EXPECT_EQ(run.step, std::vector<float>({0.0f, 0.0f}));
  for (std::int32_t slot :
       {stppar, gradient_step_product, predicted_reduction, scaled_step_length}) {
    EXPECT_EQ(at(v, slot), 0.0f) << slot;
  }
}

TEST(LmStep, SpecialCaseReturnsANegativeParameter) {
  // R singular and the radius out of reach: the step can never be long enough.
  const LeastSquares m{2, {1, 0, 0}, {1, 1}, {1, 1}};
  const LmRun run = run_lm(m, 10.0f);
  std::span<const float> v{run.v};
  const float alpha = at(v, stppar);
  EXPECT_LT(alpha, 0.0f);
  // Predicted with the positive parameter.
  const double length = at(v, scaled_step_length);
  EXPECT_NEAR(at(v, predicted_reduction),
              0.5 * (-alpha * length * length - at(v, gradient_step_product)), 1e-6);
  check_lm(m, 10.0f, run);
}

TEST(LmStep, GradientStepProductIsNeverPositive) {
  // A gradient of the wrong sign makes step'g positive; 0 is reported.
  std::vector<float> g = kWellPosed.gradient();
  for (float& e : g) e = -e;
  std::vector<float> v = testing::step_defaults(), w(kWellPosed.p * (kWellPosed.p + 5) / 2 + 4);
  std::vector<float> step(3);
  at(std::span<float>(v), trust_radius) = 100.0f;
  std::vector<std::int32_t> pivots{1, 2, 3};
  std::int32_t ka = -1;
  lm_step(kWellPosed.d, g, 0, pivots, ka, 3, kWellPosed.qtr, kWellPosed.r, step, v, w);
  EXPECT_EQ(at(std::span<float>(v), gradient_step_product), 0.0f);
}

TEST(LmStep, LargeSystemsKeepTheRowScalesConsistent) {
  // From order 15 or so the fast Givens scale factors of some rows fall below
  // 1/256 and the rows are rescaled; the damped step must still solve the
  // equations. Entries from a fixed generator: small diagonals, unit off-diagonals.
  std::mt19937 gen(7);
  auto uniform = [&] { return static_cast<float>(gen() / 4294967296.0 * 2.0 - 1.0); };
  for (int p : {15, 20, 30}) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      LeastSquares m{p, std::vector<float>(p * (p + 1) / 2), std::vector<float>(p),
                     std::vector<float>(p)};
      for (int j = 1; j <= p; ++j) {
        for (int i = 1; i <= j; ++i) {
          m.r[packed_index(j, i) - 1] = i == j ? 0.1f * std::fabs(uniform()) + 1e-3f : uniform();
        }
      }
      for (int i = 0; i < p; ++i) {
        m.qtr[i] = uniform();
        m.d[i] = std::exp(2.0f * uniform());
      }
      for (float radius : {0.05f, 0.2f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "p " << p << " radius " << radius);
        check_lm(m, radius, run_lm(m, radius));
      }
    }
  }
}

}  // namespace
}  // namespace lsq_solver
