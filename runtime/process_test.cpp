// The ways out of a run, watched from outside as a script would: exit code,
// standard streams and the files the run wrote.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string out, err, report;
};

class ProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "runtime_probe_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // `prefix` goes before the probe (a wrapper such as timeout); with `pipe_into`,
  // standard output goes into that command instead of a file.
  Outcome run(const std::string& scenario, const std::string& extra = "",
              const std::string& prefix = "", const std::string& pipe_into = "") const {
    const fs::path report = dir_ / "report.txt";
    const fs::path rc = dir_ / "rc";
    std::string command = prefix + "'" + RUNTIME_PROBE_EXE + "' " + scenario + " '" +
                          report.string() + "' " + extra + " < /dev/null 2> '" +
                          (dir_ / "err").string() + "'";
    if (pipe_into.empty())
      command += " > '" + (dir_ / "out").string() + "'";
    else
      command = "(" + command + "; echo $? > '" + rc.string() + "') | " + pipe_into;
    const int status = std::system(command.c_str());
    Outcome o;
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!pipe_into.empty()) o.exit_code = std::stoi(read(rc));
    o.out = read(dir_ / "out");
    o.err = read(dir_ / "err");
    o.report = read(report);
    return o;
  }
  // Starts the probe, waits until it says "ready" on standard output and then until
  // `stuck` says so of its process, then sends it `signal_number`. `extra` is the
  // probe's argument 3.
  Outcome interrupt(const std::string& scenario, int signal_number, const std::string& extra = "",
                    const std::function<bool(pid_t)>& stuck = nullptr) const {
    const fs::path report = dir_ / "report.txt";
    fs::remove(report);
    fs::remove(dir_ / "out");  // the "ready" of a run before is no sign
    const pid_t child = fork();
    if (child == 0) {
      // A test started where interrupts are ignored must not hand that on.
      for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
      std::freopen("/dev/null", "r", stdin);
      std::freopen((dir_ / "out").c_str(), "w", stdout);
      std::freopen((dir_ / "err").c_str(), "w", stderr);
      execl(RUNTIME_PROBE_EXE, RUNTIME_PROBE_EXE, scenario.c_str(), report.c_str(),
            extra.empty() ? static_cast<char*>(nullptr) : extra.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    Outcome o;
    int status = 0;
    bool exited = false;
    while (read(dir_ / "out").find("ready\n") == std::string::npos) {
      if (waitpid(child, &status, WNOHANG) == child) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (!exited && stuck && !stuck(child)) {
      if (waitpid(child, &status, WNOHANG) == child) exited = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!exited) {
      kill(child, signal_number);
      waitpid(child, &status, 0);
    }
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = read(dir_ / "out");
    o.err = read(dir_ / "err");
    o.report = read(report);
    return o;
  }
  fs::path dir_;
};

// "line    1" to "line    n", a line each, for the first n whose text is at least as
// long as `report`: what a report of the probe's numbered lines holds when it ends at
// a complete line.
std::string numbered_lines_as_long_as(const std::string& report, int& n) {
  std::string lines;
  for (n = 0; lines.size() < report.size();) {
    char line[16];
    std::snprintf(line, sizeof line, "line%5d\n", ++n);
    lines += line;
  }
  return lines;
}

// The probe's report: a whole line, then one left open. A run that comes to its end
// completes the open line; one cut short (a stop, the run-time error box, an
// interrupt) ends at the last complete line.
const char* const completed_report = "written before  1\nopen at the end\n";
const char* const cut_short_report = "written before  1\n";

TEST_F(ProbeTest, WaysOutKeepWhatWasWrittenAndReportTheirCode) {
  struct Case {
    const char* scenario;
    int exit_code;
    std::string err;  // substring of standard error
    const char* report;
  };
  const std::vector<Case> cases = {
      {"normal", 0, "", completed_report},
      {"stop", 0, "Stop - Program terminated.\n", cut_short_report},
      {"stop_text", 0, "Window Not Open\n", cut_short_report},
      {"stop_number", 778 % 256, "Return code 778\n", cut_short_report},
      {"failure", 1, "Window Not Open\n", cut_short_report},
      // The full path it tried: the probe runs in the test's working folder.
      {"missing_file", 1,
       "probe: run-time error: open unit 2: file '" +
           (fs::current_path() / "no such file.dat").string() + "' does not exist (status OLD)\n",
       cut_short_report},
      {"divide", 1, "run-time error: floating-point division by zero", cut_short_report},
      {"overflow", 1, "run-time error: floating-point overflow", cut_short_report},
      {"invalid", 1, "run-time error: floating-point invalid operation", cut_short_report},
      {"underflow", 0, "", completed_report},
      {"exception", 1, "run-time error: unexpected failure: probe", cut_short_report},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.scenario);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.scenario;
    EXPECT_THAT(o.err, testing::HasSubstr(c.err)) << c.scenario;
    EXPECT_EQ(o.report, c.report) << c.scenario;
    EXPECT_EQ(o.out, "") << c.scenario;
  }
}

TEST_F(ProbeTest, InterruptedRunKeepsWhatItWrote) {
  const Outcome o = interrupt("wait_for_signal", SIGTERM);
  EXPECT_EQ(o.exit_code, 128 + SIGTERM);
  EXPECT_EQ(o.report, cut_short_report);
  EXPECT_EQ(o.err, "");
}

// The computation writes without a pause when the interrupt comes: it must be
// stopped before the units close, so that it never finds its unit gone.
TEST_F(ProbeTest, InterruptOfABusyRunEndsWith128PlusTheSignalAndNothingElse) {
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    const int signal_number = run % 2 == 0 ? SIGTERM : SIGINT;
    const Outcome o = interrupt("busy_writing", signal_number);
    EXPECT_EQ(o.exit_code, 128 + signal_number);
    EXPECT_EQ(o.err, "");
    ASSERT_FALSE(o.report.empty());
    EXPECT_EQ(o.report.back(), '\n');  // every line whole
    if (HasFailure()) break;
  }
}

