#include "lsq_solver/newton_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "lsq_solver/slots.h"
#include "lsq_solver/step_test_support.h"
#include "lsq_solver/trust_region_step.h"

namespace lsq_solver {
namespace {

using namespace v_slot;
using testing::Dense;

constexpr double kMachep = 1.1920929e-7;

// A bounded quadratic model in scaled variables: scaled Hessian (packed) and
// scaled gradient, scale d, box and start point x0, all in variable order.
struct Model {
  int p;
  std::vector<float> hessian;
  std::vector<float> scaled_gradient;
  std::vector<float> d;
  std::vector<float> lower, upper;
  std::vector<float> x0;
  float radius;
};

struct Outcome {
  std::vector<float> x, step, v, pivoted_d, pivoted_scaled_gradient, hessian;
  std::vector<std::int32_t> pivots, moved_positions;
};

Outcome newton_step(const Model& m, std::int32_t free_count) {
  const int p = m.p;
  Outcome o;
  std::vector<float> bounds(2 * p);
  for (int i = 0; i < p; ++i) {
    bounds[2 * i] = m.lower[i];
    bounds[2 * i + 1] = m.upper[i];
  }
  std::vector<float> g(p);
  for (int i = 0; i < p; ++i) g[i] = m.scaled_gradient[i] * m.d[i];
  o.hessian = m.hessian;
  o.pivots.resize(p);
  std::iota(o.pivots.begin(), o.pivots.end(), 1);
  std::vector<std::int32_t> pivot_moves(p);
  o.moved_positions.resize(p);
  std::int32_t state = -1, previous_free = 0;
  std::vector<float> l(p * (p + 1) / 2), w(4 * p + 7);
  o.step.assign(2 * p, 0.0f);
  o.pivoted_d.assign(p, 0.0f);
  o.pivoted_scaled_gradient.assign(p, 0.0f);
  o.v = testing::step_defaults();
  at(std::span<float>(o.v), trust_radius) = m.radius;
  o.x.assign(p, 0.0f);
  newton_step_bounded(bounds, m.d, o.hessian, g, o.pivots, pivot_moves, o.moved_positions, state, l,
                      98, p, previous_free, free_count, o.step, o.pivoted_d,
                      o.pivoted_scaled_gradient, o.v, w, o.x, m.x0);
  return o;
}

// Every point inside the box (held variables may be carried past their bound by
// the nudge of relative size 2 machep), the pivot list a permutation, the step
// x - x0, and the predicted reduction equal to the model's reduction for the step.
void check_path(const Model& m, const Outcome& o) {
  const int p = m.p;
  std::vector<std::int32_t> sorted = o.pivots;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int32_t> identity(p);
  std::iota(identity.begin(), identity.end(), 1);
  EXPECT_EQ(sorted, identity);
  std::vector<double> delta(p);
  for (int i = 0; i < p; ++i) {
    const double slack = 4 * kMachep * std::max(1.0f, std::fabs(m.x0[i]));
    EXPECT_GE(o.x[i], m.lower[i] - slack) << i;
    EXPECT_LE(o.x[i], m.upper[i] + slack) << i;
    EXPECT_NEAR(o.x[i], double{m.x0[i]} + o.step[i], 1e-6);
    delta[i] = double{m.d[i]} * (double{o.x[i]} - m.x0[i]);
  }
  const Dense h = testing::unpack_symmetric(m.hessian, p);
  // The scaled Hessian comes back in the final pivot order, all of it.
  const Dense permuted = testing::unpack_symmetric(o.hessian, p);
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < p; ++j) {
      EXPECT_EQ(permuted[i][j], h[o.pivots[i] - 1][o.pivots[j] - 1]) << i << "," << j;
    }
  }
  std::vector<double> g(m.scaled_gradient.begin(), m.scaled_gradient.end());
  const double reduction = testing::model_reduction(h, g, delta);
  std::span<const float> v{o.v};
  EXPECT_NEAR(at(v, predicted_reduction), reduction, 1e-4 * std::fabs(reduction) + 1e-6);
  double gtd = 0.0;
  for (int i = 0; i < p; ++i) gtd += g[i] * delta[i];
  EXPECT_NEAR(at(v, gradient_step_product), gtd, 1e-4 * std::fabs(gtd) + 1e-6);
}

