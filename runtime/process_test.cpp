// The ways out of a run, watched from outside as a script would: exit code,
// standard streams and the files the run wrote.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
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
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/child_process_test_support.h"

namespace {

namespace fs = std::filesystem;

using runtime::testing::Child;
using runtime::testing::HungDisk;
using runtime::testing::wait_until;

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
    Child shell(
        [&] { execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr)); });
    Outcome o;
    o.exit_code = shell.exit_code(scenario);
    if (!pipe_into.empty()) o.exit_code = std::stoi(read(rc));
    o.out = read(dir_ / "out");
    o.err = read(dir_ / "err");
    o.report = read(report);
    return o;
  }
  // Starts the probe on `scenario` with `arguments` after it, standard input from
  // /dev/null and standard output and error into files of the test's folder, with the
  // interrupts at their defaults; `in_child` runs just before (a limit to set).
  Child start(const std::string& scenario, const std::vector<std::string>& arguments,
              const std::function<void()>& in_child = nullptr) const {
    fs::remove(dir_ / "out");  // the "ready" of a run before is no sign
    return Child([&] {
      // A test started where interrupts are ignored must not hand that on.
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) std::signal(s, SIG_DFL);
      std::freopen("/dev/null", "r", stdin);
      std::freopen((dir_ / "out").c_str(), "w", stdout);
      std::freopen((dir_ / "err").c_str(), "w", stderr);
      if (in_child) in_child();
      std::vector<char*> argv = {const_cast<char*>(RUNTIME_PROBE_EXE),
                                 const_cast<char*>(scenario.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(RUNTIME_PROBE_EXE, argv.data());
    });
  }
  // Whether the probe has said "ready" on standard output (or ended without it);
  // waited for at most `bound`.
  bool wait_until_ready(Child& probe) const {
    return wait_until(
        [&] { return probe.ended() || read(dir_ / "out").find("ready\n") != std::string::npos; },
        "\"ready\" from the probe");
  }
  // Starts the probe, waits until it says "ready" on standard output and then until
  // `stuck` says so of its process, then sends it `signal_number`. `extra` is the
  // probe's argument 3. The report holds `earlier` before the run, or is missing.
  Outcome interrupt(const std::string& scenario, int signal_number, const std::string& extra = "",
                    const std::function<bool(pid_t)>& stuck = nullptr,
                    const std::string& earlier = "") const {
    const fs::path report = dir_ / "report.txt";
    fs::remove(report);
    if (!earlier.empty()) std::ofstream(report, std::ios::binary) << earlier;
    std::vector<std::string> arguments = {report.string()};
    if (!extra.empty()) arguments.push_back(extra);
    Child probe = start(scenario, arguments);
    Outcome o;
    if (wait_until_ready(probe) && stuck)
      wait_until([&] { return probe.ended() || stuck(probe.pid()); }, "the probe's write to stick");
    if (!probe.ended()) kill(probe.pid(), signal_number);
    o.exit_code = probe.exit_code(scenario);
    o.out = read(dir_ / "out");
    o.err = read(dir_ / "err");
    o.report = read(report);
    return o;
  }
  // Runs `scenario` with a report and a second file on `disk` and a third on a healthy
  // disk. Once a write of the report waits on the hung disk, `first` ends the run from
  // outside, and the healthy disk's file must be saved at once; `meanwhile` then runs
  // while the hung disk still holds its files. Last the disk recovers: the files on it
  // must hold every complete line. `exit_code` gets the probe's.
  void end_while_stuck(const HungDisk& disk, const char* scenario, int first,
                       const std::function<void(Child&)>& meanwhile, int& exit_code) const;
  fs::path dir_;
};

