// The solver's front end: the only caller of the residual routine. It evaluates the
// residuals wherever the iteration asks for a new point and forms the Jacobian by
// forward differences that stay inside the bounds.
#pragma once

#include <cstdint>
#include <span>

#include "lsq_solver/solve_bounded_fit.h"

namespace lsq_solver {

// The arguments of solve_bounded_fit, in the same order. Enters with iv(1) = 12 (a
// fit), 13 (sizing only) or a code of a fit already laid out; returns with the final
// code in iv(1), or at once when the residual routine has set ui(3) above 0.
void bounded_fit_front_end(const std::int32_t& n, const std::int32_t& p, std::span<float> x,
                           std::span<const float> bounds, ResidualRoutine calcr,
                           std::span<std::int32_t> iv, const std::int32_t& liv,
                           const std::int32_t& lv, std::span<float> v, std::span<std::int32_t> ui,
                           std::span<float> ur, UserFunction uf);

}  // namespace lsq_solver
