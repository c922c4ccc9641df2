// Headless form of the window shell: text-window lines go to standard output, the
// console and the error box to standard error, and a question is put to the
// terminal only when standard input is one, and shown on that terminal; otherwise it
// takes the answer that ends the run, so a batch run never waits, and shows it with
// the question among the window lines, so that standard error holds only what a
// failure says.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "window_shell/frame.h"
#include "window_shell/window_shell.h"

namespace window_shell {
namespace {

std::FILE* test_input = nullptr;

bool input_is_terminal() { return test_input != nullptr || isatty(STDIN_FILENO) == 1; }

std::FILE* terminal_input() { return test_input != nullptr ? test_input : stdin; }

// Where a question is shown: on the terminal that the answer comes from, whatever
// standard error is (over ssh a script may send it to a file, where no one would see
// the question): the terminal device of standard input, else the controlling
// terminal, and standard error only when neither can be opened. A test's terminal
// shows on standard error.
std::FILE* open_terminal_output() {
  const char* name = ttyname(STDIN_FILENO);
  int fd = name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* out = fdopen(fd, "w");
  if (out == nullptr) close(fd);
  return out;
}

std::FILE* terminal_output() {
  if (test_input != nullptr) return stderr;
  static std::FILE* const terminal = open_terminal_output();  // kept for the process
  return terminal != nullptr ? terminal : stderr;
}

// The shell's texts use '\r' for a line break, as the frame's dialogs do.
std::string as_terminal_text(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\r', '\n');
  return out;
}

// One answer line from the terminal without its line end; false at end of input.
bool read_terminal_line(std::string& line) {
  line.clear();
  std::FILE* in = terminal_input();
  int c;
  while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return c != EOF || !line.empty();
}

void window_line(int, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void changed(Change, int) {}

// A prompt answered without a terminal, as the frame would have shown it: among the
// window lines, at once.
void prompt_line(std::string_view text) {
  window_line(0, text);
  std::fflush(stdout);
}

void console_line(std::string_view text) {
  std::lock_guard lock(shell_mutex());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void error_box(std::string_view message) {
  write_failure_line("run-time error: " + std::string(message));
}

}  // namespace

void set_terminal_for_testing(std::FILE* input) {
  std::lock_guard lock(shell_mutex());
  test_input = input;
}

namespace {

bool yes_no(std::string_view question, bool answer_without_terminal) {
  std::lock_guard lock(shell_mutex());
  std::fflush(stdout);
  const std::string text = as_terminal_text(question);
  if (!input_is_terminal()) {
    prompt_line(text + " " + (answer_without_terminal ? "Yes" : "No"));
    return answer_without_terminal;
  }
  std::FILE* terminal = terminal_output();
  std::string answer;
  for (;;) {
    std::fprintf(terminal, "%s [y/n] ", text.c_str());
    std::fflush(terminal);
    if (!read_terminal_line(answer)) {
      std::fputc('\n', terminal);
      std::fflush(terminal);
      return answer_without_terminal;
    }
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
  }
}

std::optional<std::string> chooser(int unit) {
  std::lock_guard lock(shell_mutex());
  const std::string title = "Open: Select File for Unit " + std::to_string(unit);
  for (;;) {
    if (input_is_terminal()) {
      std::FILE* terminal = terminal_output();
      std::fprintf(terminal, "%s\nFile name: ", title.c_str());
      std::fflush(terminal);
      std::string name;
      if (read_terminal_line(name) && !name.empty()) return name;
    } else {
      prompt_line(title);
    }
    if (yes_no("A File Must be Selected\r\rTerminate Program?", true)) return std::nullopt;
  }
}

void exit_mode_applied(int exit_code) {
  std::lock_guard lock(shell_mutex());
  std::fflush(stdout);
  // 2 closes at once; 3 keeps the windows, which a headless frame does not have.
  if (!the_frame().started || the_frame().exit_mode != 1) return;
  const std::string prompt =
      "Program Terminated with exit code " + std::to_string(exit_code) + "\nExit Window?";
  if (yes_no(prompt, true) || !input_is_terminal()) return;
  // No: the windows stay until the frame is closed, here by ending the terminal input.
  std::FILE* terminal = terminal_output();
  std::fprintf(terminal, "Press Enter to close the frame.\n");
  std::fflush(terminal);
  std::string line;
  read_terminal_line(line);
}

bool no_window_loop() { return false; }
void nothing_to_do() {}

}  // namespace

const Form headless_form{window_line,   changed,      console_line,      error_box,
                         yes_no,        chooser,      exit_mode_applied, no_window_loop,
                         nothing_to_do, nothing_to_do};

}  // namespace window_shell
