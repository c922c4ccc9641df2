// Free-format records of a text unit, read line by line so that an input-error
// message can name the line it is about.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "runtime/free_format_reader.h"
#include "runtime/unit_io.h"

namespace backcalc {

struct RecordReader {
  int unit = 0;
  int line_number = 0;  // number of the last line taken (1-based), 0 before the first
  std::string line{};   // the last line taken
  bool repeat_line = false;
};

// One free-format record: starts on a new line, continues over lines as needed and
// skips the rest of the last line used. `end` when the file ends first; the targets
// filled before keep their values.
runtime::FreeFormatOutcome read_record(RecordReader& reader,
                                       std::initializer_list<runtime::ReadTarget> targets);

// The next record starts again on the last line taken (a step back by one line).
void back_one_line(RecordReader& reader);

// The next whole line, blank-padded or cut to `length`; false at the end of the file.
bool read_whole_line(RecordReader& reader, std::string& text, std::size_t length);

}  // namespace backcalc
