/*
 * Serves machine constants for 4-byte floats and integers from two fixed tables, each followed by
 * a guard word. realmach and intmach index their tables from 1 and end the process on a bad index
 * or a changed guard. solver_machine_constant caches three realmach values on first use and
 * derives its square roots from them. machine_facts and end_as connect these tables to the error
 * layer: machine_facts gathers what raiseerr needs, and end_as carries out its verdict.
 */
#include "lsq_solver/machine_constants.h"

#include <array>
#include <cmath>
#include <limits>

#include "lsq_solver/error_support/error_messages.h"
#include "runtime/process.h"
#include "runtime/units.h"

namespace lsq_solver {
namespace {

constexpr std::int32_t guard_value = 987;

struct RealTable {
  std::array<float, 5> values{std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                              5.9604645e-8f, std::numeric_limits<float>::epsilon(), 0.30103f};
  // realmach stops with code 778, and intmach with 777, unless the guard still equals guard_value.
  std::int32_t guard = guard_value;
};

struct IntegerTable {
  std::array<std::int32_t, 16> values{
      5, 6,  7,    6,   32, 4,     2,   31, std::numeric_limits<std::int32_t>::max(),
      2, 24, -125, 128, 53, -1021, 1024};
  std::int32_t guard = guard_value;
};

RealTable real_table;
IntegerTable integer_table;

struct SolverConstants {
  float big = 0.0f;
  float eta = 0.0f;
  float machep = 0.0f;
};
SolverConstants solver_constants;

}  // namespace

namespace detail {
std::int32_t& realmach_guard_word() { return real_table.guard; }
std::int32_t& intmach_guard_word() { return integer_table.guard; }
}  // namespace detail

void fatal_path_hook() {}

float realmach(const std::int32_t& i) {
  if (real_table.guard != guard_value) runtime::stop_request(778);
  if (i < 1 || i > 5) {
    // The error is reported through raiseerr with the machine facts. If end_as lets execution
    // resume, 0 is returned.
    end_as(raiseerr(machine_facts(), "realmach - i out of bounds", 26, 1, 2));
    return 0.0f;
  }
  return real_table.values[static_cast<std::size_t>(i - 1)];
}

std::int32_t intmach(const std::int32_t& i) {
  if (integer_table.guard != guard_value) runtime::stop_request(777);
  if (i < 1 || i > 16) {
    // The message goes to the error unit, the fourth table entry, before the hook runs and the
    // process stops.
    runtime::write_line(integer_table.values[3], "('1error    1 in intmach - i out of bounds')");
    fatal_path_hook();
    runtime::stop_request();
  }
  // Characters per integer: messages are kept one character per word.
  if (i == 6) return 1;
  return integer_table.values[static_cast<std::size_t>(i - 1)];
}

float solver_machine_constant(const std::int32_t& i) {
  // The cache counts as empty while big is not positive. The first call fills all three fields,
  // and because realmach(2) is positive, later calls skip this.
  if (!(solver_constants.big > 0.0f)) {
    solver_constants.big = realmach(2);
    solver_constants.eta = realmach(1);
    solver_constants.machep = realmach(4);
  }
  const double eta = solver_constants.eta;
  const double big = solver_constants.big;
  switch (i) {
    // The square roots are taken in scaled forms so that no intermediate leaves the
    // 4-byte range.
    case 2:
      // With eta = 2^-126 this is sqrt(2^-118) / 16 = 2^-59 / 2^4 = 2^-63, which is sqrt(eta).
      return static_cast<float>(std::sqrt(256.0 * eta) / 16.0);
    case 3:
      return solver_constants.machep;
    case 4:
      return static_cast<float>(std::sqrt(static_cast<double>(solver_constants.machep)));
    case 5:
      // Equals sqrt(big), about 1.8446743e19 for big = 3.4028235e38.
      return static_cast<float>(std::sqrt(big / 256.0) * 16.0);
    case 6:
      return solver_constants.big;
    default:
      return solver_constants.eta;
  }
}

MachineFacts machine_facts() {
  // Gathers the error unit, characters per integer (1 through intmach's override), integer digits,
  // single mantissa digits, the single maximum exponent, double mantissa digits, the double
  // maximum exponent and log10(2).
  return {intmach(4),  intmach(6),  intmach(8),  intmach(11),
          intmach(13), intmach(14), intmach(16), realmach(5)};
}

void end_as(ErrorAction action) {
  if (action == ErrorAction::resume) return;
  if (action == ErrorAction::stop_after_dump) fatal_path_hook();
  runtime::stop_request();
}

std::int32_t unit_number_constant(const std::int32_t& i) {
  // Index 1 maps to intmach(2), 2 to intmach(4) and 3 to intmach(1).
  static constexpr std::array<std::int32_t, 3> entries{2, 4, 1};
  // An index outside the table meets intmach's own out-of-bounds stop.
  const std::int32_t entry = (i >= 1 && i <= 3) ? entries[static_cast<std::size_t>(i - 1)] : 0;
  return intmach(entry);
}

}  // namespace lsq_solver
