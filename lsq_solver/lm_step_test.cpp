/*
 * Tests lm_step and lm_step_bounded against small dense models 0.5 ||qtr + R delta||^2, rechecking
 * their outputs in double precision. LeastSquares holds one model and derives from it the gradient
 * R'qtr, the reduction a step achieves and the exact damped step. run_lm and run_bounded build the
 * work arrays, call the routine under test and return what it leaves. check_lm and check_bounded
 * then compare those outputs with the model. run_lm can also resume from an earlier LmRun, passing
 * on its v, w and ka, and this is how restarts are tested. Fixed generator seeds make the random
 * cases repeatable.
 */
#include "lsq_solver/lm_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/slots.h"
#include "lsq_solver/step_test_support.h"

namespace lsq_solver {
namespace {

using namespace v_slot;
using testing::Dense;

// The Gauss-Newton model 0.5 ||qtr + R delta||^2: R packed upper by columns, its
// gradient at delta = 0 is R'qtr.
struct LeastSquares {
  // Order of the model: r holds p(p+1)/2 packed entries, and qtr and d hold p values each.
  int p;
  std::vector<float> r;
  std::vector<float> qtr;
  // Diagonal scaling D: step lengths are measured as ||D delta||, and the damping term is alpha
  // D^2.
  std::vector<float> d;

