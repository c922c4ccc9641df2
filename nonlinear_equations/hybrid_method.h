// Powell's hybrid method: dogleg steps inside a trust region on a forward-difference
// Jacobian that rank-one (Broyden) updates keep current between re-evaluations.
// No printing and no stops: the outcome is a status that the caller reports.
#pragma once

#include <cstdint>
#include <span>

#include "nonlinear_equations/solve_nonlinear_system.h"

namespace nonlinear_equations {

// Fixed capacity of the work arrays; a larger system has no room.
inline constexpr std::int32_t max_equations = 50;

enum class HybridStatus {
  converged,            // relative change between iterates within the bound
  call_limit,           // the function-call limit was reached first
  tolerance_too_small,  // the trust region shrank to rounding level
  no_progress,          // repeated Jacobians or iterations brought no real reduction
};

struct HybridResult {
  HybridStatus status = HybridStatus::converged;
  std::int32_t calls = 0;  // calls of fcn made
  double fnorm = 0.0;      // Euclidean norm of F at the returned x
};

// Solves F(x) = 0 from the start values in x (n <= max_equations), making at most
// max_calls calls of fcn. x holds the best point found on return.
HybridResult hybrid_solve(SystemFunction fcn, double errrel, std::int32_t n, std::int32_t max_calls,
                          std::span<float> x);

}  // namespace nonlinear_equations
