// Test probe: runs one scenario, named by argument 1, as a program would, so the
// tests can watch its exit code, streams and files. Argument 2, when given, names
// the file that a scenario writes to or reads from.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/process.h"
#include "runtime/units.h"
#include "window_shell/frame.h"
#include "window_shell/window_shell.h"

namespace {

volatile double zero = 0.0;
volatile double huge_value = 1e300;

// A window line (standard output when headless) that tells the test to go on.
void say_ready() {
  runtime::open_window_unit(11, "Text Output", false);
  runtime::write_line(11, "(1x,a)", "ready");
}

void write_report_line() {
  runtime::open_file_unit(7, runtime::command_line_argument(2), runtime::FileStatus::unknown);
  runtime::write_line(7, "(a,i3)", "written before", 1);
  runtime::write_line(7, "(a,\\)", "open at the end");
}

void scenario() {
  const std::string name = runtime::command_line_argument(1);
  if (name == "normal") {
    window_shell::set_exit_mode(2);
    write_report_line();
    return;
  }
  if (name == "normal_mode1") {
    write_report_line();
    return;
  }
  if (name == "status1") {
    window_shell::set_exit_mode(2);
    runtime::set_exit_status(1);
    return;
  }
  window_shell::set_exit_mode(2);
  if (name == "window_then_report") {
    // Many window lines into a pipe whose reader is gone, then the report.
    runtime::open_window_unit(11, "Text Output", false);
    for (int i = 0; i < 20000; ++i) runtime::write_line(11, "(10x,a,i6)", "line", i);
    runtime::open_file_unit(7, runtime::command_line_argument(2), runtime::FileStatus::unknown);
    runtime::write_line(7, "(a)", "after the window");
    return;
  }
  if (name == "window") {
    runtime::open_window_unit(11, "Text Output", false);
    runtime::write_line(11, "(10x,a)", "Starting Drop No 1");
    runtime::write_line(11, "(20x,a,f5.3)", "Fatigue Damage on New A.C: ", 0.25);
    runtime::write_free_format(11);
    runtime::write_line(runtime::console_unit, "(' error ',I4,' in ')", 3);
    return;
  }
  if (name == "busy_writing") {
    // The computation writes without a pause while the interrupt arrives.
    runtime::open_file_unit(7, runtime::command_line_argument(2), runtime::FileStatus::unknown);
    for (int i = 1;; ++i) {
      runtime::write_line(7, "(a,i9)", "line", i);
      if (i == 100) say_ready();
      if (i % 1000 == 0) runtime::rewind_unit(7);  // the file stays small however long
    }
  }
  if (name == "blocked_write") {
    // Unit 8's file (argument 3) is a terminal whose reader never reads: a write to it
    // blocks once the terminal's buffer is full, with the units locked, while unit 7
    // holds whole lines and one left open.
    runtime::open_file_unit(7, runtime::command_line_argument(2), runtime::FileStatus::unknown);
    runtime::open_file_unit(8, runtime::command_line_argument(3), runtime::FileStatus::unknown);
    runtime::write_line(7, "(a)", "header");
    say_ready();
    for (int i = 1;; ++i) {
      runtime::write_line(7, "(a,i5)", "line", i);
      runtime::write_line(7, "(a,\\)", "open");
      runtime::write_line(8, "(a,i5,60x)", "fill", i);
      runtime::write_line(7, "(a)", " end");
    }
  }
  if (name == "name_replaced") {
    // Between the check of unit 7's file (argument 2) and its open, the file is moved
    // aside (to argument 3) and a FIFO takes its name, as a script that moves reports
    // aside might do: the run writes the file it checked and holds.
    const std::string report = runtime::command_line_argument(2);
    const std::string aside = runtime::command_line_argument(3);
    runtime::check_output_file(7, report);
    if (std::rename(report.c_str(), aside.c_str()) != 0 || mkfifo(report.c_str(), 0600) != 0)
      return;
    runtime::open_file_unit(7, report, runtime::FileStatus::unknown);
    runtime::write_line(7, "(a)", "header");
    say_ready();
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (name == "write_argument_3") {
    runtime::open_file_unit(7, runtime::command_line_argument(3), runtime::FileStatus::unknown);
    runtime::write_line(7, "(a)", "written");
    return;
  }
  if (name == "first_line_cut") {
    // Unit 7's file holds an earlier report, on a disk where the cut of it for the
    // run's first line waits.
    runtime::open_file_unit(7, runtime::command_line_argument(2), runtime::FileStatus::unknown);
    say_ready();
    runtime::write_line(7, "(a)", "first line");
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (name == "full_disk") {
    // Unit 8 on a device that takes no byte: the run ends at its first failed
    // write, and the report on unit 7 keeps every line written before.
    runtime::open_file_unit(7, runtime::command_line_argument(2), runtime::FileStatus::unknown);
    runtime::open_file_unit(8, "/dev/full", runtime::FileStatus::unknown);
    for (int i = 1; i <= 2000; ++i) {
      runtime::write_line(7, "(a,i5)", "line", i);
      runtime::write_line(8, "(a,i5)", "line", i);
    }
    return;
  }
  if (name == "two_over_limit") {
    // Under a file-size limit of 1000 bytes: unit 8 (argument 3) holds lines past the
    // limit, not yet handed over, when unit 7 meets it.
    runtime::open_file_unit(8, runtime::command_line_argument(3), runtime::FileStatus::unknown);
    for (int i = 1; i <= 150; ++i) runtime::write_line(8, "(a,i5)", "line", i);
    runtime::open_file_unit(7, runtime::command_line_argument(2), runtime::FileStatus::unknown);
    for (int i = 1; i <= 2000; ++i) runtime::write_line(7, "(a,i5)", "line", i);
    return;
  }
  if (name == "hung_disk" || name == "hung_disk_without_interrupt_thread" ||
      name == "hung_disk_with_a_frame") {
    // Unit 8 (argument 3) on a disk that hangs and unit 9 (argument 4) on a healthy one
    // hold lines that no write is handing over, while unit 7, on the disk that hangs,
    // is written until a write of it waits there.
    runtime::open_file_unit(8, runtime::command_line_argument(3), runtime::FileStatus::unknown);
    runtime::open_file_unit(9, runtime::command_line_argument(4), runtime::FileStatus::unknown);
    for (int i = 1; i <= 3; ++i) {
      runtime::write_line(8, "(a,i2)", "waiting", i);
      runtime::write_line(9, "(a,i2)", "healthy", i);
    }
    runtime::open_file_unit(7, runtime::command_line_argument(2), runtime::FileStatus::unknown);
    runtime::write_line(7, "(a)", "header");
    say_ready();
    for (int i = 1;; ++i) runtime::write_line(7, "(a,i5)", "line", i);
  }
  if (name == "size_limit") {
    // Unit 7 meets the file size limit in the middle of a buffer while unit 8 holds a
    // whole line and an open one (argument 3 names unit 8's file).
    runtime::open_file_unit(8, runtime::command_line_argument(3), runtime::FileStatus::unknown);
    runtime::write_line(8, "(a)", "whole");
    runtime::write_line(8, "(a,\\)", "open");
    runtime::open_file_unit(7, runtime::command_line_argument(2), runtime::FileStatus::unknown);
    for (int i = 1; i <= 2000; ++i) runtime::write_line(7, "(a,i5)", "line", i);
    return;
  }
  write_report_line();
  if (name == "stop") runtime::stop_request();
  if (name == "stop_text") runtime::stop_request("Window Not Open");
  if (name == "stop_number") runtime::stop_request(778);
  if (name == "failure") runtime::stop_failure("Window Not Open");
  if (name == "missing_file")
    runtime::open_file_unit(2, "no such file.dat", runtime::FileStatus::old);
  if (name == "divide") huge_value = 1.0 / zero;
  if (name == "overflow") huge_value = huge_value * huge_value;
  if (name == "invalid") huge_value = std::sqrt(-1.0 - zero);
  if (name == "underflow") {
    huge_value = 1e-300;
    huge_value = huge_value * huge_value;  // silent
    return;
  }
  if (name == "chooser") runtime::open_file_unit(11, "", runtime::FileStatus::old, true);
  if (name == "bad_integer") {
    runtime::open_file_unit(1, runtime::command_line_argument(3), runtime::FileStatus::old);
    int value = 0;
    runtime::read_values(1, {&value});
    runtime::read_values(1, {&value});
  }
  if (name == "exception") throw std::runtime_error("probe");
  if (name == "wait_for_signal") {
    say_ready();
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A frame that the test closes by sending SIGUSR1: the headless form, but for a window
// loop that waits for that signal (blocked in every thread, from before the first
// one starts). The computation runs until the run is ended from outside.
sigset_t frame_closing;

bool wait_for_the_frame_to_close() {
  int signal_number = 0;
  while (sigwait(&frame_closing, &signal_number) != 0) {
  }
  return true;
}

bool open_closable_frame(std::string_view) {
  static window_shell::Form closable = window_shell::headless_form;
  closable.run_window_loop = wait_for_the_frame_to_close;
  window_shell::set_form(closable);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "no_argument") == 0) {
    // The command file's name is missing: the file chooser asks for it.
    return runtime::run_program(
        "probe",
        [] {
          runtime::open_file_unit(11, runtime::command_line_argument(3), runtime::FileStatus::old,
                                  true);
        },
        1, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "hung_disk_without_interrupt_thread") == 0)
    runtime::take_interrupts_without_a_thread_for_testing();
  if (argc > 1 && std::strcmp(argv[1], "hung_disk_with_a_frame") == 0) {
    sigemptyset(&frame_closing);
    sigaddset(&frame_closing, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &frame_closing, nullptr);
    window_shell::set_graphical_start(open_closable_frame);
  }
  return runtime::run_program("probe", scenario, argc, argv);
}
