// What the run-time's own parts share beyond the public interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/free_format_reader.h"

namespace runtime {

// The run-time error box for a free-format record of text unit `unit` that could not
// be read (`outcome`), which began on line `first_line`: the unit's file and the line
// it stopped at. A record reader that follows where records ran on adds `begins`
// after that line and `earlier` at the end.
[[noreturn]] void record_read_failed(int unit, const FreeFormatOutcome& outcome,
                                     std::size_t first_line, std::string_view begins = {},
                                     std::string_view earlier = {});

// What the exit hook does with a line that a write left open (a format that ended
// at a backslash), the rest of which the run would have written.
enum class OpenLines {
  // The run came to its end: the line is written as it stands, as close_unit does.
  complete,
  // The run was cut short (an interrupt, the run-time error box, a stop): the line
  // is dropped, so that no part of a line passes for a whole one; a file keeps its
  // complete lines, a window what it showed.
  drop,
};

// The exit hook's work: ends or drops every open line, flushes and closes every file
// unit (window units stay with their windows). Never raises the error box, so that
// one unit's failure cannot keep the others from closing: each unit that could not
// keep its lines comes back as one message. Safe to call more than once.
std::vector<std::string> flush_and_close_all_units(OpenLines open_lines);
// One line, after a blank of carriage control, into the error log that the program
// set, when that unit is connected; never raises the error box.
void write_error_log(std::string_view text);

// Where the open of `path` would create a file: a dangling symbolic link (or a chain
// of them) creates the file it points to.
std::string where_created(const std::string& path);

// Ends the run as an interrupt does, when one came while no thread of its own waits
// for interrupts (the signal handler only notes it); returns when none came. Called
// by the computation where it may stop: at the start of a statement, or from a write
// that the interrupt cut short, with no lock of a file held.
void end_if_interrupted();

// Ends the process with `code` after the exit hook and the exit mode.
[[noreturn]] void end_process(int code);

void set_command_line(int argc, char** argv);

}  // namespace runtime
