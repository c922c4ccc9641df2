// Ways out of a run, the command line, the clock, and the start-up of a program.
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

#include "runtime/program.h"
#include "runtime/unit_io.h"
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
// has written. The computation thread blocks these signals, so the handler runs on
// the first thread, which holds no lock of the run-time while it waits.
constexpr std::array<int, 3> interrupt_signals = {SIGINT, SIGTERM, SIGHUP};

void on_interrupt(int signal_number) {
  flush_and_close_units_within(std::chrono::seconds(2));
  _exit(128 + signal_number);
}

void install_interrupt_handlers() {
  for (int signal_number : interrupt_signals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;  // started to ignore it: keep ignoring
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void block_interrupts(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : interrupt_signals) sigaddset(&set, signal_number);
  pthread_sigmask(how, &set, nullptr);
}

void install_trap_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_floating_point_trap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

void exit_hook() {
  if (!ending.exchange(true)) flush_and_close_all_units();
}

void* run_computation(void* argument) {
  const auto* computation = static_cast<const Computation*>(argument);
  // Below-normal priority, so the window side stays responsive.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
  feenableexcept(trapped_exceptions);
  try {
    computation->main_routine();
  } catch (const std::exception& e) {
    run_time_error_box(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    run_time_error_box("unexpected failure");
  }
  fedisableexcept(FE_ALL_EXCEPT);
  flush_and_close_all_units();
  window_shell::set_status_text("Finished");
  window_shell::computation_ended();
  return nullptr;
}

}  // namespace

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
  if (ending.exchange(true)) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  fedisableexcept(FE_ALL_EXCEPT);
  flush_and_close_all_units();
  window_shell::apply_exit_mode(code);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);  // the shell sees the code modulo 256
}

void stop_request() {
  window_shell::write_console_line("Stop - Program terminated.");
  end_process(0);
}

void stop_request(std::string_view text) {
  window_shell::write_console_line(text);
  end_process(0);
}

void stop_request(int number) {
  window_shell::write_console_line("Return code " + std::to_string(number));
  end_process(number);
}

void stop_failure(std::string_view text) {
  window_shell::write_console_line(text);
  end_process(1);
}

void run_time_error_box(std::string_view message) {
  fedisableexcept(FE_ALL_EXCEPT);
  window_shell::show_error_box(message);
  end_process(1);
}

int run_program(std::string_view program_name, void (*main_routine)(), int argc, char** argv) {
  set_command_line(argc, argv);
  // Progress lines reach a pipe as they are written; a reader that goes away must
  // not kill the run before its reports are flushed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::signal(SIGPIPE, SIG_IGN);
  window_shell::start_frame_on_display(program_name);
  install_trap_handler();
  std::atexit(exit_hook);

  install_interrupt_handlers();

  Computation computation{main_routine};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, computation_stack_bytes);
  pthread_t thread;
  block_interrupts(SIG_BLOCK);  // the new thread inherits the mask
  const bool started = pthread_create(&thread, &attributes, run_computation, &computation) == 0;
  pthread_attr_destroy(&attributes);
  if (started) {
    block_interrupts(SIG_UNBLOCK);
    if (window_shell::run_window_loop()) {
      // The user closed the frame mid-run: end it as an interrupt does, keeping what
      // the reports hold so far.
      flush_and_close_units_within(std::chrono::seconds(2));
      std::fflush(stdout);
      std::fflush(stderr);
      _exit(1);
    }
    pthread_join(thread, nullptr);
  } else {
    run_computation(&computation);  // no second thread to be had: run it here
    block_interrupts(SIG_UNBLOCK);
  }
  const int code = exit_status();
  window_shell::apply_exit_mode(code);
  ending = true;
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace runtime
