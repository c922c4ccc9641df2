// What the run-time's own parts share beyond the public interface.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The exit hook's work: ends every open line, flushes and closes every file unit
// (window units stay with their windows). Never raises the error box, so that one
// unit's failure cannot keep the others from closing: each unit that could not
// keep its lines comes back as one message. Safe to call more than once.
std::vector<std::string> flush_and_close_all_units();
// Takes the unit table for the rest of the process, so that no input or output
// statement of the computation runs after it; false when the table stays locked
// longer than `wait`.
bool hold_units_for_exit(std::chrono::milliseconds wait);
// One line, after a blank of carriage control, into the error log that the program
// set, when that unit is connected; never raises the error box.
void write_error_log(std::string_view text);

// Ends the process with `code` after the exit hook and the exit mode.
[[noreturn]] void end_process(int code);

void set_command_line(int argc, char** argv);

}  // namespace runtime