// Whether every thread of `pid` sleeps: after the probe said "ready", its computation
// sleeps only in a write (or an open) that waits for a reader.
bool every_thread_sleeps(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  int threads = 0;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t after_name = text.rfind(')');
    if (after_name == std::string::npos || after_name + 2 >= text.size()) return false;
    if (text[after_name + 2] != 'S') return false;
    ++threads;
  }
  return !error && threads > 0;
}

// An interrupt while the computation is stuck in a write, with the units locked (a
// FIFO whose reader never reads, or one without a reader, where the open waits): the
// run ends at once and every other report ends at its last complete line, the line
// left open dropped.
TEST_F(ProbeTest, AnInterruptWhileAWriteIsStuckLeavesTheOtherReportsAtTheirLastCompleteLine) {
  const fs::path fifo = dir_ / "fifo";
  for (const bool read_by_nobody : {true, false}) {
    SCOPED_TRACE(read_by_nobody ? "a reader that never reads" : "no reader");
    fs::remove(fifo);
    // Held open and never read from: the pipe fills up and the next write waits.
    int reader = -1;
    const auto stuck = [&](pid_t pid) {
      if (read_by_nobody) {
        if (reader < 0) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        int queued = 0;
        if (reader < 0 || ioctl(reader, FIONREAD, &queued) != 0 || queued == 0) return false;
      }
      return every_thread_sleeps(pid);
    };
    const Outcome o = interrupt("blocked_write", SIGTERM, fifo.string(), stuck);
    if (reader >= 0) ::close(reader);
    EXPECT_EQ(o.exit_code, 128 + SIGTERM);
    EXPECT_EQ(o.err, "");
    // Every line whole, in order, up to the line of the write that is stuck: the
    // report ends with that line ("line" and the number in five columns).
    const std::size_t last_line = o.report.size() - std::min<std::size_t>(o.report.size(), 10);
    ASSERT_EQ(o.report.compare(last_line, 4, "line"), 0) << o.report.substr(last_line);
    const int stuck_at = std::atoi(o.report.c_str() + last_line + 4);
    std::string expected = "header\n";
    for (int i = 1; i <= stuck_at; ++i) {
      char line[16];
      std::snprintf(line, sizeof line, "line%5d\n", i);
      expected += line;
      if (i < stuck_at) expected += "open end\n";
    }
    EXPECT_EQ(o.report, expected);
    // The FIFO took buffers of its lines of 70 bytes before the write stuck.
    if (read_by_nobody)
      EXPECT_GT(stuck_at, 100);
    else
      EXPECT_EQ(stuck_at, 1);
  }
}

