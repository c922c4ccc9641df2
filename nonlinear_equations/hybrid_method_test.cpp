/*
 * Runs hybrid_solve on small systems whose roots are known and on ones that must fail. Each
 * residual bumps g_calls, so a test can check the solver's own count against the calls really
 * made. The cases cover convergence from several starts (including a singular Jacobian), the call
 * limit, a rootless equation, a Jacobian that is exactly zero, and a start that is already a root.
 */
#include "nonlinear_equations/hybrid_method.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nonlinear_equations {
namespace {

// Reset before each solve whose count is checked; tests that do not check it leave it running.
int g_calls = 0;

// Root (2, 1): 2*2 + 1 - 5 = 0 and 2 - 3*1 + 1 = 0.
void linear_2x2(std::span<const float> x, std::span<float> f, const std::int32_t&) {
  ++g_calls;
  f[0] = static_cast<float>(2.0 * x[0] + x[1] - 5.0);
  f[1] = static_cast<float>(x[0] - 3.0 * x[1] + 1.0);
}

// Root (1, 1) of Rosenbrock's equations 10 (x2 - x1^2) = 0, 1 - x1 = 0.
void rosenbrock(std::span<const float> x, std::span<float> f, const std::int32_t&) {
  ++g_calls;
  f[0] = static_cast<float>(10.0 * (x[1] - static_cast<double>(x[0]) * x[0]));
  f[1] = static_cast<float>(1.0 - x[0]);
}

// The shape of a stress-dependent layer's equation in log10 of its modulus:
// K1 theta^K2 - 10^X with theta falling as the modulus rises.
void modulus_like(std::span<const float> x, std::span<float> f, const std::int32_t&) {
  ++g_calls;
  // x[0] is the log10 of the modulus, so the unknown stays of order one while the modulus is in
  // the thousands.
  const double e = std::pow(10.0, static_cast<double>(x[0]));
  const double theta = 50.0 * std::pow(e / 20000.0, -0.2);
  f[0] = static_cast<float>(4000.0 * std::pow(theta, 0.5) - e);
}

// x^2 + 1 = 0 has no real root.
void no_root(std::span<const float> x, std::span<float> f, const std::int32_t&) {
  ++g_calls;
  f[0] = static_cast<float>(static_cast<double>(x[0]) * x[0] + 1.0);
}

// At the start (1, -1) the Jacobian [[1, 1], [2, 2]] is singular; the root is (1, 1).
void singular_at_start(std::span<const float> x, std::span<float> f, const std::int32_t&) {
  ++g_calls;
  f[0] = static_cast<float>(static_cast<double>(x[0]) + x[1] - 2.0);
  f[1] = static_cast<float>(static_cast<double>(x[0]) * x[0] - static_cast<double>(x[1]) * x[1]);
}

// Flat at the start x = 2: the difference Jacobian there is exactly zero.
void flat_cubic(std::span<const float> x, std::span<float> f, const std::int32_t&) {
  ++g_calls;
  const double d = x[0] - 2.0;
  f[0] = static_cast<float>(d * d * d - 0.5);
}

// Only the first n entries of start and root are used; the second slot is ignored when n is 1.
struct Case {
  const char* name;
  SystemFunction fcn;
  int n;
  float start[2];
  double root[2];
};

TEST(HybridMethod, FindsKnownRoots) {
  const double modulus_root = [] {
    // 4000 sqrt(50 (E/20000)^-0.2) = E  =>  E^1.1 = 4000 sqrt(50) 20000^0.1
    return std::log10(4000.0 * std::sqrt(50.0) * std::pow(20000.0, 0.1)) / 1.1;
  }();
  const Case cases[] = {
      {"linear", linear_2x2, 2, {0.0f, 0.0f}, {2.0, 1.0}},
      {"rosenbrock", rosenbrock, 2, {-1.2f, 1.0f}, {1.0, 1.0}},
      {"modulus", modulus_like, 1, {4.0f, 0.0f}, {modulus_root, 0.0}},
      {"singular start", singular_at_start, 2, {1.0f, -1.0f}, {1.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float x[2] = {c.start[0], c.start[1]};
    g_calls = 0;
    const HybridResult r = hybrid_solve(c.fcn, 1e-5, c.n, 1000, std::span<float>(x, c.n));
    EXPECT_EQ(r.status, HybridStatus::converged);
    EXPECT_EQ(r.calls, g_calls);
    // The tolerance grows with the root's size; a root of 1 allows 2e-4.
    for (int j = 0; j < c.n; ++j) EXPECT_NEAR(x[j], c.root[j], 1e-4 * (1.0 + std::fabs(c.root[j])));
  }
}

TEST(HybridMethod, StopsAtTheCallLimit) {
  float x[1] = {3.0f};
  g_calls = 0;
  // The initial call and each difference column count towards the limit of 6. The solver checks
  // the count before each Jacobian and each trial point, so the total can never pass 6.
  const HybridResult r = hybrid_solve(no_root, 1e-6, 1, 6, std::span<float>(x, 1));
  EXPECT_EQ(r.status, HybridStatus::call_limit);
  EXPECT_LE(g_calls, 6);
}

TEST(HybridMethod, ReportsNoProgressOrTinyRegionWithoutARoot) {
  float x[1] = {3.0f};
  // With errrel 0 the relative tests cannot end the run at a positive radius or step. A large
  // limit keeps call_limit out, so the run ends when the region reaches rounding level or progress
  // stalls. x still ends near 0, where (x^2 + 1)^2 is least.
  const HybridResult r = hybrid_solve(no_root, 0.0, 1, 100000, std::span<float>(x, 1));
  EXPECT_TRUE(r.status == HybridStatus::no_progress ||
              r.status == HybridStatus::tolerance_too_small);
  EXPECT_NEAR(x[0], 0.0, 0.1);  // it still ends at the least-squares point
}

TEST(HybridMethod, ZeroJacobianMakesNoProgress) {
  float x[1] = {2.0f};
  // At x = 2 the difference step is about 7e-4, and its cube is lost against -0.5 in a float, so J
  // is exactly 0 and every step is 0. Each pair of failed steps asks for a fresh, again zero,
  // Jacobian. These arrive on iterations 1, 3, 5, 7 and 9, so the fifth one stalls the run. By
  // then the radius has been halved from 200 to about 0.4, still far above rounding level.
  const HybridResult r = hybrid_solve(flat_cubic, 1e-5, 1, 1000, std::span<float>(x, 1));
  EXPECT_EQ(r.status, HybridStatus::no_progress);
}

TEST(HybridMethod, ExactStartNeedsOneCall) {
  float x[2] = {2.0f, 1.0f};
  g_calls = 0;
  // F is already 0 at the start, so the solver returns after one evaluation with its default
  // status, before any Jacobian.
  const HybridResult r = hybrid_solve(linear_2x2, 1e-5, 2, 100, std::span<float>(x, 2));
  EXPECT_EQ(r.status, HybridStatus::converged);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(r.fnorm, 0.0);
}

}  // namespace
}  // namespace nonlinear_equations