TEST(NewtonStepBounded, InteriorStepIsTheTrustRegionStep) {
  const Model m{2, {4, 1, 3}, {1, 2}, {2, 0.5f}, {-10, -10}, {10, 10}, {1, 2}, 0.1f};
  const Outcome o = newton_step(m, 2);
  check_path(m, o);
  std::vector<float> h = m.hessian, l(3), w(15), step(2);
  std::vector<float> v = testing::step_defaults();
  at(std::span<float>(v), trust_radius) = m.radius;
  std::int32_t trials = -1;
  trust_region_step(m.d, m.scaled_gradient, h, trials, l, 2, step, v, w);
  for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(o.step[i], step[i]);
  std::span<const float> ov{o.v};
  EXPECT_EQ(at(ov, scaled_step_length), at(std::span<const float>(v), scaled_step_length));
  EXPECT_EQ(at(ov, stppar), at(std::span<const float>(v), stppar));
}

TEST(NewtonStepBounded, SecondLegStartsWhereTheFirstEnded) {
  // The Newton step (2/3, 2/3) meets x1 <= 0.2 at t = 0.3; with x1 held, the model
  // wants x2 = 0.9, beyond its bound 0.8, which the path must notice from the point
  // (0.2, 0.2) it has reached, not from x0.
  const Model m{2, {1, 0.5f, 1}, {-1, -1}, {1, 1}, {-1, -1}, {0.2f, 0.8f}, {0, 0}, 10.0f};
  const Outcome o = newton_step(m, 2);
  check_path(m, o);
  EXPECT_NEAR(o.x[0], 0.2, 1e-6);
  EXPECT_NEAR(o.x[1], 0.8, 1e-6);
}

