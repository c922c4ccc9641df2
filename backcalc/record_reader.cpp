/*
 * Both overloads hand runtime::read_free_format a supplier that reads the unit one line at a time.
 * The supplier records the number of the first line with any non-blank character, so error
 * messages can name where a record starts. The two-argument form only discards that number.
 */
#include "backcalc/record_reader.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/text_input.h"

namespace backcalc {
namespace {

// Every line of a text file: the open refuses a file with a longer one.
constexpr std::size_t record_line_length = runtime::longest_line;

}  // namespace

runtime::FreeFormatOutcome read_record(int unit,
                                       std::initializer_list<runtime::ReadTarget> targets) {
  std::size_t first_line = 0;
  return read_record(unit, targets, first_line);
}

runtime::FreeFormatOutcome read_record(int unit, std::initializer_list<runtime::ReadTarget> targets,
                                       std::size_t& first_line) {
  std::string line;
  // Cleared so that a record ending before any non-blank line reports 0, not the caller's old
  // value.
  first_line = 0;
  return runtime::read_free_format(targets, [unit, &line, &first_line](std::string_view& text) {
    // A read that is not ok, such as at the end of the file, makes the supplier return false, and
    // the record ends there.
    if (runtime::read_line(unit, line, record_line_length, {.on_end = true}) !=
        runtime::ReadResult::ok)
      return false;
    // Lines of only blanks, tabs or carriage returns before a record do not count as its first
    // line.
    if (first_line == 0 && line.find_first_not_of(" \t\r") != std::string::npos)
      first_line = runtime::last_line_number(unit);
    text = line;
    return true;
  });
}

}  // namespace backcalc