// "line    1" to "line    n", a line each, for the first n whose text is at least as
// long as `report`: what a report of the probe's numbered lines holds when it ends at
// a complete line.
std::string numbered_lines_as_long_as(const std::string& report, int& n) {
  std::string lines;
  for (n = 0; lines.size() < report.size();) {
    char line[24];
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

// An existing report is replaced from the first line the run writes to it: a kill
// that no run can answer (SIGKILL, the out-of-memory killer) after that line leaves
// none of the earlier report beside the new one.
TEST_F(ProbeTest, AKillAfterTheFirstLineLeavesNoneOfTheEarlierReport) {
  std::string earlier;
  while (earlier.size() < 3 * 4096) earlier += "a line of the report of an earlier run\n";
  const Outcome o = interrupt("wait_for_signal", SIGKILL, "", nullptr, earlier);
  EXPECT_EQ(o.report, cut_short_report);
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
// sleeps only in a write (or an open) that waits for a reader. `states` are the
// states that count as asleep ('D' too for a write that waits on a file system).
bool every_thread_sleeps(pid_t pid, std::string_view states = "S") {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  int threads = 0;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t after_name = text.rfind(')');
    if (after_name == std::string::npos || after_name + 2 >= text.size()) return false;
    if (states.find(text[after_name + 2]) == std::string_view::npos) return false;
    ++threads;
  }
  return !error && threads > 0;
}

// An interrupt while the computation is stuck in a write, with the units locked (a
// terminal whose reader never reads): the run ends at once and every other report
// ends at its last complete line, the line left open dropped.
TEST_F(ProbeTest, AnInterruptWhileAWriteIsStuckLeavesTheOtherReportsAtTheirLastCompleteLine) {
  // The terminal's other side, held open and never read from: its buffer fills up and
  // the next write waits.
  const int reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  ASSERT_EQ(::grantpt(reader), 0);
  ASSERT_EQ(::unlockpt(reader), 0);
  const std::string terminal = ::ptsname(reader);
  const auto stuck = [&](pid_t pid) {
    int queued = 0;
    return ioctl(reader, FIONREAD, &queued) == 0 && queued > 0 && every_thread_sleeps(pid);
  };
  const Outcome o = interrupt("blocked_write", SIGTERM, terminal, stuck);
  ::close(reader);
  EXPECT_EQ(o.exit_code, 128 + SIGTERM);
  EXPECT_EQ(o.err, "");
  // Every line whole, in order, up to the line of the write that is stuck: the report
  // ends with that line ("line" and the number in five columns).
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
  // The terminal took buffers of its lines of 70 bytes before the write stuck.
  EXPECT_GT(stuck_at, 100);
}

// The name of an output replaced between the run's check of it and its open (moved
// aside, a FIFO in its place): the run writes the file it checked and holds, which a
// second run cannot take, and leaves what took the name alone.
TEST_F(ProbeTest, AnOutputWhoseNameIsReplacedAfterItsCheckIsTheFileTheRunWrites) {
  // Not the report of run(), which is read after a run.
  const fs::path report = dir_ / "named.txt";
  const fs::path aside = dir_ / "moved.txt";
  std::ofstream(report) << "earlier report\n";
  Child probe = start("name_replaced", {report.string(), aside.string()});
  ASSERT_TRUE(wait_until_ready(probe));
  ASSERT_FALSE(probe.ended()) << read(dir_ / "err");
  const Outcome second = run("write_argument_3", "'" + aside.string() + "'");
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err, "probe: run-time error: open unit 7: file '" + aside.string() +
                            "' is in use: another run is writing it\n");
  kill(probe.pid(), SIGTERM);
  EXPECT_EQ(probe.exit_code("name_replaced"), 128 + SIGTERM);
  EXPECT_EQ(read(aside), "header\n");
  EXPECT_TRUE(fs::is_fifo(report));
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

// A file that reaches the file-size limit (a batch scheduler's ulimit -f, its signal
// at the default that kills) ends the run as a full disk does: one message naming
// that file, exit code 1, every file at its last complete line. Another file over the
// limit as the run ends adds no message: one failure, one line.
TEST_F(ProbeTest, AFileSizeLimitEndsTheRunAsAFullDiskDoes) {
  struct Case {
    const char* scenario;
    const char* other;  // what the file of unit 8 holds; empty: lines 1 to n, n > 0
  };
  const std::vector<Case> cases = {
      {"size_limit", "whole\n"},  // a whole line and one left open
      {"two_over_limit", ""},     // 1500 bytes of lines not yet handed over
  };
  const fs::path other = dir_ / "other.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove(dir_ / "report.txt");
    fs::remove(other);
    Child probe = start(c.scenario, {(dir_ / "report.txt").string(), other.string()}, [] {
      const rlimit limit{1000, 1000};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(probe.exit_code(c.scenario), 1) << probe.status();
    EXPECT_EQ(read(dir_ / "err"), "probe: run-time error: file '" + (dir_ / "report.txt").string() +
                                      "', unit 7: cannot write: " + std::strerror(EFBIG) + "\n");
    int lines = 0;
    const std::string report = read(dir_ / "report.txt");
    EXPECT_EQ(report, numbered_lines_as_long_as(report, lines));
    EXPECT_GT(lines, 0);
    EXPECT_LE(report.size(), 1000u);
    const std::string held = read(other);
    if (*c.other != '\0') {
      EXPECT_EQ(held, c.other);
    } else {
      EXPECT_EQ(held, numbered_lines_as_long_as(held, lines));
      EXPECT_GT(lines, 0);
      EXPECT_LE(held.size(), 1000u);
    }
  }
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

// Whether `signal_number` waits to be taken by `pid`: every thread that could take it
// blocks it.
bool signal_waits(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) != 0) continue;
    return ((std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1) != 0;
  }
  return false;
}

void ProbeTest::end_while_stuck(const HungDisk& disk, const char* scenario, int first,
                                const std::function<void(Child&)>& meanwhile,
                                int& exit_code) const {
  const fs::path healthy = dir_ / "healthy.txt";
  for (const fs::path& file : {disk / "report.txt", disk / "waiting.txt", healthy})
    fs::remove(file);
  Child probe = start(scenario, {(disk / "report.txt").string(), (disk / "waiting.txt").string(),
                                 healthy.string()});
  ASSERT_TRUE(wait_until_ready(probe));
  disk.hang();
  ASSERT_TRUE(wait_until([&] { return probe.ended() || disk.waiting() > 0; },
                         "a write of the report to wait on the hung disk"));
  kill(probe.pid(), first);
  EXPECT_TRUE(wait_until([&] { return read(healthy) == "healthy 1\nhealthy 2\nhealthy 3\n"; },
                         "the file on the healthy disk to be saved"));
  meanwhile(probe);
  disk.recover();
  exit_code = probe.exit_code(scenario);
  EXPECT_EQ(read(disk / "waiting.txt"), "waiting 1\nwaiting 2\nwaiting 3\n");
  // Every line whole and in order, up to the last one the stuck write held at least.
  const std::string report = read(disk / "report.txt");
  ASSERT_GT(report.size(), 4096u);
  int lines = 0;
  EXPECT_EQ(report, "header\n" + numbered_lines_as_long_as(report.substr(7), lines));
}

// An interrupt while the computation's write to a hung disk (a network disk whose
// server went away) is stuck: every file on a healthy disk is saved at once, even one
// opened after a file on the hung disk that no write was handing over; the files on
// the hung disk are saved once it takes their bytes again (the same bytes at the same
// offsets as the stuck write, then cut to its complete lines), and only then does the
// run end, with the interrupt's code. A second interrupt meanwhile waits for that save.
// So, too, when no thread of its own waits for the interrupts and a handler notes them.
TEST_F(ProbeTest, AnInterruptWhileAWriteToAHungDiskIsStuckSavesEveryFile) {
  HungDisk disk(dir_ / "hung");
  if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
  for (const char* scenario : {"hung_disk", "hung_disk_without_interrupt_thread"}) {
    SCOPED_TRACE(scenario);
    int exit_code = -1;
    end_while_stuck(
        disk, scenario, SIGTERM,
        [](Child& probe) {
          EXPECT_FALSE(probe.ended()) << "the run ended before the hung disk took its files";
          kill(probe.pid(), SIGINT);
          EXPECT_TRUE(wait_until([&] { return probe.ended() || signal_waits(probe.pid(), SIGINT); },
                                 "the second interrupt to wait"));
          EXPECT_FALSE(probe.ended()) << "the second interrupt ended the run during the save";
        },
        exit_code);
    if (HasFatalFailure()) return;
    EXPECT_EQ(exit_code, 128 + SIGTERM);
    EXPECT_EQ(read(dir_ / "err"), "");
    if (HasFailure()) break;
  }
}

// The frame closed and an interrupt at once, while the save of the first of them waits
// on a hung disk: the second waits for that save, and the run ends once the disk takes
// its files again, with every complete line, the first way out's exit code and only
// its word on standard error.
TEST_F(ProbeTest, TheFrameClosedAsAnInterruptComesEndsTheRunAsTheFirstOfThemSays) {
  HungDisk disk(dir_ / "hung");
  if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
  struct Case {
    const char* what;
    int first, second;  // SIGUSR1 closes the probe's frame
    int exit_code;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"the frame closed, then an interrupt", SIGUSR1, SIGTERM, 1,
       "probe: the run was ended by closing its window\n"},
      {"an interrupt, then the frame closed", SIGTERM, SIGUSR1, 128 + SIGTERM, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int exit_code = -1;
    // The save is under way once the healthy disk's file is saved, the hung disk's wait.
    end_while_stuck(
        disk, "hung_disk_with_a_frame", c.first,
        [&c](Child& probe) {
          kill(probe.pid(), c.second);
          // Taken, and then every thread asleep: the second way out waits, or (wrongly)
          // has ended the run.
          EXPECT_TRUE(wait_until(
              [&] {
                return probe.ended() || (!signal_waits(probe.pid(), c.second) &&
                                         every_thread_sleeps(probe.pid(), "SD"));
              },
              "the second way out to wait"));
          EXPECT_FALSE(probe.ended()) << "the second way out ended the run during the save";
        },
        exit_code);
    if (HasFatalFailure()) return;
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_EQ(read(dir_ / "err"), c.err);
    if (HasFailure()) break;
  }
}

// The number of threads of `pid`.
std::size_t thread_count(pid_t pid) {
  std::error_code error;
  std::size_t threads = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    (void)task;
    ++threads;
  }
  return threads;
}

// An interrupt while the cut of an earlier report for the run's first line waits on
// its disk: the save waits for the cut and then writes the line, which no cut then
// undoes: the file holds the run's first line, neither nothing nor a hole of NULs.
TEST_F(ProbeTest, AnInterruptAsTheFirstLinesCutWaitsSavesTheLineAfterTheCut) {
  HungDisk disk(dir_ / "hung");
  if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
  const fs::path report = disk / "report.txt";
  std::ofstream(report) << "an earlier report\n";
  disk.hold_cuts();
  Child probe = start("first_line_cut", {report.string()});
  ASSERT_TRUE(wait_until_ready(probe));
  ASSERT_TRUE(wait_until([&] { return probe.ended() || disk.waiting() > 0; },
                         "the cut for the first line to wait on the disk"));
  const std::size_t threads = thread_count(probe.pid());
  kill(probe.pid(), SIGTERM);
  // The save under way, on a thread of its own, and waiting as everything else does.
  EXPECT_TRUE(wait_until(
      [&] {
        return probe.ended() ||
               (thread_count(probe.pid()) > threads && every_thread_sleeps(probe.pid(), "SD"));
      },
      "the save to wait"));
  disk.recover();
  EXPECT_EQ(probe.exit_code("first_line_cut"), 128 + SIGTERM);
  EXPECT_EQ(read(report), "first line\n");
}

}  // namespace
