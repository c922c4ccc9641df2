/*
 * Validates the arguments, turns the iteration limit into a call limit, copies the guess into x,
 * runs hybrid_solve and maps its status to an error line. solve_nonlinear_system hands a non-empty
 * line to runtime::stop_failure, while try_solve_nonlinear_system returns it. The arguments are
 * checked in a fixed order (N, ERRREL, ITMAX, storage), and the first one that fails is the one
 * reported.
 */
#include "nonlinear_equations/solve_nonlinear_system.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "nonlinear_equations/hybrid_method.h"
#include "runtime/process.h"

namespace nonlinear_equations {
namespace {

constexpr const char* routine_name = "solve_nonlinear_system";

// Prints up to seven significant digits with trailing zeros dropped, so -0.01f prints as "-0.01".
std::string real_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7g", value);
  return buffer;
}

// The line naming severity, code, routine and text.
std::string error_line(const char* severity, int code, const std::string& text) {
  // For example, ("FATAL", 1, text) gives "*** FATAL ERROR 1 from solve_nonlinear_system.  "
  // followed by text, with two spaces after the period.
  return std::string("*** ") + severity + " ERROR " + std::to_string(code) + " from " +
         routine_name + ".  " + text;
}

}  // namespace

void solve_nonlinear_system(SystemFunction fcn, const float& errrel, const std::int32_t& n,
                            const std::int32_t& itmax, std::span<const float> xguess,
                            std::span<float> x, float& fnorm) {
  const std::string error = try_solve_nonlinear_system(fcn, errrel, n, itmax, xguess, x, fnorm);
  // An empty line means x holds the solution, so the run goes on.
  if (!error.empty()) runtime::stop_failure(error);
}

std::string try_solve_nonlinear_system(SystemFunction fcn, const float& errrel,
                                       const std::int32_t& n, const std::int32_t& itmax,
                                       std::span<const float> xguess, std::span<float> x,
                                       float& fnorm) {
  if (n < 1) {
    return error_line("TERMINAL", 1,
                      "The argument N = " + std::to_string(n) +
                          ".  The number of equations to be solved and the number of unknowns "
                          "must be at least equal to 1.");
  }
  if (errrel < 0.0f) {
    return error_line("TERMINAL", 2,
                      "The argument ERRREL = " + real_text(errrel) +
                          ".  The bound for the relative error should be at least equal to 0.");
  }
  if (itmax < 1) {
    return error_line("TERMINAL", 3,
                      "The argument ITMAX = " + std::to_string(itmax) +
                          ".  The maximum number of iterations must be at least 1.");
  }
  // The work arrays hold max_equations entries, so N = 51 is refused here and never reaches
  // hybrid_solve.
  if (n > max_equations) {
    return error_line("TERMINAL", 4,
                      "The required storage cannot be allocated.  The workspace requirement is "
                      "based on N = " +
                          std::to_string(n) + ".");
  }
  // Each iteration may need n difference columns and one trial point, hence n + 1 calls. The
  // product is formed in 64 bits so that a large ITMAX cannot overflow. For example, N = 1 and
  // ITMAX = 2 give 4.
  const std::int64_t limit = static_cast<std::int64_t>(n + 1) * itmax;
  const auto max_calls = static_cast<std::int32_t>(
      std::min<std::int64_t>(limit, std::numeric_limits<std::int32_t>::max()));

  // Only the first n entries are copied; xguess is left unchanged, and x must have room for n
  // values.
  std::copy(xguess.begin(), xguess.begin() + n, x.begin());
  const HybridResult result = hybrid_solve(fcn, errrel, n, max_calls, x);
  // The double norm can exceed the float range, so it is clamped to the largest float to keep
  // fnorm finite.
  fnorm = static_cast<float>(std::min<double>(result.fnorm, std::numeric_limits<float>::max()));

  switch (result.status) {
    case HybridStatus::converged:
      break;
    case HybridStatus::call_limit:
      // The message reports the unclamped product, even though hybrid_solve ran with the clamped
      // limit.
      return error_line("FATAL", 1,
                        "The number of calls to the function has exceeded ITMAX*(N+1) = " +
                            std::to_string(limit) + ".  The user may try a new initial guess.");
    case HybridStatus::tolerance_too_small:
      return error_line("FATAL", 2,
                        "The bound for the relative error, ERRREL = " + real_text(errrel) +
                            ", is too small.  No further improvement in the approximate "
                            "solution is possible.  The user should increase ERRREL.");
    case HybridStatus::no_progress:
      return error_line("FATAL", 3,
                        "The iteration has not made good progress.  The user may try a new "
                        "initial guess.");
  }
  return {};
}

}  // namespace nonlinear_equations
