// The ways out of a run, watched from outside as a script would: exit code,
// standard streams and the files the run wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  fs::path dir_;
};

const char* const flushed_report = "written before  1\nopen at the end\n";

TEST_F(ProbeTest, WaysOutKeepWhatWasWrittenAndReportTheirCode) {
  struct Case {
    const char* scenario;
    int exit_code;
    const char* err;  // substring of standard error
  };
  const Case cases[] = {
      {"normal", 0, ""},
      {"stop", 0, "Stop - Program terminated.\n"},
      {"stop_text", 0, "Window Not Open\n"},
      {"stop_number", 778 % 256, "Return code 778\n"},
      {"failure", 1, "Window Not Open\n"},
      {"missing_file", 1, "run-time error: open unit 2: file 'no such file.dat' does not exist"},
      {"divide", 1, "run-time error: floating-point division by zero"},
      {"overflow", 1, "run-time error: floating-point overflow"},
      {"invalid", 1, "run-time error: floating-point invalid operation"},
      {"underflow", 0, ""},
      {"exception", 1, "run-time error: unexpected failure: probe"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.scenario);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.scenario;
    EXPECT_THAT(o.err, testing::HasSubstr(c.err)) << c.scenario;
    EXPECT_EQ(o.report, flushed_report) << c.scenario;
    EXPECT_EQ(o.out, "") << c.scenario;
  }
}

TEST_F(ProbeTest, InterruptedRunKeepsWhatItWrote) {
  // timeout sends SIGTERM once the probe has written and waits.
  const Outcome o = run("wait_for_signal", "", "timeout --preserve-status -s TERM 1 ");
  EXPECT_EQ(o.exit_code, 128 + 15);
  EXPECT_EQ(o.report, flushed_report);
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

TEST_F(ProbeTest, ExitModeOnePromptsButNeverWaitsWithoutATerminal) {
  const Outcome o = run("normal_mode1");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "Program Terminated with exit code 0\nExit Window? Yes\n");
  EXPECT_EQ(o.report, flushed_report);
}

TEST_F(ProbeTest, FileChooserWithoutATerminalEndsTheRun) {
  const Outcome o = run("no_argument");
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err,
            "Open: Select File for Unit 11\nA File Must be Selected\n\nTerminate Program? Yes\n"
            "Program Terminated with exit code 1\nExit Window? Yes\n");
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
  EXPECT_EQ(o.report, flushed_report);
}

}  // namespace
