// Ways out of a run, the command line, the clock, and the start-up of a program.
#include "runtime/process.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "runtime/created_outputs.h"
#include "runtime/text_bytes.h"
#include "runtime/text_output.h"
#include "runtime/units_internal.h"
#include "window_shell/window_shell.h"

namespace runtime {
namespace {

constexpr int trapped_exceptions = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
// Room for deep recursion and large local arrays of the computation.
constexpr std::size_t computation_stack_bytes = std::size_t{64} << 20;

std::atomic<int> normal_exit_code{0};
std::atomic<bool> ending{false};
std::vector<std::string> arguments;

struct Computation {
  void (*main_routine)();
};

void on_floating_point_trap(int, siginfo_t* info, void*) {
  // The traps stay off from here on: the exit path formats numbers.
  fedisableexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  const char* what = "floating-point exception";
  switch (info->si_code) {
    case FPE_FLTINV:
      what = "floating-point invalid operation";
      break;
    case FPE_FLTDIV:
      what = "floating-point division by zero";
      break;
    case FPE_FLTOVF:
      what = "floating-point overflow";
      break;
    case FPE_INTDIV:
      what = "integer division by zero";
      break;
    case FPE_INTOVF:
      what = "integer overflow";
      break;
    default:
      break;
  }
  run_time_error_box(std::string(what) + " in the computation");
}

// An interrupt from outside (Ctrl-C, a kill from a script) still keeps what the run
// has written. Every thread blocks these signals; one thread of their own waits for
// them, so the ending runs as ordinary code, never inside a handler.
constexpr std::array<int, 3> interrupt_signals = {SIGINT, SIGTERM, SIGHUP};
sigset_t awaited_interrupts;

// Without that thread a handler only notes the first interrupt, and the computation
// ends the run at its next statement, or at once from a write the signal cut short.
bool thread_for_interrupts = true;
bool interrupts_noted_by_handler = false;
std::atomic<int> noted_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only store the signal");

// Once the run is ended from outside the computation (an interrupt, the frame closed
// mid-run) the computation says nothing more: it stops where it is, before it can
// write a line or a message, while the thread that ends the run saves the files.
void stop_here_if_ended_from_outside() {
  if (outputs_ended()) wait_for_the_end();
}

// Saves every complete line of every file, whatever the computation is doing (a write
// of its own may be stuck, with the units locked), and ends the process with `code`,
// `told` on standard error when given, and nothing else. A line a window or the
// console holds half-written stays unshown. A later interrupt finds this thread deaf
// to it, and a second way out waits for this one: only the way out that ends the run
// says why, so that the exit code and standard error agree.
[[noreturn]] void end_from_outside(int code, std::string_view told = {}) {
  pthread_sigmask(SIG_BLOCK, &awaited_interrupts, nullptr);
  end_all_output();
  if (!told.empty()) window_shell::write_failure_line(told);
  save_outputs_for_exit();
  // After the save, which has seen every line the computation gave: a run ended
  // before its first line leaves no file of its own behind.
  remove_unwritten_outputs();
  _exit(code);
}

void* wait_for_interrupt(void*) {
  int signal_number = 0;
  while (sigwait(&awaited_interrupts, &signal_number) != 0) {
  }
  end_from_outside(128 + signal_number);
}

// Async-signal-safe: it takes no lock and allocates nothing, so it cannot hang
// whatever the thread it interrupts holds.
void on_interrupt(int signal_number) {
  int none = 0;
  noted_interrupt.compare_exchange_strong(none, signal_number);
}

// The interrupts that the process was not started to ignore (nohup, a script's
// trap): those stay ignored.
void choose_interrupts() {
  sigemptyset(&awaited_interrupts);
  for (int signal_number : interrupt_signals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) sigaddset(&awaited_interrupts, signal_number);
  }
}

void start_interrupt_thread() {
  choose_interrupts();
  // Blocked before any other thread starts, so every thread inherits the mask.
  pthread_sigmask(SIG_BLOCK, &awaited_interrupts, nullptr);
  pthread_t thread;
  if (thread_for_interrupts && pthread_create(&thread, nullptr, wait_for_interrupt, nullptr) == 0) {
    pthread_detach(thread);
    return;
  }
  // No thread to be had: a handler on the computation thread, which alone takes the
  // signals (it unblocks them), so that one cutting a write short finds the write.
  // Without SA_RESTART a write that waits on its device returns.
  interrupts_noted_by_handler = true;
  for (int signal_number : interrupt_signals) {
    if (sigismember(&awaited_interrupts, signal_number) == 0) continue;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void install_trap_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_floating_point_trap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

// Reached only by an exit from outside the run's own ways out: the run is cut short.
void exit_hook() {
  if (!ending.exchange(true)) flush_and_close_all_units(OpenLines::drop);
}

// Whether the run has told a failure on standard error: one failure, one line, so the
// files that fail after it as the run ends (on the same full disk, say) add none.
std::atomic<bool> failure_told{false};

void* run_computation(void* argument) {
  const auto* computation = static_cast<const Computation*>(argument);
  // Below-normal priority, so the window side stays responsive.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
  if (interrupts_noted_by_handler) pthread_sigmask(SIG_UNBLOCK, &awaited_interrupts, nullptr);
  feenableexcept(trapped_exceptions);
  try {
    computation->main_routine();
  } catch (const std::exception& e) {
    run_time_error_box(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    run_time_error_box("unexpected failure");
  }
  fedisableexcept(FE_ALL_EXCEPT);
  stop_here_if_ended_from_outside();
  std::vector<std::string> failures = flush_and_close_all_units(OpenLines::complete);
  // A report that could not be saved in full: the run did not end normally.
  if (!failures.empty()) run_time_error_box(failures.front());
  window_shell::show_run_end(exit_status());
  window_shell::computation_ended();
  return nullptr;
}

}  // namespace

void end_if_interrupted() {
  if (const int signal_number = noted_interrupt.load(); signal_number != 0)
    end_from_outside(128 + signal_number);
}

void take_interrupts_without_a_thread_for_testing() { thread_for_interrupts = false; }

void set_command_line(int argc, char** argv) { arguments.assign(argv, argv + argc); }

std::string command_line_argument(int n) {
  if (n < 1 || static_cast<std::size_t>(n) >= arguments.size()) return {};
  return arguments[n];
}

ClockTime clock_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return {static_cast<std::int16_t>(local.tm_hour), static_cast<std::int16_t>(local.tm_min),
          static_cast<std::int16_t>(local.tm_sec),
          static_cast<std::int16_t>(now.tv_nsec / 10000000)};
}

void set_exit_status(int code) { normal_exit_code = code; }
int exit_status() { return normal_exit_code; }

void end_process(int code) {
  stop_here_if_ended_from_outside();
  if (ending.exchange(true)) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  fedisableexcept(FE_ALL_EXCEPT);
  // Every way here (a stop, the run-time error box, a failed write among its causes,
  // a cancelled file chooser) ends the run wherever it stands: a line it left open is
  // no line it meant to end there.
  const std::vector<std::string> failures = flush_and_close_all_units(OpenLines::drop);
  // A stop that said nothing of a failure tells the first file that could not keep
  // its lines.
  if (!failures.empty() && !failure_told.exchange(true))
    window_shell::write_failure_line("run-time error: " + shown_text(failures.front()));
  window_shell::apply_exit_mode(code);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);  // the shell sees the code modulo 256
}

void stop_request() {
  stop_here_if_ended_from_outside();
  window_shell::write_console_line("Stop - Program terminated.");
  end_process(0);
}

void stop_request(std::string_view text) {
  stop_here_if_ended_from_outside();
  window_shell::write_console_line(text);
  end_process(0);
}

void stop_request(int number) {
  stop_here_if_ended_from_outside();
  window_shell::write_console_line("Return code " + std::to_string(number));
  end_process(number);
}

// A failure's message quotes input (a value, a name): what of it is not text is
// named by its code before the message reaches a terminal, a window or the log.
void stop_failure(std::string_view text) {
  stop_here_if_ended_from_outside();
  const std::string shown = shown_text(text);
  failure_told = true;
  window_shell::write_failure_line(shown);
  window_shell::show_run_error(shown);
  end_process(1);
}

void report_failure(std::string_view text) {
  stop_here_if_ended_from_outside();
  failure_told = true;
  const std::string shown = shown_text(text);
  window_shell::write_failure_line(shown);
  window_shell::show_run_error(shown);
}

void run_time_error_box(std::string_view message) {
  fedisableexcept(FE_ALL_EXCEPT);
  stop_here_if_ended_from_outside();
  const std::string shown = shown_text(message);
  // A batch run's log tells what ended the run, as its lines would have said it.
  write_error_log("run-time error: " + shown);
  failure_told = true;
  window_shell::show_error_box(shown);
  end_process(1);
}

int run_program(std::string_view program_name, void (*main_routine)(), int argc, char** argv) {
  set_command_line(argc, argv);
  // Progress lines reach a pipe as they are written; a reader that goes away must
  // not kill the run before its reports are flushed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::signal(SIGPIPE, SIG_IGN);
  // A file that reaches the file-size limit (ulimit -f) fails its write instead of
  // killing the run, which then ends as at a full disk: one message, every file at its
  // last complete line.
  std::signal(SIGXFSZ, SIG_IGN);
  start_interrupt_thread();
  window_shell::start_frame_on_display(program_name);
  install_trap_handler();
  std::atexit(exit_hook);

  Computation computation{main_routine};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, computation_stack_bytes);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, run_computation, &computation) == 0;
  pthread_attr_destroy(&attributes);
  if (started) {
    // The user closed the frame mid-run: end it as an interrupt does, keeping what
    // the reports hold so far; a script sees why, as after any other failure.
    if (window_shell::run_window_loop())
      end_from_outside(1, "the run was ended by closing its window");
    pthread_join(thread, nullptr);
  } else {
    run_computation(&computation);  // no second thread to be had: run it here
  }
  const int code = exit_status();
  window_shell::apply_exit_mode(code);
  ending = true;
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace runtime