TEST(NewtonStepBounded, HeldVariablesFinishOnTheirBoundsAndTheRestAtTheConstrainedMinimum) {
  struct Case {
    const char* name;
    Model m;
  };
  const Case cases[] = {
      {"upper bound, scaled",
       {3,
        {2, 0.5f, 3, 0.2f, -0.4f, 1.5f},
        {-4, -1, 0.5f},
        {2, 1, 0.5f},
        {-5, -5, -5},
        {0.3f, 5, 5},
        {0, 1, -1},
        50.0f}},
      {"lower bound",
       {3,
        {2, 0.5f, 3, 0.2f, -0.4f, 1.5f},
        {4, 1, 0.5f},
        {1, 1, 1},
        {-0.5f, -5, -5},
        {5, 5, 5},
        {0, 0, 0},
        50.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = newton_step(c.m, 3);
    check_path(c.m, o);
    const int p = c.m.p;
    std::span<const float> v{o.v};
    EXPECT_EQ(at(v, stppar), 0.0f);  // the radius does not bind
    // The model gradient vanishes in the variables left free.
    const Dense h = testing::unpack_symmetric(c.m.hessian, p);
    std::vector<bool> held(p, false);
    for (int i = 0; i < p; ++i) {
      const double slack = 4 * kMachep * std::max(1.0f, std::fabs(c.m.x0[i]));
      held[i] =
          std::fabs(o.x[i] - c.m.lower[i]) <= slack || std::fabs(o.x[i] - c.m.upper[i]) <= slack;
    }
    EXPECT_TRUE(std::count(held.begin(), held.end(), true) > 0);
    for (int i = 0; i < p; ++i) {
      if (held[i]) continue;
      double gi = c.m.scaled_gradient[i];
      for (int j = 0; j < p; ++j) gi += h[i][j] * c.m.d[j] * (double{o.x[j]} - c.m.x0[j]);
      EXPECT_NEAR(gi, 0.0, 1e-5) << i;
    }
  }
}

// Paths that hold variables where the variable found last leaves the box, and
// paths whose radius binds.
TEST(NewtonStepBounded, PathsStayInTheBoxAndMatchTheModel) {
  const Model models[] = {
      {3,
       {2, 0.5f, 3, 0.2f, -0.4f, 1.5f},
       {-4, 3, -2},
       {1, 1, 1},
       {-0.5f, -0.5f, -5},
       {0.5f, 5, 0.5f},
       {0, 0, 0},
       50.0f},
      {3,
       {2, 0.5f, 3, 0.2f, -0.4f, 1.5f},
       {-4, 3, -2},
       {0.5f, 2, 1},
       {-0.5f, -0.5f, -5},
       {0.5f, 5, 0.5f},
       {0.1f, 0.2f, 0.3f},
       0.8f},
      {3,
       {1, 2, -1, 0.5f, 0.3f, -2},
       {1, -1, 0.5f},
       {1, 3, 0.5f},
       {-0.2f, -1, -1},
       {1, 0.1f, 1},
       {0, 0, 0},
       1.5f},
      {2, {-1, 0.2f, -0.5f}, {0.3f, -0.2f}, {1, 1}, {-0.4f, -0.4f}, {0.4f, 0.4f}, {0, 0}, 2.0f},
      // Hard cases: the trust-region step is completed along an eigenvector.
      {2, {-1, 0, 2}, {1e-3f, 1}, {1, 1}, {-5, -5}, {5, 5}, {0, 0}, 1.0f},
      {2, {-1, 0, 2}, {1e-3f, 1}, {1, 1}, {-5, -0.3f}, {5, 5}, {0, 0}, 1.0f},
      {3,
       {-2, 0, 1, 0, 0, 3},
       {2e-3f, 0.5f, 1},
       {2, 1, 0.5f},
       {-5, -5, -5},
       {5, 5, 5},
       {0, 0, 0},
       1.5f},
  };
  for (const Model& m : models) check_path(m, newton_step(m, m.p));
}

TEST(NewtonStepBounded, GeneratedModelsAndBoxes) {
  // Random scaled Hessians (often indefinite), gradients, scales, boxes and radii
  // from a fixed generator; among them paths with several passes and moves.
  std::mt19937 gen(9);
  auto uniform = [&] { return static_cast<float>(gen() / 4294967296.0 * 2.0 - 1.0); };
  for (int trial = 0; trial < 2000; ++trial) {
    const int p = 1 + trial % 5;
    Model m{p,
            std::vector<float>(p * (p + 1) / 2),
            std::vector<float>(p),
            std::vector<float>(p),
            std::vector<float>(p),
            std::vector<float>(p),
            std::vector<float>(p),
            0.0f};
    for (int k = 0; k < p * (p + 1) / 2; ++k) uniform();  // a factor, unused here
    for (int i = 0; i < p; ++i) {
      uniform();  // a residual, unused here
      m.d[i] = std::exp(2.0f * uniform());
    }
    for (float& e : m.hessian) e = 3.0f * uniform();
    for (float& e : m.scaled_gradient) e = uniform();
    for (int i = 0; i < p; ++i) {
      m.lower[i] = -std::fabs(uniform());
      m.upper[i] = std::fabs(uniform());
      m.x0[i] = m.lower[i] + (uniform() + 1.0f) / 2.0f * (m.upper[i] - m.lower[i]);
    }
    m.radius = std::pow(10.0f, 2.0f * uniform());
    SCOPED_TRACE(trial);
    check_path(m, newton_step(m, p));
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(NewtonStepBounded, HeldVariableIsNudgedPastItsBound) {
  const Model m{2, {1, 0, 1}, {4, -0.1f}, {1, 1}, {-0.5f, -5}, {5, 5}, {3, 0}, 50.0f};
  const Outcome o = newton_step(m, 2);
  check_path(m, o);
  // Held at the lower bound: carried just below it, by 2 machep max(|x|, |x0|) = 6 machep.
  EXPECT_LE(o.x[0], -0.5f);
  EXPECT_NEAR(o.x[0], -0.5 - 6 * kMachep, 2e-7);
  for (std::int32_t j : o.pivots) EXPECT_GT(j, 0);
}

TEST(NewtonStepBounded, RadiusLeftOverGoesToAFreshStep) {
  // The shifted step meets x1 <= 0.3 early; the remaining radius is used by a new
  // trust-region step for x2 alone.
  // (Held at 0.3, the shifted step of x2 alone would reach only 0.67.)
  const Model m{2, {1, 0.9f, -2}, {-1, 0.5f}, {1, 1}, {-5, -5}, {0.3f, 5}, {0, 0}, 1.0f};
  const Outcome o = newton_step(m, 2);
  check_path(m, o);
  EXPECT_NEAR(o.x[0], 0.3, 1e-6);
  const double length = std::hypot(double{o.x[0]}, double{o.x[1]});
  EXPECT_GT(length, 0.68);
  EXPECT_LE(length, 1.1 * m.radius * (1 + 1e-6));
  EXPECT_NEAR(at(std::span<const float>(o.v), scaled_step_length), length, 1e-6);
}

TEST(NewtonStepBounded, NoFreeVariableGivesTheZeroStep) {
  const Model m{2, {1, 0, 1}, {2, -1}, {1, 1}, {-1, -1}, {1, 1}, {0.5f, -0.5f}, 1.0f};
  const Outcome o = newton_step(m, 0);
  std::span<const float> v{o.v};
  EXPECT_EQ(o.x, m.x0);
  for (std::int32_t slot : {scaled_step_length, newton_step_length, gradient_step_product,
                            newton_predicted_reduction, predicted_reduction}) {
    EXPECT_EQ(at(v, slot), 0.0f) << slot;
  }
}

TEST(BoundedNewtonPath, HoldsTheVariableFoundLastInPivotOrder) {
  // The step (1, 1, 1) leaves the box in x1 first (ratio 0.3) and in x2 (0.5): the
  // ratio is 0.3, but x2, found last, is held; x1 is held on the next leg and x3
  // goes on to the full step.
  const int p = 3;
  std::vector<float> bounds{-1, 0.3f, -1, 0.5f, -1, 10}, d{1, 1, 1};
  std::vector<float> scaled_step(p), l{1, 0, 1, 0, 0, 1}, step{1, 1, 1};
  std::vector<float> pivoted_d{1, 1, 1}, pg{-1, -1, -1}, w(p), x(p), x0(p, 0.0f);
  std::vector<std::int32_t> pivots{1, 2, 3}, pivot_moves(p), moved(p);
  std::vector<float> v = testing::step_defaults();
  std::span<float> vs{v};
  at(vs, trust_radius) = 10.0f;
  at(vs, gradient_step_product) = -3.0f;
  std::int32_t state = -1, moves = 0, free_count = p;
  bounded_newton_path(bounds, d, scaled_step, pivots, pivot_moves, moved, state, l, 98, moves, p,
                      free_count, step, pivoted_d, pg, v, w, x, x0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(free_count, 1);
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(moved, (std::vector<std::int32_t>{1, 1, 2}));
  EXPECT_EQ(pivots, (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_EQ(pivot_moves, (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_NEAR(x[0], 0.3, 1e-6);
  EXPECT_NEAR(x[1], 0.3, 1e-6);  // held where the first leg left it, inside its bound
  EXPECT_NEAR(x[2], 1.0, 1e-6);
  // Model reduction of the path for H = I, g = (-1, -1, -1).
  const double reduction = 0.3 + 0.3 + 1.0 - 0.5 * (0.09 + 0.09 + 1.0);
  EXPECT_NEAR(at(vs, predicted_reduction), reduction, 1e-6);
  EXPECT_NEAR(at(vs, scaled_step_length), std::sqrt(0.09 + 0.09 + 1.0), 1e-6);
}

}  // namespace
}  // namespace lsq_solver
