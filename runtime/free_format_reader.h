// The free-format record reader behind read_values and read_internal.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/units.h"

namespace runtime {

// Gives the next line of the source; false when there is none.
using NextLine = std::function<bool(std::string_view& line)>;

struct FreeFormatOutcome {
  ReadResult result = ReadResult::ok;
  std::string message;  // what went wrong, without the place (the caller knows it)
};

// Fills `targets` from the lines that `next_line` gives, starting with a fresh line
// and leaving the rest of the last line used unread. Values are separated by blanks,
// TABs, commas or line ends; two commas in a row leave a target unchanged (a null
// value), and r*v stands for r copies of v. The targets filled before an error or
// the end keep their new values.
FreeFormatOutcome read_free_format(std::initializer_list<ReadTarget> targets,
                                   const NextLine& next_line);

// One value's text as the target's type takes it; false with a message when it
// does not fit.
bool parse_integer(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value,
                   std::string& message);
bool parse_real(std::string_view text, bool four_byte, double& value, std::string& message);

}  // namespace runtime