  // Element (i, j) of R, 1-based, read from the packed array, with 0 below the diagonal.
  double upper(int i, int j) const { return i <= j ? r[packed_index(j, i) - 1] : 0.0; }
  // g_j sums R_ij qtr_i over i <= j, which is (R'qtr)_j, the model gradient at delta = 0. It is
  // rounded to float because lm_step takes its gradient in float.
  std::vector<float> gradient() const {
    std::vector<float> g(p);
    for (int j = 1; j <= p; ++j) {
      double s = 0.0;
      for (int i = 1; i <= j; ++i) s += upper(i, j) * qtr[i - 1];
      g[j - 1] = static_cast<float>(s);
    }
    return g;
  }
  // Returns 0.5 (||qtr||^2 - ||qtr + R delta||^2), the decrease of the model from delta = 0 to
  // delta, with every term accumulated in double.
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
    // Forms R'R entry by entry. Because R is upper, the sum over k stops at min(i, j).
    Dense a(p, std::vector<double>(p, 0.0));
    std::vector<double> b(p);
    const std::vector<float> g = gradient();
    for (int i = 1; i <= p; ++i) {
      for (int j = 1; j <= p; ++j) {
        for (int k = 1; k <= std::min(i, j); ++k) a[i - 1][j - 1] += upper(k, i) * upper(k, j);
      }
      // Adds alpha D^2 on the diagonal, so alpha = 0 gives the plain Gauss-Newton equations.
      a[i - 1][i - 1] += alpha * d[i - 1] * d[i - 1];
      b[i - 1] = -double{g[i - 1]};
    }
    return testing::solve_dense(a, b);
  }
};

// Outputs of one lm_step call, kept whole so that a later call can restart from its v, w and ka.
struct LmRun {
  std::vector<float> step, v, w;
  std::int32_t ka;
};

LmRun run_lm(const LeastSquares& m, float radius, LmRun* previous = nullptr,
             std::int32_t ierr = 0) {
  LmRun run;
  // With no previous run: default v, a zeroed w of p(p+5)/2 + 4 values (16 for p = 3) and ka = -1,
  // which starts afresh. With a previous run, its v, w and ka carry the kept state into a restart.
  run.v = previous ? previous->v : testing::step_defaults();
  run.w = previous ? previous->w : std::vector<float>(m.p * (m.p + 5) / 2 + 4, 0.0f);
  run.ka = previous ? previous->ka : -1;
  run.step.assign(m.p, 0.0f);
  // Only the radius is set here; on a restart it overwrites the old radius in the copied v.
  at(std::span<float>(run.v), trust_radius) = radius;
  std::vector<std::int32_t> pivots(m.p);
  // Identity pivots 1..p, so step, d and g all share r's column order.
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
  // Forms the scaled length ||D delta||. The 1e-30 floor on the tolerance lets an exactly zero
  // step pass.
  for (int i = 0; i < m.p; ++i) scaled[i] = m.d[i] * delta[i];
  const double length = testing::norm(scaled);
  EXPECT_NEAR(at(v, scaled_step_length), length, 1e-5 * length + 1e-30);
  // previous_radius must echo this call's radius exactly.
  EXPECT_EQ(at(v, previous_radius), radius);
  const double reduction = m.reduction(delta);
  EXPECT_NEAR(at(v, predicted_reduction), reduction, 1e-4 * std::fabs(reduction) + 1e-12);
  const std::vector<float> g = m.gradient();
  double gts = 0.0;
  for (int i = 0; i < m.p; ++i) gts += g[i] * delta[i];
  // A positive g'step is reported as 0, hence the min on the expected value.
  EXPECT_NEAR(at(v, gradient_step_product), std::min(gts, 0.0), 1e-5 * std::fabs(gts) + 1e-12);
  const double alpha = at(v, stppar);
  // A positive parameter marks a damped step, which must end within 10% of the radius. A zero
  // parameter, the Gauss-Newton step, must only not exceed 1.1 times it. A negative parameter gets
  // no length check.
  if (alpha > 0) {
    EXPECT_GE(length, 0.9 * radius * (1 - 1e-5));
    EXPECT_LE(length, 1.1 * radius * (1 + 1e-5));
  } else if (alpha == 0) {
    EXPECT_LE(length, 1.1 * radius * (1 + 1e-5));
  }
  // The magnitude of the parameter is used because the special case stores it negated. For alpha =
  // 0 this is the Gauss-Newton step.
  const std::vector<double> exact = m.damped_step(std::fabs(alpha));
  for (int i = 0; i < m.p; ++i) EXPECT_NEAR(delta[i], exact[i], 1e-4 * testing::norm(exact)) << i;
}

// A nonsingular order-3 model with ||qtr||^2 = 1 + 4 + 0.25 = 5.25, so its Gauss-Newton step
// predicts a reduction of 2.625.
const LeastSquares kWellPosed{3, {2, 0.5f, 1.5f, -0.3f, 0.4f, 1}, {1, -2, 0.5f}, {1, 2, 0.5f}};

TEST(LmStep, GaussNewtonStepThatFitsIsTakenUnchanged) {
  // Even a step much shorter than the radius is the Gauss-Newton step.
  for (float radius : {100.0f, 1000.0f}) {
    const LmRun run = run_lm(kWellPosed, radius);
    std::span<const float> v{run.v};
    EXPECT_EQ(at(v, stppar), 0.0f);
    // ka comes back 0 when the Gauss-Newton step is taken.
    EXPECT_EQ(run.ka, 0);
    EXPECT_NEAR(at(v, newton_step_length), at(v, scaled_step_length), 1e-6);
    // With R nonsingular the Gauss-Newton step zeroes qtr + R delta, so the reduction is 0.5
    // ||qtr||^2.
    EXPECT_NEAR(at(v, newton_predicted_reduction), 0.5 * (1 + 4 + 0.25), 1e-6);
    check_lm(kWellPosed, radius, run);
  }
}

TEST(LmStep, DampedStepsSolveTheLevenbergMarquardtEquations) {
  // kWellPosed, an order-2 model with a small 0.01 entry, and an order-4 model. The test expects
  // every radius below to force a positive damping parameter.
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
  // The radii lie both below and above the first one, and each restart reuses the previous run's
  // w.
  for (float radius : {0.1f, 0.2f, 2.0f, 0.05f}) {
    SCOPED_TRACE(radius);
    // A negative ka would make the next call start afresh instead of restarting.
    ASSERT_GE(run.ka, 0);
    run = run_lm(kWellPosed, radius, &run);
    check_lm(kWellPosed, radius, run);
  }
}

TEST(LmStep, SingularFactorGivesNoGaussNewtonStep) {
  // The last diagonal entry of R is 0, so no Gauss-Newton step exists and newton_step_length
  // reports -1.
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
  // qtr = 0 makes the gradient R'qtr zero.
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
  // Here R is diag(1, 0) and g = (1, 0). The damped equations give (1 + alpha) delta_1 = -1 and
  // delta_2 = 0, so ||D delta|| < 1 for any alpha > 0 and can never reach radius 10.
  const LmRun run = run_lm(m, 10.0f);
  std::span<const float> v{run.v};
  const float alpha = at(v, stppar);
  EXPECT_LT(alpha, 0.0f);
  // Predicted with the positive parameter.
  const double length = at(v, scaled_step_length);
  // For a damped step R'R delta = -g - alpha D^2 delta. The reduction -g'delta - 0.5 delta'R'R
  // delta therefore equals 0.5 (alpha ||D delta||^2 - g'delta), and the stored negative parameter
  // enters as -alpha.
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
  // R and qtr are still kWellPosed's, so g is no longer R'qtr.
  lm_step(kWellPosed.d, g, 0, pivots, ka, 3, kWellPosed.qtr, kWellPosed.r, step, v, w);
  EXPECT_EQ(at(std::span<float>(v), gradient_step_product), 0.0f);
}

TEST(LmStep, LargeSystemsKeepTheRowScalesConsistent) {
  // From order 15 or so the fast Givens scale factors of some rows fall below
  // 1/256 and the rows are rescaled; the damped step must still solve the
  // equations. Entries from a fixed generator: small diagonals, unit off-diagonals.
  std::mt19937 gen(7);
  // gen() / 2^32 lies in [0, 1), so each value lies in [-1, 1).
  auto uniform = [&] { return static_cast<float>(gen() / 4294967296.0 * 2.0 - 1.0); };
  for (int p : {15, 20, 30}) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      LeastSquares m{p, std::vector<float>(p * (p + 1) / 2), std::vector<float>(p),
                     std::vector<float>(p)};
      for (int j = 1; j <= p; ++j) {
        for (int i = 1; i <= j; ++i) {
          // Diagonal entries fall in [1e-3, 0.101] and off-diagonal entries in [-1, 1).
          m.r[packed_index(j, i) - 1] = i == j ? 0.1f * std::fabs(uniform()) + 1e-3f : uniform();
        }
      }
      for (int i = 0; i < p; ++i) {
        m.qtr[i] = uniform();
        // Scales exp(2u) lie between e^-2 and e^2.
        m.d[i] = std::exp(2.0f * uniform());
      }
      for (float radius : {0.05f, 0.2f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "p " << p << " radius " << radius);
        check_lm(m, radius, run_lm(m, radius));
      }
    }
  }
}

