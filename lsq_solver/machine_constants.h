// Machine constants of the solver, for IEEE 4-byte floats and 4-byte integers.
#pragma once

#include <cstdint>

#include "lsq_solver/error_support/machine_facts.h"

namespace lsq_solver {

// 1 smallest positive normal, 2 largest, 3 smallest and 4 largest relative spacing,
// 5 log10(2). An index outside 1..5 is a fatal error (raiseerr).
float realmach(const std::int32_t& i);

// 1..16: input, output, punch and error units; bits and characters per integer;
// integer base and digits; largest integer; float base; single and double mantissa
// digits, minimum and maximum exponents. An index outside 1..16 stops the process.
std::int32_t intmach(const std::int32_t& i);

// 1 eta, 2 sqrt(eta), 3 machep, 4 sqrt(machep), 5 sqrt(big), 6 big; any other: eta.
float solver_machine_constant(const std::int32_t& i);

// The largest finite 4-byte value, big.
inline float largest_value() { return solver_machine_constant(6); }

// Rounds a value evaluated in double to the 4-byte float it is stored as.
inline float narrow(double x) { return static_cast<float>(x); }

// 1 print unit, 2 error unit, 3 input unit.
std::int32_t unit_number_constant(const std::int32_t& i);

// Called by the fatal paths just before they stop; does nothing.
void fatal_path_hook();

// What the error layer needs of the machine, from the tables above.
MachineFacts machine_facts();

// Carries out the error layer's verdict: returns on resume, otherwise ends the process
// with a plain stop, after the fatal-path hook when the layer has dumped the stack.
void end_as(ErrorAction action);

namespace detail {
// The guard words beside the value tables; must read 987. Exposed so that tests can
// reach the fatal paths.
std::int32_t& realmach_guard_word();
std::int32_t& intmach_guard_word();
}  // namespace detail

}  // namespace lsq_solver
