#include "backcalc/record_reader.h"

#include <string_view>

namespace backcalc {
namespace {

// Records of these files are short; a longer line is cut here.
constexpr std::size_t record_line_length = 4096;

bool take_line(RecordReader& reader) {
  if (reader.repeat_line) {
    reader.repeat_line = false;
    return true;
  }
  if (runtime::read_line(reader.unit, reader.line, record_line_length, {.on_end = true}) !=
      runtime::ReadResult::ok)
    return false;
  ++reader.line_number;
  return true;
}

}  // namespace

runtime::FreeFormatOutcome read_record(RecordReader& reader,
                                       std::initializer_list<runtime::ReadTarget> targets) {
  return runtime::read_free_format(targets, [&reader](std::string_view& text) {
    if (!take_line(reader)) return false;
    text = reader.line;
    return true;
  });
}

void back_one_line(RecordReader& reader) { reader.repeat_line = reader.line_number > 0; }

bool read_whole_line(RecordReader& reader, std::string& text, std::size_t length) {
  if (!take_line(reader)) return false;
  text = reader.line.substr(0, length);
  text.resize(length, ' ');
  return true;
}

}  // namespace backcalc
