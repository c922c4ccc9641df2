// What the solver's error layer needs of the machine: the unit it writes to and the
// sizes from which the stack dump's field widths follow. The solver's machine
// constants fill it from their tables (lsq_solver/machine_constants.h).
#pragma once

#include <cstdint>

namespace lsq_solver {

struct MachineFacts {
  std::int32_t error_unit;               // intmach(4)
  std::int32_t characters_per_integer;   // intmach(6): a message is kept one character a word
  std::int32_t integer_digits;           // intmach(8), base-2 digits of an integer
  std::int32_t real_mantissa_digits;     // intmach(11)
  std::int32_t real_largest_exponent;    // intmach(13)
  std::int32_t double_mantissa_digits;   // intmach(14)
  std::int32_t double_largest_exponent;  // intmach(16)
  float log10_2;                         // realmach(5)
};

// What the caller of the error layer is to do next: go on, or end the process (after
// the fatal-path hook when the layer has dumped the storage stack).
enum class ErrorAction { resume, stop, stop_after_dump };

}  // namespace lsq_solver
