#include "lsq_solver/trust_region_step.h"

#include <gtest/gtest.h>

#include <vector>

#include "lsq_solver/slots.h"
#include "lsq_solver/step_test_support.h"

namespace lsq_solver {
namespace {

using namespace v_slot;
using testing::Dense;

struct Problem {
  const char* name;
  int p;
  std::vector<float> hessian;   // packed, scaled
  std::vector<float> gradient;  // scaled
  std::vector<float> d;
  float radius;
};

struct Result {
  std::vector<float> step;
  std::vector<float> v;
  std::vector<float> w;
  std::vector<float> l;
  std::vector<float> hessian;
  std::int32_t trial_count;
};

Result run(const Problem& pr, std::int32_t trial_count = -1, Result* previous = nullptr) {
  Result r;
  r.v = previous ? previous->v : testing::step_defaults();
  r.w = previous ? previous->w : std::vector<float>(4 * pr.p + 7, 0.0f);
  r.l = previous ? previous->l : std::vector<float>(pr.p * (pr.p + 1) / 2, 0.0f);
  r.hessian = pr.hessian;
  r.step.assign(pr.p, 0.0f);
  at(std::span<float>(r.v), trust_radius) = pr.radius;
  r.trial_count = trial_count;
  trust_region_step(pr.d, pr.gradient, r.hessian, r.trial_count, r.l, pr.p, r.step, r.v, r.w);
  return r;
}

// Checks the returned step against a double-precision recomputation: the scaled
// step delta = d step, its length, g'delta, the predicted reduction of the model
// and, for a shifted step, (H + alpha I) delta = -g with H + alpha I positive
// definite; the length must lie in the band around the radius unless the step is
// the Newton step inside it or a special-case step.
void check_step(const Problem& pr, const Result& r) {
  SCOPED_TRACE(pr.name);
  std::span<const float> v{r.v};
  const Dense h = testing::unpack_symmetric(pr.hessian, pr.p);
  std::vector<double> g(pr.gradient.begin(), pr.gradient.end());
  std::vector<double> delta(pr.p);
  for (int i = 0; i < pr.p; ++i) delta[i] = double{pr.d[i]} * r.step[i];
  const double length = testing::norm(delta);
  const double gnorm = testing::norm(g);
  EXPECT_NEAR(at(v, scaled_step_length), length, 1e-5 * (length + 1e-30));
  double gtd = 0.0;
  for (int i = 0; i < pr.p; ++i) gtd += g[i] * delta[i];
  EXPECT_NEAR(at(v, gradient_step_product), gtd, 1e-5 * gnorm * length + 1e-30);
  const double reduction = testing::model_reduction(h, g, delta);
  EXPECT_NEAR(at(v, predicted_reduction), reduction, 1e-4 * std::fabs(reduction) + 1e-30);
  const double alpha = at(v, stppar);
  EXPECT_EQ(at(v, previous_radius), pr.radius);
  if (alpha > 0.0) {
    EXPECT_GE(length, 0.9 * pr.radius * (1 - 1e-6));
    EXPECT_LE(length, 1.1 * pr.radius * (1 + 1e-6));
    EXPECT_TRUE(testing::positive_definite(h, alpha));
    Dense shifted = h;
    for (int i = 0; i < pr.p; ++i) shifted[i][i] += alpha;
    std::vector<double> minus_g(pr.p);
    for (int i = 0; i < pr.p; ++i) minus_g[i] = -g[i];
    const std::vector<double> exact = testing::solve_dense(shifted, minus_g);
    for (int i = 0; i < pr.p; ++i) EXPECT_NEAR(delta[i], exact[i], 1e-4 * testing::norm(exact));
  } else if (alpha == 0.0) {
    EXPECT_LE(length, 1.1 * pr.radius * (1 + 1e-6));
  } else {
    EXPECT_LE(length, pr.radius * (1 + 1e-6));
  }
  // Only the diagonal is shifted during the call, and it is restored.
  EXPECT_EQ(r.hessian, pr.hessian);
}

const Problem kProblems[] = {
    {"positive definite, Newton step fits", 2, {4, 1, 3}, {1, 2}, {1, 1}, 10.0f},
    {"positive definite, radius binds", 2, {4, 1, 3}, {1, 2}, {2, 0.5f}, 0.1f},
    {"positive definite, tiny radius", 3, {5, 1, 4, 0.5f, -1, 3}, {3, -1, 2}, {1, 2, 3}, 1e-3f},
    {"indefinite, small radius", 2, {1, 2, -3}, {1, 1}, {1, 1}, 0.5f},
    {"indefinite, large radius", 2, {1, 2, -3}, {1, 1}, {1, 1}, 5.0f},
    {"indefinite 3x3, scaled", 3, {2, 1, -1, 0.5f, 2, 1}, {1, -2, 0.5f}, {0.5f, 1, 4}, 2.0f},
    {"negative definite", 2, {-2, 0.5f, -1}, {0.3f, -0.4f}, {1, 1}, 1.0f},
};

TEST(TrustRegionStep, StepsAgreeWithTheModel) {
  for (const Problem& pr : kProblems) check_step(pr, run(pr));
}

TEST(TrustRegionStep, NewtonStepThatFitsIsTakenWithoutAShift) {
  const Problem& pr = kProblems[0];
  const Result r = run(pr);
  std::span<const float> v{r.v};
  EXPECT_EQ(at(v, stppar), 0.0f);
  EXPECT_EQ(r.trial_count, 0);  // one factorisation, no shift trials
  // H^-1 g = (4 1; 1 3)^-1 (1, 2) = (1, 7) / 11.
  EXPECT_NEAR(r.step[0], -1.0 / 11.0, 1e-6);
  EXPECT_NEAR(r.step[1], -7.0 / 11.0, 1e-6);
  EXPECT_NEAR(at(v, newton_predicted_reduction), 0.5 * (1.0 + 14.0) / 11.0, 1e-6);
  EXPECT_FLOAT_EQ(at(v, newton_step_length), at(v, scaled_step_length));
}

TEST(TrustRegionStep, ZeroGradientGivesTheZeroStepAtOnce) {
  const Problem pr{"zero gradient", 2, {4, 1, 3}, {0, 0}, {1, 1}, 1.0f};
  const Result r = run(pr);
  std::span<const float> v{r.v};
  EXPECT_EQ(at(v, stppar), 0.0f);
  EXPECT_EQ(at(v, scaled_step_length), 0.0f);
  EXPECT_EQ(at(v, scaled_gradient_norm), 0.0f);
  EXPECT_EQ(r.step, std::vector<float>({0.0f, 0.0f}));
  EXPECT_EQ(r.trial_count, 0);
}

TEST(TrustRegionStep, IndefiniteReportsMinusTheShiftBound) {
  const Problem& pr = kProblems[3];
  const Result r = run(pr);
  // v(3) is minus a lower bound of the shift, which must not exceed -lambda_min.
  const double lambda_min = -1.0 - std::sqrt(4.0 + 4.0);  // eigenvalues of (1 2; 2 -3)
  EXPECT_LE(at(std::span<const float>(r.v), newton_step_length), 0.0f);
  EXPECT_LE(-at(std::span<const float>(r.v), newton_step_length), -lambda_min + 1e-5);
}

TEST(TrustRegionStep, RestartWithANewRadiusMeetsTheModel) {
  for (const Problem& first : kProblems) {
    Result r = run(first);
    for (float factor : {0.5f, 0.25f, 3.0f}) {
      Problem next = first;
      next.radius = first.radius * factor;
      const std::string name = std::string(first.name) + ", restart";
      next.name = name.c_str();
      r = run(next, r.trial_count, &r);
      check_step(next, r);
    }
  }
}

TEST(TrustRegionStep, HardCaseCompletesAlongTheEigenvector) {
  // The gradient is almost orthogonal to the eigenvector e1 of the negative
  // eigenvalue: the shifted Newton step stays short of the radius and the step is
  // completed along the approximate eigenvector.
  const Problem pr{"hard case", 2, {-1, 0, 2}, {1e-3f, 1}, {1, 1}, 1.0f};
  const Result r = run(pr);
  std::span<const float> v{r.v};
  EXPECT_LT(at(v, stppar), 0.0f);
  EXPECT_EQ(at(v, scaled_step_length), pr.radius);
  check_step(pr, r);
  // The global minimiser within the radius has a step of length 1 along e1.
  EXPECT_GT(std::fabs(r.step[0]), 0.9f);
}

TEST(TrustRegionStep, HardCaseScaledAndIn3D) {
  const Problem pr{"hard case 3x3", 3, {-2, 0, 1, 0, 0, 3}, {2e-3f, 0.5f, 1}, {2, 1, 0.5f}, 1.5f};
  const Result r = run(pr);
  EXPECT_LT(at(std::span<const float>(r.v), stppar), 0.0f);
  check_step(pr, r);
}

}  // namespace
}  // namespace lsq_solver
