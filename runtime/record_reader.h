// Free-format records of a text unit, read line by line so that a message can name
// the lines a record took. A record goes on over lines for as long as it needs
// values, so one that is a value short takes its last value from the next line, and
// the record after it is read from a line further down: a message about that record
// then names where the one before it began.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "runtime/free_format_reader.h"
#include "runtime/units.h"

namespace runtime {

// The lines of the records read from one file: those of the last one, and those of
// the record read just before it when that one's values ran onto a later line than
// the one it began on. That record took the line where the last one stood, or the
// last one read its lines again (after a step back); no record before it is named.
struct RecordTrail {
  std::size_t first_line = 0;  // the first line that held anything of the last record; 0: none
  std::size_t last_line = 0;   // the last line it used
  std::size_t earlier_first = 0, earlier_last = 0;  // 0: the record before did not run on

  // A new record starts: the last one becomes the earlier one if it ran on, else
  // there is none.
  void start_record();
  // A line read whole (a title, a station line) is a record of one line.
  void line_read(std::size_t line);
  // After a line number in a message about the last record: ", in the record that
  // begins on line 6" when its values ran onto a later line, else nothing.
  std::string begins() const;
  // At the end of such a message, when the last record did not run on but the one
  // before it did: " (the record that begins on line 5 runs onto line 6)", else nothing.
  std::string earlier() const;
};

// One free-format record: starts on a new line, continues over lines as needed and
// skips the rest of the last line used; `trail` follows it. `end` when the file ends
// first; the targets filled before keep their values.
FreeFormatOutcome read_record(int unit, std::initializer_list<ReadTarget> targets,
                              RecordTrail& trail);

// The same as read_values without branches, a record that cannot be read ending the
// run at the run-time error box with read_values' message and the trail's words.
void read_record_values(int unit, std::initializer_list<ReadTarget> targets, RecordTrail& trail);

}  // namespace runtime
