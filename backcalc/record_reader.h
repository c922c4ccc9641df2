// Free-format records of a text unit, read line by line so that an input-error
// message can name the line it is about (runtime::last_line_number).
#pragma once

#include <cstddef>
#include <initializer_list>

#include "runtime/free_format_reader.h"
#include "runtime/units.h"

namespace backcalc {

// One free-format record: starts on a new line, continues over lines as needed and
// skips the rest of the last line used. `end` when the file ends first; the targets
// filled before keep their values.
runtime::FreeFormatOutcome read_record(int unit,
                                       std::initializer_list<runtime::ReadTarget> targets);
// The same; `first_line` is the number of the first line that held anything of the
// record, 0 when the file ended before one did.
runtime::FreeFormatOutcome read_record(int unit, std::initializer_list<runtime::ReadTarget> targets,
                                       std::size_t& first_line);

}  // namespace backcalc
