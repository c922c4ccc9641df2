#include "nonlinear_equations/solve_nonlinear_system.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nonlinear_equations {
namespace {

void linear(std::span<const float> x, std::span<float> f, const std::int32_t&) {
  f[0] = static_cast<float>(3.0 * x[0] - 6.0);
}

void no_root(std::span<const float> x, std::span<float> f, const std::int32_t&) {
  f[0] = static_cast<float>(static_cast<double>(x[0]) * x[0] + 1.0);
}

TEST(SolveNonlinearSystem, ReturnsTheRootAndItsResidualNorm) {
  const float guess[1] = {10.0f};
  float x[1] = {0.0f};
  float fnorm = -1.0f;
  solve_nonlinear_system(linear, 1e-4f, 1, 20, guess, x, fnorm);
  EXPECT_NEAR(x[0], 2.0f, 1e-5);
  EXPECT_NEAR(fnorm, 0.0f, 1e-5);
  EXPECT_EQ(guess[0], 10.0f);
}

// A residual that carries its own context: each solve closes over its own target and
// counts its own calls, so two of them cannot see each other's data.
TEST(SolveNonlinearSystem, TakesAResidualThatCarriesItsOwnContext) {
  struct Target {
    double root;
    int calls = 0;
  };
  for (Target target : {Target{2.5}, Target{-4.0}}) {
    const auto residual = [&target](std::span<const float> x, std::span<float> f,
                                    const std::int32_t& n) {
      ASSERT_EQ(n, 2);
      ++target.calls;
      f[0] = static_cast<float>(x[0] - target.root);
      f[1] = static_cast<float>(x[1] - 2.0 * x[0]);
    };
    const float guess[2] = {1.0f, 1.0f};
    float x[2] = {};
    float fnorm = -1.0f;
    solve_nonlinear_system(residual, 1e-5f, 2, 20, guess, x, fnorm);
    EXPECT_NEAR(x[0], target.root, 1e-5);
    EXPECT_NEAR(x[1], 2.0 * target.root, 1e-5);
    EXPECT_GT(target.calls, 2);       // the start point and a difference column at least
    EXPECT_LE(target.calls, 3 * 20);  // (N + 1) x ITMAX
  }
}

struct FailureCase {
  const char* name;
  SystemFunction fcn;
  float errrel;
  std::int32_t n, itmax;
  const char* message;  // a regular expression for the console line
};

TEST(SolveNonlinearSystemDeathTest, ReportsEachErrorAndEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const FailureCase cases[] = {
      {"n", linear, 1e-4f, 0, 10,
       "TERMINAL ERROR 1 from solve_nonlinear_system.  The argument N = 0.  The number of "
       "equations to be solved and the number of unknowns must be at least equal to 1."},
      {"errrel", linear, -0.01f, 1, 10,
       "TERMINAL ERROR 2 .*The argument ERRREL = -0.01.  The bound for the relative error "
       "should be at least equal to 0."},
      {"itmax", linear, 1e-4f, 1, 0,
       "TERMINAL ERROR 3 .*The argument ITMAX = 0.  The maximum number of iterations must be "
       "at least 1."},
      {"storage", linear, 1e-4f, 51, 10,
       "TERMINAL ERROR 4 .*The required storage cannot be allocated.  The workspace "
       "requirement is based on N = 51."},
      {"call limit", no_root, 1e-4f, 1, 2,
       "FATAL ERROR 1 .*The number of calls to the function has exceeded ITMAX\\*\\(N\\+1\\) = "
       "4.  The user may try a new initial guess."},
      {"no progress", no_root, 0.0f, 1, 1000, "FATAL ERROR [23] from solve_nonlinear_system."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    float guess[51] = {3.0f};
    float x[51] = {};
    float fnorm = 0.0f;
    EXPECT_EXIT(solve_nonlinear_system(c.fcn, c.errrel, c.n, c.itmax, guess, x, fnorm),
                testing::ExitedWithCode(1), c.message);
  }
}

// Without the stop the caller gets the very line the stop would write, and nothing
// else happens: the process goes on to say where the failure was.
TEST(SolveNonlinearSystem, TryHandsBackTheErrorLineInsteadOfStopping) {
  const float guess[1] = {3.0f};
  float x[1] = {};
  float fnorm = 0.0f;
  EXPECT_EQ(try_solve_nonlinear_system(no_root, 1e-4f, 1, 2, guess, x, fnorm),
            "*** FATAL ERROR 1 from solve_nonlinear_system.  The number of calls to the function "
            "has exceeded ITMAX*(N+1) = 4.  The user may try a new initial guess.");
  EXPECT_EQ(try_solve_nonlinear_system(linear, 1e-4f, 1, 0, guess, x, fnorm),
            "*** TERMINAL ERROR 3 from solve_nonlinear_system.  The argument ITMAX = 0.  The "
            "maximum number of iterations must be at least 1.");
  EXPECT_EQ(try_solve_nonlinear_system(linear, 1e-4f, 1, 20, guess, x, fnorm), "");
  EXPECT_NEAR(x[0], 2.0f, 1e-5);
}

}  // namespace
}  // namespace nonlinear_equations
