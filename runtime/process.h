// The process of a program: its start-up with the window shell and the computation
// thread, the command line and the clock, and its ends (stops, the run-time error box,
// the exit status).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

// Sets up the unit I/O run-time, enters the window shell (frame window with exit
// mode 1) and runs `main_routine` on the computation thread at below-normal
// priority with the floating-point traps on (invalid, divide by zero, overflow end
// the run through the run-time error box). When the main routine returns, every
// open unit is flushed and closed, the status bar shows "Finished" (or the run's
// error), and the exit mode the main routine chose applies. Returns the process exit
// code.
int run_program(std::string_view program_name, void (*main_routine)(), int argc, char** argv);

// Command-line argument n (1 = the command file's name); empty when absent.
std::string command_line_argument(int n);

struct ClockTime {
  std::int16_t hour, minute, second, hundredths;
};
ClockTime clock_time();

// Stop requests end the process after the exit hook has flushed and closed every unit.
[[noreturn]] void stop_request();                       // "Stop - Program terminated.", exit 0
[[noreturn]] void stop_request(std::string_view text);  // the text; exit 0
// "Return code N"; exit N. The shell sees N modulo 256: 777 arrives as 9, 778 as 10.
[[noreturn]] void stop_request(int number);
// A stop for a failure: the text on standard error after the program's name (and in
// the status bar of the frame), exit code 1.
[[noreturn]] void stop_failure(std::string_view text);
// One line on standard error, the program's name before the text, for a failure that
// the program reports on its own and ends normally after; the frame's status bar
// keeps it too.
void report_failure(std::string_view text);

// The exit code a normal end of the main routine gives (0 by default; 1 after an
// input error that the program checked itself).
void set_exit_status(int code);
int exit_status();

// The run-time error box: shows the message and ends the process with exit code 1.
[[noreturn]] void run_time_error_box(std::string_view message);

// Test hook, before run_program: interrupts are taken as when no thread of their own
// can be had, by a handler that notes them for the computation.
void take_interrupts_without_a_thread_for_testing();

}  // namespace runtime