// lm_step_bounded on the model of `m` in the box [lower, upper] from x0, with the
// pivot list 1..p and the first free_count variables free.
struct BoundedRun {
  // x, the 3p-value step array and v, plus r, qtr, pivoted_d and pivots as lm_step_bounded leaves
  // them.
  std::vector<float> x, step, v, r, qtr, pivoted_d;
  std::vector<std::int32_t> pivots;
  // lm_step_bounded's state, set to -1 on entry.
  std::int32_t state;
};

BoundedRun run_bounded(const LeastSquares& m, const std::vector<float>& lower,
                       const std::vector<float>& upper, const std::vector<float>& x0, float radius,
                       std::int32_t free_count) {
  const int p = m.p;
  BoundedRun run;
  std::vector<float> bounds(2 * p);
  for (int i = 0; i < p; ++i) {
    // The lower and upper bounds of variable i sit side by side, which is the 2 x p column-major
    // layout.
    bounds[2 * i] = lower[i];
    bounds[2 * i + 1] = upper[i];
  }
  // R and qtr are copied because lm_step_bounded rewrites them for the shrinking free set.
  run.r = m.r;
  run.qtr = m.qtr;
  run.pivots.resize(p);
  std::iota(run.pivots.begin(), run.pivots.end(), 1);
  std::vector<std::int32_t> pivot_moves(p), moved(p);
  // Scratch sized as lm_step_bounded's header asks: packed order p for l, p values for w and pg,
  // and p(p+5)/2 + 4 for lm_step's area.
  std::vector<float> l(p * (p + 1) / 2), pg(p), w(p), lm_work(p * (p + 5) / 2 + 4);
  run.pivoted_d.assign(p, 0.0f);
  run.step.assign(3 * p, 0.0f);
  run.x.assign(p, 0.0f);
  run.v = testing::step_defaults();
  at(std::span<float>(run.v), trust_radius) = radius;
  run.state = -1;
  std::int32_t previous_free = 0;
  lm_step_bounded(bounds, m.d, m.gradient(), 0, run.pivots, pivot_moves, moved, run.state, l, 98, p,
                  previous_free, free_count, run.qtr, run.r, run.step, run.pivoted_d, pg, run.v, w,
                  lm_work, run.x, x0);
  return run;
}

