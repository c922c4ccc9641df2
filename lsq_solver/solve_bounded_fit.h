// Bounded nonlinear least squares: minimises half the sum of squares of n residuals
// over p variables held within simple bounds, with a forward-difference Jacobian and
// a trust-region iteration that switches between a Gauss-Newton and an augmented
// model. All arrays belong to the caller; spans are 0-based views of the 1-based
// arrays (iv[0] is iv(1)).
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

using UserFunction = void (*)();

// Fills r(1..n) at x(1..p). nf comes in as the evaluation number; 0 or less on
// return means the residuals cannot be computed at x. Setting ui(3) above 0 during
// a new-point evaluation (ui(1) = 1) ends the fit at once.
using ResidualRoutine = void (*)(const std::int32_t& n, const std::int32_t& p, std::span<float> x,
                                 std::int32_t& nf, std::span<float> r, std::span<std::int32_t> ui,
                                 std::span<float> ur, UserFunction uf);

// ui(1) on entry: the iteration limit. On return ui(2) holds the iteration count of
// the last new-point evaluation and ui(3) the stop code (the residual routine's own
// value, or the return code iv(1) plus 10). bounds(1,k), bounds(2,k) column-major.
// Every call is a fresh start.
void solve_bounded_fit(const std::int32_t& n, const std::int32_t& p, std::span<float> x,
                       std::span<const float> bounds, ResidualRoutine calcr,
                       std::span<std::int32_t> iv, const std::int32_t& liv, const std::int32_t& lv,
                       std::span<float> v, std::span<std::int32_t> ui, std::span<float> ur,
                       UserFunction uf);

}  // namespace lsq_solver
