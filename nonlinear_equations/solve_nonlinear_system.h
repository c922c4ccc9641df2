// Powell's hybrid method for a square system of nonlinear equations F(X) = 0 in
// 4-byte floats, with a forward-difference Jacobian. On a TERMINAL or FATAL error
// it writes one line naming severity, code, routine and text to the console unit
// and issues a stop for a failure (exit code 1).
#pragma once

#include <cstdint>
#include <span>

namespace nonlinear_equations {

// FCN(X, F, N): fills F(1..N) at X(1..N). Where F cannot be evaluated at a trial
// point (a value would leave the 4-byte range), FCN fills it with the largest float:
// the step then fails and the method retreats.
using SystemFunction = void (*)(std::span<const float> x, std::span<float> f,
                                const std::int32_t& n);

// Starts at xguess; at most (N + 1) x itmax calls of fcn; returns x when the
// relative error between two successive iterates is at most errrel; fnorm is then
// the Euclidean norm of F(x).
void solve_nonlinear_system(SystemFunction fcn, const float& errrel, const std::int32_t& n,
                            const std::int32_t& itmax, std::span<const float> xguess,
                            std::span<float> x, float& fnorm);

}  // namespace nonlinear_equations
