// Without a display, a question is asked on the terminal that standard input is, also
// when standard error goes to a file, as over ssh with `korvadin run.cmd 2>errors.log`:
// the user sees the exit prompt, and the error file keeps the failure's one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "runtime/program_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runtime::testing::lines_of;
using runtime::testing::RunFolder;

// A limit that only a hung program reaches, also on a loaded machine.
constexpr auto limit = 60s;

// A program started on a pseudo-terminal: in a session of its own whose controlling
// terminal is the terminal's other end, which is also its standard input; standard
// output and standard error go to files of its folder, and there is no display.
class TerminalRun {
 public:
  TerminalRun(const fs::path& dir, const char* exe, const std::string& argument) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) return;
    const std::string other_end = ptsname(terminal_);
    pid_ = fork();
    if (pid_ != 0) return;
    setsid();
    const int input = open(other_end.c_str(), O_RDWR);  // becomes the controlling terminal
    if (input < 0 || dup2(input, STDIN_FILENO) < 0 || chdir(dir.c_str()) != 0) _exit(127);
    close(input);
    if (std::freopen("out.txt", "w", stdout) == nullptr ||
        std::freopen("err.txt", "w", stderr) == nullptr)
      _exit(127);
    unsetenv("DISPLAY");
    execl(exe, exe, argument.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ~TerminalRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }
  bool started() const { return pid_ > 0; }

  // Whether the terminal shows `text` within the limit; what it shows is kept.
  bool shows(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (shown_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{terminal_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      std::array<char, 512> bytes;
      const ssize_t n = read(terminal_, bytes.data(), bytes.size());
      if (n <= 0) return false;  // the program has closed its terminal
      shown_.append(bytes.data(), static_cast<std::size_t>(n));
    }
    return true;
  }
  void type(const std::string& text) {
    ASSERT_EQ(write(terminal_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The exit code, or nothing when the program still runs after the limit.
  std::optional<int> exit_code() {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  const std::string& shown() const { return shown_; }

 private:
  int terminal_ = -1;
  pid_t pid_ = -1;
  std::string shown_;
};

TEST(TerminalPrompt, TheExitPromptIsAskedOnTheTerminalAndTheErrorFileKeepsOneLine) {
  struct Case {
    const char* answers;     // typed one after another, each once its question shows
    const char* last_shown;  // what the terminal shows before the last answer
  };
  for (const Case& c :
       {Case{"y\n", "Exit Window? [y/n] "}, Case{"n\n\n", "Press Enter to close the frame."}}) {
    SCOPED_TRACE(c.answers);
    RunFolder folder("terminal_prompt");
    folder.copy_from(fs::path(EXAMPLES_DIR) / "korvadin");
    folder.write("run.cmd", "0\nstandard.dat\ngendata.dat\nmissing.dat\ndetail.out\nsummary.out\n");
    TerminalRun run(folder.dir(), KORVADIN_EXE, "run.cmd");
    ASSERT_TRUE(run.started());
    const std::string answers = c.answers;
    EXPECT_TRUE(run.shows("Exit Window? [y/n] ")) << run.shown();
    EXPECT_NE(run.shown().find("Program Terminated with exit code 1"), std::string::npos);
    run.type(answers.substr(0, 2));
    if (answers.size() > 2) {
      EXPECT_TRUE(run.shows(c.last_shown)) << run.shown();
      run.type(answers.substr(2));
    }
    EXPECT_EQ(run.exit_code(), 1);
    const std::string err = folder.read("err.txt");
    const auto lines = lines_of(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_TRUE(lines[0].starts_with("Korvadin: run-time error: ")) << err;
    EXPECT_NE(lines[0].find("missing.dat"), std::string::npos) << err;
    if (HasFailure()) folder.keep();
  }
}

}  // namespace