// The point inside the box (up to the nudge of held variables), the step x - x0,
// its predicted reduction and g'step against the model, and R, qtr reordered
// consistently: R'R and R'qtr are those of the original model permuted into the
// final pivot order.
void check_bounded(const LeastSquares& m, const std::vector<float>& lower,
                   const std::vector<float>& upper, const std::vector<float>& x0,
                   const BoundedRun& run) {
  const int p = m.p;
  std::vector<double> delta(p);
  for (int i = 0; i < p; ++i) {
    // Held variables may be nudged slightly past a bound, so the slack scales with |x0|, with a
    // floor of 5e-7.
    const double slack = 5e-7 * std::max(1.0f, std::fabs(x0[i]));
    EXPECT_GE(run.x[i], lower[i] - slack) << i;
    EXPECT_LE(run.x[i], upper[i] + slack) << i;
    // The first p entries of step hold the step itself.
    EXPECT_NEAR(run.x[i], double{x0[i]} + run.step[i], 1e-6);
    delta[i] = double{run.x[i]} - x0[i];
  }
  std::span<const float> v{run.v};
  const double reduction = m.reduction(delta);
  EXPECT_NEAR(at(v, predicted_reduction), reduction, 1e-4 * std::fabs(reduction) + 1e-6);
  const std::vector<float> g = m.gradient();
  double gts = 0.0;
  for (int i = 0; i < p; ++i) gts += g[i] * delta[i];
  // Unlike check_lm, g'step is compared as it is, without clipping at 0.
  EXPECT_NEAR(at(v, gradient_step_product), gts, 1e-4 * std::fabs(gts) + 1e-6);

  std::vector<std::int32_t> sorted = run.pivots;
  std::sort(sorted.begin(), sorted.end());
  // The final pivots must still be a permutation of 1..p.
  for (int i = 0; i < p; ++i) EXPECT_EQ(sorted[i], i + 1);
  // Treats the rewritten R and qtr as a model of their own, so that upper() can read them.
  const LeastSquares moved{p, run.r, run.qtr, m.d};
  for (int a = 1; a <= p; ++a) {
    // Position a of the new order holds variable va.
    const int va = run.pivots[a - 1];
    EXPECT_EQ(run.pivoted_d[a - 1], m.d[va - 1]);
    double rtq_new = 0.0, rtq_old = 0.0;
    for (int k = 1; k <= p; ++k) {
      rtq_new += moved.upper(k, a) * run.qtr[k - 1];
      rtq_old += m.upper(k, va) * m.qtr[k - 1];
    }
    // R'qtr in the new order must equal the original gradient entry of variable va.
    EXPECT_NEAR(rtq_new, rtq_old, 1e-5 * (std::fabs(rtq_old) + 1));
    for (int b = 1; b <= p; ++b) {
      const int vb = run.pivots[b - 1];
      double new_ab = 0.0, old_ab = 0.0;
      for (int k = 1; k <= p; ++k) {
        new_ab += moved.upper(k, a) * moved.upper(k, b);
        old_ab += m.upper(k, va) * m.upper(k, vb);
      }
      // The (a, b) entry of R'R in the new order must equal the original entry for va and vb, so
      // the reordering and updates must leave the normal equations unchanged.
      EXPECT_NEAR(new_ab, old_ab, 1e-5 * (std::fabs(old_ab) + 1));
    }
  }
}