// A write that fails ends the run when it happens, says so once, and the other units
// keep every line written to them before.
TEST_F(ProbeTest, FailedWriteEndsTheRunAtOnceAndTheOtherReportsKeepTheirLines) {
  const Outcome o = run("full_disk");
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, "probe: run-time error: file '/dev/full', unit 8: cannot write: " +
                       std::string(std::strerror(ENOSPC)) + "\n");
  // The report holds lines 1 to n whole, n well before the last of the 2000 lines:
  // the failure came at the first buffer that the device refused.
  int lines = 0;
  EXPECT_EQ(o.report, numbered_lines_as_long_as(o.report, lines));
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 1000);
}

// A write cut off in the middle of a buffer (here by a file size limit, where a disk
// could fill up) leaves part of a line in the file: the file is cut back to its last
// complete line, and the other reports drop the line they held open.
TEST_F(ProbeTest, AWriteCutOffMidLineLeavesEveryReportAtItsLastCompleteLine) {
  const fs::path other = dir_ / "other.txt";
  // The shell ignores the signal of the limit, so that the write fails as on a full
  // disk; its block is 512 bytes (dash) or 1024 (bash), well inside the 2000 lines.
  const std::string quoted_other = std::string("'").append(other.string()).append("'");
  const Outcome o = run("size_limit", quoted_other, "trap '' XFSZ; ulimit -f 1; ");
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, "probe: run-time error: file '" + (dir_ / "report.txt").string() +
                       "', unit 7: cannot write: " + std::strerror(EFBIG) + "\n");
  EXPECT_EQ(read(other), "whole\n");
  int lines = 0;
  EXPECT_EQ(o.report, numbered_lines_as_long_as(o.report, lines));
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 2000);
}

TEST_F(ProbeTest, ClosedStandardOutputDoesNotLoseTheReports) {
  const Outcome o = run("window_then_report", "", "", "true");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.report, "after the window\n");
}

TEST_F(ProbeTest, NormalEndWithStatusOneExitsWithOne) {
  const Outcome o = run("status1");
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, "");
}

// The prompt's lines go where the window's lines go; standard error is for failures.
TEST_F(ProbeTest, ExitModeOnePromptsButNeverWaitsWithoutATerminal) {
  const Outcome o = run("normal_mode1");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out, "Program Terminated with exit code 0\nExit Window? Yes\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.report, completed_report);
}

TEST_F(ProbeTest, FileChooserWithoutATerminalEndsTheRun) {
  const Outcome o = run("no_argument");
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.out,
            "Open: Select File for Unit 11\nA File Must be Selected\n\nTerminate Program? Yes\n"
            "Program Terminated with exit code 1\nExit Window? Yes\n");
  EXPECT_EQ(o.err, "probe: no command file was chosen\n");
}

TEST_F(ProbeTest, WindowLinesGoToStandardOutputAsShown) {
  const Outcome o = run("window");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out,
            "         Starting Drop No 1\n                   Fatigue Damage on New A.C:  .250\n\n");
  EXPECT_EQ(o.err, "error    3 in \n");  // the console drops carriage control too
}

TEST_F(ProbeTest, ReadErrorNamesFileUnitLineAndWhatWasExpected) {
  const fs::path input = dir_ / "general.dat";
  std::ofstream(input) << "3\r\nx7\r\n";
  std::string quoted = "'";
  quoted += input.string();
  quoted += "'";
  const Outcome o = run("bad_integer", quoted);
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_THAT(o.err, testing::HasSubstr("general.dat', unit 1, line 2: expected an integer, "
                                        "found 'x7'"));
  EXPECT_EQ(o.report, cut_short_report);
}

}  // namespace
