// What the run-time's own parts share beyond the public interface.
#pragma once

#include <chrono>
#include <string_view>

namespace runtime {

// The exit hook's work: ends every open line, flushes and closes every file unit
// (window units stay with their windows). Safe to call more than once.
void flush_and_close_all_units();
// The same, unless the units stay locked longer than `wait`; false then.
bool flush_and_close_units_within(std::chrono::milliseconds wait);

// Ends the process with `code` after the exit hook and the exit mode.
[[noreturn]] void end_process(int code);

void set_command_line(int argc, char** argv);

}  // namespace runtime