TEST(LmStepBounded, InteriorStepIsTheLevenbergMarquardtStep) {
  // The box is wide enough that no bound is met, so the bounded routine must reproduce lm_step.
  const std::vector<float> lower(3, -100.0f), upper(3, 100.0f), x0{1, 2, 3};
  for (float radius : {100.0f, 0.3f}) {
    const BoundedRun run = run_bounded(kWellPosed, lower, upper, x0, radius, 3);
    check_bounded(kWellPosed, lower, upper, x0, run);
    const LmRun plain = run_lm(kWellPosed, radius);
    // EXPECT_FLOAT_EQ allows only a few units in the last place, so the steps must agree almost
    // bit for bit.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(run.step[i], plain.step[i]);
    EXPECT_EQ(at(std::span<const float>(run.v), stppar),
              at(std::span<const float>(plain.v), stppar));
  }
}

TEST(LmStepBounded, PathsStayInTheBoxAndMatchTheModel) {
  struct Case {
    const char* name;
    LeastSquares m;
    std::vector<float> lower, upper, x0;
    float radius;
  };
  const LeastSquares coupled{3, {1, 0.9f, 0.5f, 0.2f, -0.3f, 0.8f}, {-1, 0.5f, 0.3f}, {1, 2, 0.5f}};
  const Case cases[] = {
      {"Gauss-Newton, one bound", kWellPosed, {-5, -5, -5}, {5, 0.2f, 5}, {0, 0, 0}, 100.0f},
      {"Gauss-Newton, lower bound", kWellPosed, {-0.1f, -5, -5}, {5, 5, 5}, {0, 0, 0}, 100.0f},
      {"damped, one bound", kWellPosed, {-5, -5, -5}, {5, 0.05f, 5}, {0, 0, 0}, 0.5f},
      {"damped, coupled", coupled, {-5, -5, -5}, {0.2f, 5, 5}, {0, 0, 0}, 1.0f},
      {"damped, coupled, two bounds", coupled, {-5, -0.1f, -5}, {0.2f, 5, 0.1f}, {0, 0, 0}, 1.5f},
      {"damped, tight box", coupled, {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, {0, 0, 0}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check_bounded(c.m, c.lower, c.upper, c.x0,
                  run_bounded(c.m, c.lower, c.upper, c.x0, c.radius, 3));
  }
}

TEST(LmStepBounded, RadiusLeftOverGoesToAFreshStep) {
  // Boxes in which the path holds a variable well short of the radius and
  // lm_step is called again for the others, on the model at the point reached.
  struct Case {
    LeastSquares m;
    std::vector<float> lower, upper;
    float radius;
  };
  const Case cases[] = {
      {{3,
        {0.543492f, -0.170671f, 0.432186f, 1.23345f, 0.756722f, 0.417431f},
        {-0.2528f, 0.687574f, 0.33627f},
        {1, 1, 1}},
       {-0.0714175f, -0.130239f, -0.702256f},
       {0.370303f, 0.195588f, 0.398386f},
       0.229626f},
      {{2, {0.196843f, -0.454911f, 0.513411f}, {-0.322709f, 0.101665f}, {1, 1}},
       {-0.103808f, -0.115758f},
       {0.928807f, 0.357197f},
       0.331632f},
      {{3,
        {0.52362f, 1.84216f, 0.995431f, 0.436217f, 1.16464f, 0.477871f},
        {0.781821f, -0.502512f, 0.427006f},
        {1, 1, 1}},
       {-0.0699767f, -0.864632f, -0.133249f},
       {0.356677f, 0.933707f, 0.0810897f},
       0.159552f},
  };
  for (const Case& c : cases) {
    // Every box below contains 0, so x0 = 0 starts inside.
    const std::vector<float> x0(c.m.p, 0.0f);
    check_bounded(c.m, c.lower, c.upper, x0,
                  run_bounded(c.m, c.lower, c.upper, x0, c.radius, c.m.p));
  }
}

TEST(LmStepBounded, GeneratedProblemsAndBoxes) {
  // Random factors (some nearly singular), residuals, scales, boxes and radii from
  // a fixed generator.
  std::mt19937 gen(9);
  auto uniform = [&] { return static_cast<float>(gen() / 4294967296.0 * 2.0 - 1.0); };
  for (int trial = 0; trial < 500; ++trial) {
    // The order cycles through 1..5.
    const int p = 1 + trial % 5;
    LeastSquares m{p, std::vector<float>(p * (p + 1) / 2), std::vector<float>(p),
                   std::vector<float>(p)};
    for (int j = 1; j <= p; ++j) {
      for (int i = 1; i <= j; ++i) {
        m.r[packed_index(j, i) - 1] =
            i == j ? std::pow(10.0f, -2.0f * std::fabs(uniform())) : uniform();
      }
    }
    for (int i = 0; i < p; ++i) {
      m.qtr[i] = uniform();
      m.d[i] = std::exp(2.0f * uniform());
    }
    std::vector<float> lower(p), upper(p), x0(p);
    for (int i = 0; i < p; ++i) {
      lower[i] = -std::fabs(uniform());
      upper[i] = std::fabs(uniform());
      // x0 = lower + t (upper - lower) with t = (u + 1) / 2 in [0, 1), so x0 starts inside the
      // box.
      x0[i] = lower[i] + (uniform() + 1.0f) / 2.0f * (upper[i] - lower[i]);
    }
    // Radii range from 0.01 to 100.
    const float radius = std::pow(10.0f, 2.0f * uniform());
    SCOPED_TRACE(trial);
    check_bounded(m, lower, upper, x0, run_bounded(m, lower, upper, x0, radius, p));
    // Stops at the first failing trial so that one fault is not reported hundreds of times.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(LmStepBounded, GaussNewtonPathEndsAtTheConstrainedMinimum) {
  const std::vector<float> lower{-5, -5, -5}, upper{5, 0.2f, 5}, x0{0, 0, 0};
  // Radius 100 lets the path run to its Gauss-Newton end, which meets the 0.2 upper bound of x2.
  const BoundedRun run = run_bounded(kWellPosed, lower, upper, x0, 100.0f, 3);
  EXPECT_NEAR(run.x[1], 0.2, 1e-6);
  // With x2 held the model gradient vanishes in x1 and x3.
  std::vector<double> delta(run.x.begin(), run.x.end());
  // x0 = 0, so delta is x itself. x2 is set exactly to the bound to drop any nudge.
  delta[1] = 0.2;
  for (int j : {1, 3}) {
    double gj = 0.0;
    for (int i = 1; i <= j; ++i) {
      double ri = kWellPosed.qtr[i - 1];
      for (int k = i; k <= 3; ++k) ri += kWellPosed.upper(i, k) * delta[k - 1];
      // Accumulates (R'(qtr + R delta))_j, the model gradient with respect to variable j.
      gj += kWellPosed.upper(i, j) * ri;
    }
    EXPECT_NEAR(gj, 0.0, 1e-5) << j;
  }
}

TEST(LmStepBounded, NoFreeVariableGivesTheZeroStep) {
  const std::vector<float> lower(3, -1.0f), upper(3, 1.0f), x0{0.5f, 0, -0.5f};
  // With free_count = 0 nothing may move, and every step slot stays 0.
  const BoundedRun run = run_bounded(kWellPosed, lower, upper, x0, 1.0f, 0);
  EXPECT_EQ(run.x, x0);
  std::span<const float> v{run.v};
  for (std::int32_t slot : {scaled_step_length, newton_step_length, gradient_step_product,
                            newton_predicted_reduction, predicted_reduction}) {
    EXPECT_EQ(at(v, slot), 0.0f) << slot;
  }
}

TEST(LmStepBounded, VariablesHeldBeforeTheStepDoNotMove) {
  const std::vector<float> lower(3, -10.0f), upper(3, 10.0f), x0{0.5f, 0, -0.5f};
  // free_count = 2 frees only the first two variables, so the third must stay at x0 exactly.
  const BoundedRun run = run_bounded(kWellPosed, lower, upper, x0, 100.0f, 2);
  EXPECT_EQ(run.x[2], x0[2]);
  EXPECT_EQ(run.step[2], 0.0f);
}

}  // namespace
}  // namespace lsq_solver
