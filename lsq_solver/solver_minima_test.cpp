// The solver finds the bounded minima of ordinary problems; each minimiser is checked
// against an independent computation in double precision.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "lsq_solver/slots.h"
#include "lsq_solver/solve_bounded_fit.h"

namespace lsq_solver {
namespace {

using std::int32_t;

using Residuals = void (*)(std::span<const float> x, std::span<float> r);
Residuals problem = nullptr;
int32_t evaluations = 0;

void residual_routine(const int32_t& n, const int32_t& p, std::span<float> x, int32_t& /*nf*/,
                      std::span<float> r, std::span<int32_t> /*ui*/, std::span<float> /*ur*/,
                      UserFunction /*uf*/) {
  ++evaluations;
  problem(x.first(p), r.first(n));
}

struct Outcome {
  std::vector<float> x;
  int32_t stop_code;
};

Outcome minimise(Residuals residuals, int32_t n, std::vector<float> x, std::vector<float> bounds) {
  problem = residuals;
  evaluations = 0;
  const int32_t p = int32_t(x.size());
  const int32_t liv = 82 + 4 * p;
  const int32_t lv = 105 + p * (n + 2 * p + 21) + 2 * n;
  std::vector<int32_t> iv(liv);
  std::vector<float> v(lv);
  std::array<int32_t, 5> ui{150, 0, 0, 0, 0};
  std::array<float, 2> ur{};
  // The programs run with these traps on; no valid fit may raise them.
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  solve_bounded_fit(n, p, x, bounds, residual_routine, iv, liv, lv, v, ui, ur, nullptr);
  fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  return {x, ui[2]};
}

bool converged(int32_t stop_code) { return stop_code >= 13 && stop_code <= 16; }

void rosenbrock(std::span<const float> x, std::span<float> r) {
  r[0] = float(10.0 * (double(x[1]) - double(x[0]) * x[0]));
  r[1] = float(1.0 - x[0]);
}

TEST(SolverMinima, RosenbrockFree) {
  const Outcome out = minimise(rosenbrock, 2, {-1.2f, 1.0f}, {-10, 10, -10, 10});
  EXPECT_TRUE(converged(out.stop_code)) << out.stop_code;
  EXPECT_NEAR(out.x[0], 1.0, 1e-4);
  EXPECT_NEAR(out.x[1], 1.0, 2e-4);
}

TEST(SolverMinima, RosenbrockWithX1AtMostHalfReachesTheBoundExactly) {
  // On x1 = 0.5 the first residual vanishes at x2 = x1^2, and df/dx1 < 0 there.
  const Outcome out = minimise(rosenbrock, 2, {-1.2f, 1.0f}, {-10, 0.5f, -10, 10});
  EXPECT_TRUE(converged(out.stop_code)) << out.stop_code;
  EXPECT_EQ(out.x[0], 0.5f);
  // f = 0.125 + 50 (x2 - 0.25)^2 in 4 bytes resolves x2 to about 2e-5.
  EXPECT_NEAR(out.x[1], 0.25, 1e-4);
}

// r = A x - b with 6 rows and 3 unknowns; the free minimiser has x3 > 1, so the bound
// x3 <= 1 is active.
constexpr double a[6][3] = {{1, 0, 1}, {1, 1, 0}, {0, 1, 2}, {2, 1, 1}, {1, -1, 1}, {0, 2, 1}};
constexpr double b[6] = {4, 1, 7, 6, 3, 5};

void linear(std::span<const float> x, std::span<float> r) {
  for (int i = 0; i < 6; ++i) {
    r[i] = float(a[i][0] * x[0] + a[i][1] * x[1] + a[i][2] * x[2] - b[i]);
  }
}

// Solves the normal equations over the variables in `free` with the others fixed.
std::array<double, 3> least_squares(std::array<double, 3> x, std::array<bool, 3> free) {
  double m[3][4] = {};
  for (int i = 0; i < 6; ++i) {
    double rhs = b[i];
    for (int k = 0; k < 3; ++k) {
      if (!free[k]) rhs -= a[i][k] * x[k];
    }
    for (int j = 0; j < 3; ++j) {
      if (!free[j]) continue;
      for (int k = 0; k < 3; ++k) {
        if (free[k]) m[j][k] += a[i][j] * a[i][k];
      }
      m[j][3] += a[i][j] * rhs;
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (!free[k]) m[k][k] = 1, m[k][3] = x[k];
  }
  for (int c = 0; c < 3; ++c) {  // Gauss-Jordan; the matrix is positive definite
    for (int row = 0; row < 3; ++row) {
      if (row == c) continue;
      const double f = m[row][c] / m[c][c];
      for (int k = c; k < 4; ++k) m[row][k] -= f * m[c][k];
    }
  }
  return {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
}

TEST(SolverMinima, LinearLeastSquaresWithAnActiveBound) {
  const auto unbounded = least_squares({0, 0, 0}, {true, true, true});
  ASSERT_GT(unbounded[2], 1.0);
  const auto expected = least_squares({0, 0, 1.0}, {true, true, false});
  // The bound is active: the gradient of f pushes x3 up against it.
  double g3 = 0;
  for (int i = 0; i < 6; ++i) {
    g3 += a[i][2] * (a[i][0] * expected[0] + a[i][1] * expected[1] + a[i][2] - b[i]);
  }
  ASSERT_LT(g3, 0.0);
  const Outcome out = minimise(linear, 6, {0, 0, 0}, {-10, 10, -10, 10, -10, 1});
  EXPECT_TRUE(converged(out.stop_code)) << out.stop_code;
  EXPECT_EQ(out.x[2], 1.0f);
  // A 4-byte f resolves the minimiser only to a few 1e-4.
  EXPECT_NEAR(out.x[0], expected[0], 5e-4);
  EXPECT_NEAR(out.x[1], expected[1], 5e-4);
}

// y = a e^(-b t) on t = 0..9 with a perturbation, so the residual is not zero.
constexpr double perturbation[10] = {0.02, -0.01,  0.015, -0.02, 0.01,
                                     0.0,  -0.015, 0.01,  0.005, -0.01};
double observed(int i) { return 2.0 * std::exp(-0.5 * i) + perturbation[i]; }

void exponential(std::span<const float> x, std::span<float> r) {
  for (int i = 0; i < 10; ++i)
    r[i] = float(double(x[0]) * std::exp(-double(x[1]) * i) - observed(i));
}

// Gauss-Newton in double from the noise-free parameters.
std::array<double, 2> exponential_minimiser() {
  double pa = 2.0, pb = 0.5;
  for (int iteration = 0; iteration < 50; ++iteration) {
    double jtj[2][2] = {}, jtr[2] = {};
    for (int i = 0; i < 10; ++i) {
      const double e = std::exp(-pb * i);
      const double r = pa * e - observed(i);
      const double j0 = e, j1 = -pa * i * e;
      jtj[0][0] += j0 * j0, jtj[0][1] += j0 * j1, jtj[1][1] += j1 * j1;
      jtr[0] += j0 * r, jtr[1] += j1 * r;
    }
    const double det = jtj[0][0] * jtj[1][1] - jtj[0][1] * jtj[0][1];
    pa -= (jtj[1][1] * jtr[0] - jtj[0][1] * jtr[1]) / det;
    pb -= (jtj[0][0] * jtr[1] - jtj[0][1] * jtr[0]) / det;
  }
  return {pa, pb};
}

TEST(SolverMinima, ExponentialFit) {
  const auto expected = exponential_minimiser();
  const Outcome out = minimise(exponential, 10, {1.0f, 0.1f}, {0.1f, 10, 0.01f, 5});
  EXPECT_TRUE(converged(out.stop_code)) << out.stop_code;
  EXPECT_NEAR(out.x[0], expected[0], 1e-4);
  EXPECT_NEAR(out.x[1], expected[1], 1e-4);
}

TEST(SolverMinima, ExponentialFitWithItsRateBounded) {
  // With b <= 0.4 the best a follows in closed form: a = sum(y e) / sum(e^2).
  double num = 0, den = 0;
  for (int i = 0; i < 10; ++i) {
    const double e = std::exp(-0.4 * i);
    num += observed(i) * e, den += e * e;
  }
  const Outcome out = minimise(exponential, 10, {1.0f, 0.1f}, {0.1f, 10, 0.01f, 0.4f});
  EXPECT_TRUE(converged(out.stop_code)) << out.stop_code;
  EXPECT_EQ(out.x[1], 0.4f);
  EXPECT_NEAR(out.x[0], num / den, 1e-4);
}

}  // namespace
}  // namespace lsq_solver

namespace lsq_solver {
namespace {

// The arrays of the running fit, so that the residual routine can look into them.
std::span<int32_t> running_iv;
std::span<float> running_v;
int32_t checked_points = 0;
int32_t augmented_points = 0;

// At every trial point the factor R, read in pivot order, and Q^T r still give the
// gradient: (R^T Q^T r)(i) = g(pivot(i)). A bounded step that reorders the pivots
// without reordering R breaks this, and so does a column move whose reflections miss
// the columns of R beyond the position it moves to.
void checking_residuals(const int32_t& n, const int32_t& p, std::span<float> x, int32_t& nf,
                        std::span<float> r, std::span<int32_t> ui, std::span<float> ur,
                        UserFunction uf) {
  residual_routine(n, p, x, nf, r, ui, ur, uf);
  auto I = [&](int32_t slot) { return running_iv[slot - 1]; };
  if (ui[0] != 1 || I(iv_slot::stage) != 0 || I(iv_slot::request_code) != 1) return;
  const std::span<const float> g = running_v.subspan(I(iv_slot::g_start) - 1, p);
  const std::span<const float> qtr = running_v.subspan(I(iv_slot::qtr_start) - 1, p);
  const std::span<const float> rf = running_v.subspan(I(iv_slot::r_factor_start) - 1);
  const std::span<const int32_t> pivots = running_iv.subspan(I(iv_slot::pivot_start) - 1, p);
  for (int32_t i = 1; i <= p; ++i) {
    double sum = 0;
    for (int32_t k = 1; k <= i; ++k) sum += double(rf[i * (i - 1) / 2 + k - 1]) * qtr[k - 1];
    const double expected = g[pivots[i - 1] - 1];
    EXPECT_NEAR(sum, expected, 1e-3 * (1 + std::fabs(expected))) << "position " << i;
  }
  ++checked_points;
  if (I(iv_slot::current_model) == 2) ++augmented_points;
}

Outcome checked_minimise(Residuals residuals, int32_t n, std::vector<float> x,
                         const std::vector<float>& bounds) {
  problem = residuals;
  checked_points = 0;
  augmented_points = 0;
  const int32_t p = int32_t(x.size());
  const int32_t liv = 82 + 4 * p;
  const int32_t lv = 105 + p * (n + 2 * p + 21) + 2 * n;
  std::vector<int32_t> iv(liv);
  std::vector<float> v(lv);
  running_iv = iv;
  running_v = v;
  std::array<int32_t, 5> ui{150, 0, 0, 0, 0};
  std::array<float, 2> ur{};
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  solve_bounded_fit(n, p, x, bounds, checking_residuals, iv, liv, lv, v, ui, ur, nullptr);
  fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  return {x, ui[2]};
}

TEST(SolverMinima, FactorFollowsThePivotOrderThroughBoundedSteps) {
  const Outcome out = checked_minimise(rosenbrock, 2, {-1.2f, 1.0f}, {-10, 0.5f, -10, 10});
  EXPECT_GT(checked_points, 5);
  EXPECT_EQ(out.x[0], 0.5f);
}

TEST(SolverMinima, FactorStaysConsistentWhenTwoVariablesAreHeld) {
  // On x1 = x2 = 2.5 the gradient pushes both against their lower bounds for every
  // x3 in [0, 1.5]; the minimiser there has x3 = 1.5. Holding the second of them
  // moves a column of R to a position before the first held one.
  const Outcome out =
      checked_minimise(linear, 6, {2.5f, 2.5f, 0.0f}, {2.5f, 10, 2.5f, 10, -10, 10});
  EXPECT_TRUE(converged(out.stop_code)) << out.stop_code;
  EXPECT_GT(checked_points, 0);
  EXPECT_EQ(out.x[0], 2.5f);
  EXPECT_EQ(out.x[1], 2.5f);
  EXPECT_NEAR(out.x[2], 1.5, 5e-4);  // as resolved by a 4-byte f
}

// Generated problems: r(i) = c(i) + sum over k of a(i,k) x(k) + b(i) sin(k x(k)),
// p from 3 to 5, in boxes that cut off most of the starting region, so that both
// models hold variables at bounds in their steps.
int32_t generated_p = 0;
std::array<double, 8 * 7> generated{};

void generated_residuals(std::span<const float> x, std::span<float> r) {
  const int32_t p = generated_p;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const double* row = &generated[i * (p + 2)];
    double sum = row[p + 1];
    for (int32_t k = 0; k < p; ++k) sum += row[k] * x[k] + row[p] * std::sin((k + 1.0) * x[k]);
    r[i] = float(sum);
  }
}

TEST(SolverMinima, FactorFollowsThePivotOrderOnGeneratedBoundedProblems) {
  std::uint64_t state = 7;
  auto uniform = [&] {  // in [-1, 1), the same on every platform
    state = state * 6364136223846793005u + 1442695040888963407u;
    return double(state >> 11) * 0x1.0p-52 - 1.0;
  };
  int32_t augmented = 0;
  for (int32_t problem_number = 0; problem_number < 200; ++problem_number) {
    generated_p = 3 + problem_number % 3;
    const int32_t p = generated_p, n = p + 3;
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t k = 0; k < p + 2; ++k) generated[i * (p + 2) + k] = uniform();
      generated[i * (p + 2) + p] *= 1.5;
      generated[i * (p + 2) + p + 1] *= 3;
    }
    std::vector<float> x(p), bounds(2 * p);
    for (int32_t k = 0; k < p; ++k) {
      x[k] = float(uniform());
      bounds[2 * k] = float(-0.3 + 0.2 * uniform());
      bounds[2 * k + 1] = float(0.3 + 0.2 * uniform());
    }
    checked_minimise(generated_residuals, n, x, bounds);
    augmented += augmented_points;
    if (HasFailure()) {
      ADD_FAILURE() << "problem " << problem_number;
      return;
    }
  }
  // The sweep reaches the augmented model's bounded path, not only Gauss-Newton steps.
  EXPECT_GT(augmented, 50);
}

// The solver and the run-time under it link no window library, so a fit runs where
// none is installed: none is loaded into the process that fits.
TEST(SolverMinima, AFitRunsWithNoWindowLibraryLoaded) {
  EXPECT_TRUE(converged(minimise(rosenbrock, 2, {-1.2f, 1.0f}, {-10, 10, -10, 10}).stop_code));
  std::ifstream maps("/proc/self/maps");
  ASSERT_TRUE(maps.is_open());
  for (std::string line; std::getline(maps, line);)
    for (const char* library : {"libX11", "libfltk", "libXft", "libxcb"})
      EXPECT_EQ(line.find(library), std::string::npos) << line;
}

}  // namespace
}  // namespace lsq_solver
