#include "backcalc/record_reader.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace backcalc {
namespace {

// Records of these files are short; a longer line is cut here.
constexpr std::size_t record_line_length = 4096;

}  // namespace

runtime::FreeFormatOutcome read_record(int unit,
                                       std::initializer_list<runtime::ReadTarget> targets) {
  std::string line;
  return runtime::read_free_format(targets, [unit, &line](std::string_view& text) {
    if (runtime::read_line(unit, line, record_line_length, {.on_end = true}) !=
        runtime::ReadResult::ok)
      return false;
    text = line;
    return true;
  });
}

}  // namespace backcalc
