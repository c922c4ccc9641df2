// The solver's interrupt test and its per-iteration and final report. Both are silent
// in this system: solve_bounded_fit sets the print unit to 0.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// Never asks for an interrupt; the argument is ignored.
bool userstop(std::int32_t& ignored);

// The per-iteration line and the final report on iv(print_unit), by iv(1); returns at
// once, changing nothing, when the print unit is 0.
void iteration_summary(std::span<const float> d, std::span<const float> g,
                       std::span<std::int32_t> iv, const std::int32_t& liv, const std::int32_t& lv,
                       const std::int32_t& p, std::span<float> v, std::span<const float> x);

}  // namespace lsq_solver
