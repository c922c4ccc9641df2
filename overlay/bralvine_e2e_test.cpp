// End-to-end runs of the real program on copies of the example input set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "overlay/bralvine_test_support.h"
#include "runtime/program_test_support.h"

namespace {

namespace fs = std::filesystem;

using overlay::testing::Workspace;
using runtime::testing::lines_of;
using runtime::testing::read_file;
using runtime::testing::write_file;
using RunResult = runtime::testing::ProgramRun;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(BralvineRun, ExampleReportLineByLine) {
  Workspace ws;
  const RunResult run = ws.run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(fs::exists(ws / "bralvine.cmd"));

  const std::vector<std::string> report = lines_of(read_file(ws / "report.txt"));
  // Header: every value as read; the total is 150000 x 0.9 x ((1.03^20 - 1) / 0.03).
  const std::vector<std::string> header = {
      "CLayered Elastic Analysis by Bralvine for Windows",
      "Line",
      "General Data:  State Route 12 overlay design, 2026",
      "Design Tire Load (lbf):    4500.0\tTire Pressure (psi):   100.00\tDual Spacing (in):   13.5",
      "Fatigue Shift Factor:\tNew AC:18.40\tOld AC:  10.00",
      " ",
      "#Seasonal Variation:\tSpring\tSummer\tFall\tWinter",
      "#Coarse Grained:\t  .850\t 1.000\t  .950\t 1.100",
      "#Fine Grained:\t  .700\t 1.000\t  .900\t 1.200",
      "#Traffic Volume:\t 1.000\t 1.200\t 1.100\t  .800",
      "#Mean Air Temp. (F):\t  55.0\t  82.0\t  60.0\t  35.0",
      "#Period (month):\t   3.0\t   3.0\t   3.0\t   3.0",
      "Line",
      "Line",
      "Traffic Data:  Design lane traffic, State Route 12",
      "18 KESALs for Year :   150000.",
      "Design Period (years) :  20.0",
      "Annual Traffic Growth(%) :   3.0",
      "Lane Distribution Factor (decimal) :  .90",
      "Total Design Traffic (18 KESALs) :  3627501.",
      "Line",
      "Line",
      "Route:  State Route 12, milepost 4.0 to 6.5",
      "Line",
      // Station 1: no stress-dependent layer, four columns.
      "Station: STA 10+00 ",
      "Layer\tPoisson's\tThickness\tModuli",
      "*\tRatio\t(in)\t(ksi)",
      " ",
      "1\t .35\t  2.000\t  500.00",
      "2\t .35\t  4.000\t  400.00",
      "3\t .40\t  8.000\t   30.00",
      "4\t .45\t*\t   10.00",
      " ",
      "cPavement Moduli Used (ksi)",
      " ",
      "Layer\tMaterial\tSpring\tSummer\tFall\tWinter",
      " ",
  };
  ASSERT_GE(report.size(), header.size());
  for (std::size_t i = 0; i < header.size(); ++i)
    EXPECT_EQ(report[i], header[i]) << "line " << i + 1;

  // Station 1's results: seasonal factors on the base and subgrade moduli, the
  // constant section labels, and the thickness of the last trial shown in the window.
  auto at = [&report](const std::string& line) {
    return std::find(report.begin(), report.end(), line) - report.begin();
  };
  EXPECT_EQ(report[39], "3\tC.G\t   25.50\t   30.00\t   28.50\t   33.00");
  EXPECT_EQ(report[40], "4\tF.G\t    7.00\t   10.00\t    9.00\t   12.00");
  const std::vector<std::string> labels = {" ", "cCritical Values", " ",
                                           "#Season:  \tSpring\tSummer\tFall\tWinter", " "};
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(report[41 + i], labels[i]);
  EXPECT_EQ(report[46].rfind("#Tensile Strain in New AC: \t", 0), 0u);
  EXPECT_EQ(report[47].rfind("#Tensile Strain in Old AC: \t", 0), 0u);
  EXPECT_EQ(report[48].rfind("#Compressive Strain in Subgrade: \t", 0), 0u);
  EXPECT_EQ(report[49].rfind("#Max. Surface Deflection (mils): \t", 0), 0u);
  EXPECT_EQ(report[51], "cDamage Levels");
  EXPECT_EQ(report[57], "Overlay Thickness (in):  5.00");
  EXPECT_EQ(report[58], "Line");

  // Station 2: six cells per row, "*" where K1 and K2 do not apply, a stiff bottom.
  const auto station2 = at("Station: STA 25+00 ");
  ASSERT_LT(station2, static_cast<long>(report.size()));
  const std::vector<std::string> table = {
      "Layer\tPoisson's\tThickness\tModuli\tMultiplier\tPower",
      "*\tRatio\t(in)\t(ksi)\t(ksi)\t*",
      " ",
      "1\t .35\t  2.000\t  500.00\t*\t*",
      "2\t .35\t  3.000\t  350.00\t*\t*",
      "3\t .40\t 10.000\t   25.00\t   30.00\t  .500",
      "4\t .45\t120.000\t    8.00\t    6.00\t -.200",
      "5\t .30\t*\t 1000.00\t*\t*",
      " ",
  };
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(report[static_cast<std::size_t>(station2) + 1 + i], table[i]) << i;
  EXPECT_EQ(report[static_cast<std::size_t>(station2) + 18],
            "5\tS.B\t 1000.00\t 1000.00\t 1000.00\t 1000.00");
  EXPECT_EQ(report.back(), "Line");

  // Window: the station lines, every trial, the report's damages as the last trial's.
  const std::vector<std::string> window = lines_of(run.out);
  EXPECT_EQ(window.front(),
            std::string(18, ' ') + "Calculating Overlay Thickness at Station: STA 10+00");
  EXPECT_EQ(window[1], "");
  EXPECT_EQ(window[2], std::string(19, ' ') + "Overlay Thickness (in):  2.00");
  EXPECT_EQ(window.back(), std::string(9, ' ') + "Done!");
  const auto last_trial = std::find(window.begin(), window.end(),
                                    std::string(19, ' ') + "Overlay Thickness (in):  5.00");
  ASSERT_NE(last_trial, window.end());
  EXPECT_EQ(last_trial[1], std::string(19, ' ') + report[53]);
  EXPECT_EQ(last_trial[2], std::string(19, ' ') + report[54]);
  EXPECT_EQ(last_trial[3], std::string(19, ' ') + report[55]);
}

// Over a stiff bottom right below the overlay the subgrade points lie at the surface,
// where the compressive strain tends to that of the overlay alone: with a rutting law
// 10^4 times stricter no overlay brings the damage down to 1. The search stops at the
// largest thickness the report prints and says that the limit was not reached, in the
// report and in the window; the next station is designed as usual.
TEST(BralvineRun, ADamageNoOverlayBringsDownEndsAtTheLargestThickness) {
  Workspace ws;
  write_file(ws / "standard.dat", "1 70.0\n2 4.47E17 -3.291 -0.854\n3 9.94E13 -4.477\n");
  ws.patch_station(1, 111, std::int16_t{1});
  ws.patch_station(1, 113, 6.0f);
  const RunResult run = ws.run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> report = lines_of(read_file(ws / "report.txt"));
  const auto thickness = std::find(report.begin(), report.end(), "Overlay Thickness (in): 99.50");
  ASSERT_NE(thickness, report.end());
  EXPECT_EQ(thickness[1], "Damage Limit Not Reached at the Largest Overlay Thickness");
  EXPECT_EQ(thickness[2], "Line");
  EXPECT_EQ(thickness[3], "Station: STA 25+00 ");
  EXPECT_EQ(std::count_if(report.begin(), report.end(),
                          [](const std::string& line) { return contains(line, "Not Reached"); }),
            1);

  const std::vector<std::string> window = lines_of(run.out);
  const auto last_trial = std::find(window.begin(), window.end(),
                                    std::string(19, ' ') + "Overlay Thickness (in): 99.50");
  ASSERT_NE(last_trial, window.end());
  EXPECT_EQ(last_trial[1], std::string(19, ' ') + thickness[-3]);  // the report's damages
  EXPECT_EQ(last_trial[2], std::string(19, ' ') + thickness[-2]);
  EXPECT_EQ(last_trial[3], "");
  EXPECT_EQ(last_trial[4],
            std::string(19, ' ') + "Damage Limit Not Reached at the Largest Overlay Thickness");
  EXPECT_EQ(last_trial[5], "");
  EXPECT_FALSE(contains(run.out, "Overlay Thickness (in): *****"));
  EXPECT_EQ(window.back(), std::string(9, ' ') + "Done!");
}

TEST(BralvineRun, StandardFileOutOfOrderLeavesTheReportAlone) {
  Workspace ws;
  write_file(ws / "standard.dat", "1 70.0\n3 9.94E17 -4.477\n2 4.47E17 -3.291 -0.854\n");
  write_file(ws / "report.txt", "an earlier report\n");
  const RunResult run = ws.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(lines_of(run.out).front(), std::string(19, ' ') + "Error in Standard File");
  EXPECT_TRUE(contains(run.out, "standard.dat: record 2 has the id 3"));
  EXPECT_EQ(read_file(ws / "report.txt"), "an earlier report\n");
  EXPECT_FALSE(fs::exists(ws / "bralvine.cmd"));
  EXPECT_EQ(run.err,
            "Bralvine: Error in Standard File standard.dat, line 2: record 2 has the id 3\n");
}

TEST(BralvineRun, AMissingInputKeepsTheCommandFile) {
  Workspace ws;
  fs::remove(ws / "traffic.dat");
  const RunResult run = ws.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(fs::exists(ws / "bralvine.cmd"));
  EXPECT_FALSE(fs::exists(ws / "report.txt"));
  EXPECT_TRUE(contains(run.out + run.err, "traffic.dat"));
}

// The start of a run: files it may not read or write, name lines it cannot use, and
// text files that begin with a signature.

const std::string command_text =
    "standard.dat\ngeneral.dat\ntraffic.dat\nstations.dat\nreport.txt\n";
// A failure before the window is set up meets the exit prompt, which answers itself
// without a terminal, on standard output where the window's lines go.
const std::string failed_start_prompt = "Program Terminated with exit code 1\nExit Window? Yes\n";

// A file the run cannot read, or a report it cannot write, ends the run before it
// deletes or writes a file: one line names that file, the command file stays, and
// the earlier report keeps every byte.
TEST(BralvineStart, AFileThatCannotBeReadOrWrittenEndsTheRunBeforeAnyFileChanges) {
  Workspace ws;
  runtime::testing::OrdinaryUserRuns as_user(ws, BRALVINE_EXE);
  if (!as_user.skip_reason().empty()) GTEST_SKIP() << as_user.skip_reason();
  struct Case {
    const char* what;
    const char* report;  // the report file's name
    const char* locked;  // the file whose permissions are taken away
    fs::perms perms;
    std::string says;
  };
  const auto at = [&ws](const char* name) { return "file '" + (ws / name).string() + "'"; };
  using runtime::testing::read_only_file, runtime::testing::read_only_folder;
  const std::vector<Case> cases = {
      {"standard value file", "report.txt", "standard.dat", fs::perms::none,
       "open unit 4: " + at("standard.dat") + " cannot be read: Permission denied"},
      {"general data file", "report.txt", "general.dat", fs::perms::none,
       "open unit 1: " + at("general.dat") + " cannot be read: Permission denied"},
      {"traffic data file", "report.txt", "traffic.dat", fs::perms::none,
       "open unit 2: " + at("traffic.dat") + " cannot be read: Permission denied"},
      {"station file", "report.txt", "stations.dat", fs::perms::none,
       "open unit 3: " + at("stations.dat") + " cannot be read: Permission denied"},
      {"report file", "report.txt", "report.txt", read_only_file,
       "open unit 7: " + at("report.txt") + " cannot be written: Permission denied"},
      {"new report in a read-only folder", "ro/report.txt", "ro", read_only_folder,
       "open unit 7: " + at("ro/report.txt") + " cannot be created: Permission denied"},
      // The run could not delete it once it had read it: no report is made in vain.
      {"command file in a read-only folder", "ro/new-report.txt", ".", read_only_folder,
       at("bralvine.cmd") + ", unit 11: cannot delete: Permission denied"},
  };
  fs::create_directories(ws / "ro");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string command =
        std::string("standard.dat\ngeneral.dat\ntraffic.dat\nstations.dat\n") + c.report + "\n";
    write_file(ws / "bralvine.cmd", command);
    write_file(ws / "report.txt", "an earlier report\n");
    ASSERT_TRUE(as_user.hand_over());
    fs::permissions(ws / c.locked, c.perms);
    const RunResult run = as_user.run("bralvine.cmd");
    fs::permissions(ws / c.locked, fs::perms::owner_all);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Bralvine: run-time error: " + c.says + "\n");
    EXPECT_EQ(run.out, failed_start_prompt);
    EXPECT_EQ(read_file(ws / "bralvine.cmd"), command);
    EXPECT_EQ(read_file(ws / "report.txt"), "an earlier report\n");
    EXPECT_FALSE(fs::exists(ws / "ro" / "report.txt"));
    EXPECT_FALSE(fs::exists(ws / "ro" / "new-report.txt"));
  }
}

// What no run could read whole (a FIFO without a writer, a device that never ends), a
// line longer than a line may be, a report the open would refuse or wait on for ever,
// or one that another run is writing, is refused at the start: one line names the file
// (and the line), the command file stays and the earlier report keeps every byte. The
// runs have no terminal, as a batch job has none.
TEST(BralvineStart, AnInputNoRunCouldReadOrAReportItCouldNotOpenIsRefusedAtTheStart) {
  struct Case {
    const char* what;
    int line;          // of the command file, given `name` instead of the example's
    std::string name;  // empty: the example's name stays
    void (*prepare)(const fs::path& dir);
    // After "open unit N: file '<the file named>'", or a whole message from "file '".
    std::string says;
    bool held = false;             // another run is writing the report
    const char* marked = nullptr;  // a file or folder with an attribute (chattr) ...
    char attribute = 'a';          // ... append-only, or 'i' immutable
  };
  static const auto fifo_instead_of = [](const fs::path& file) {
    fs::remove(file);
    mkfifo(file.c_str(), 0600);
  };
  const std::string long_name(300, 'n');
  const std::vector<Case> cases = {
      {"a FIFO without a writer as the station file", 4, "",
       [](const fs::path& dir) { fifo_instead_of(dir / "stations.dat"); },
       "3: file 'stations.dat' is a FIFO, not a regular file"},
      {"a FIFO without a writer as the traffic data file", 3, "",
       [](const fs::path& dir) { fifo_instead_of(dir / "traffic.dat"); },
       "2: file 'traffic.dat' is a FIFO, not a regular file"},
      {"/dev/zero as the general data file", 2, "/dev/zero", nullptr,
       "1: file '/dev/zero' is a character device, not a regular file"},
      {"a traffic value across column 4096", 3, "",
       [](const fs::path& dir) {
         std::string line = "150000.0 20.0 3.0";
         line.resize(4092, ' ');
         write_file(dir / "traffic.dat", "Design lane traffic\n1\n1\n" + line + " 0.90\n");
       },
       "2: file 'traffic.dat', line 4: a line of 4097 bytes, longer than the 4096 bytes that a "
       "line may hold"},
      {"a report that links into a missing folder", 5, "",
       [](const fs::path& dir) {
         fs::remove(dir / "report.txt");
         fs::create_symlink("missing/report.txt", dir / "report.txt");
       },
       "7: file 'report.txt' cannot be created: No such file or directory"},
      {"a report name longer than the system takes", 5, long_name, nullptr,
       "7: file '" + long_name + "' cannot be opened: File name too long"},
      {"a report that is a FIFO", 5, "report.fifo",
       [](const fs::path& dir) { mkfifo((dir / "report.fifo").c_str(), 0600); },
       "7: file 'report.fifo' is a FIFO; an output must be a regular file or a character "
       "device"},
      {"a report that is a block device", 5, "report.disk",
       [](const fs::path& dir) {
         // Major 240 is for local use: no driver, nothing a run could write to.
         mknod((dir / "report.disk").c_str(), S_IFBLK | 0600, makedev(240, 0));
       },
       "7: file 'report.disk' is a block device; an output must be a regular file or a "
       "character device"},
      {"/dev/tty as the report of a run without a terminal", 5, "/dev/tty", nullptr,
       "7: file '/dev/tty' cannot be written: No such device or address"},
      {"an append-only report", 5, "", nullptr,
       "7: file 'report.txt' cannot be written: Operation not permitted", false, "report.txt"},
      {"a report that another run is writing", 5, "", nullptr,
       "7: file 'report.txt' is in use: another run is writing it", true},
      // Attributes bind root too: such a command file would be left after the run.
      {"an immutable command file", 5, "new-report.txt", nullptr,
       "file 'bralvine.cmd', unit 11: cannot delete: Operation not permitted", false,
       "bralvine.cmd", 'i'},
      {"an append-only command file", 5, "new-report.txt", nullptr,
       "file 'bralvine.cmd', unit 11: cannot delete: Operation not permitted", false,
       "bralvine.cmd"},
      {"a command file in an append-only folder", 5, "new-report.txt", nullptr,
       "file 'bralvine.cmd', unit 11: cannot delete: Operation not permitted", false, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    std::vector<std::string> lines = lines_of(command_text);
    if (!c.name.empty()) lines[static_cast<std::size_t>(c.line - 1)] = c.name;
    std::string command;
    for (const std::string& line : lines) command += line + "\n";
    write_file(ws / "bralvine.cmd", command);
    write_file(ws / "report.txt", "an earlier report\n");
    if (c.prepare != nullptr) c.prepare(ws.dir());
    RunResult run;
    {
      std::optional<runtime::testing::HeldByAnotherRun> other_run;
      std::optional<runtime::testing::FileAttribute> marked;
      if (c.held) {
        ASSERT_TRUE(other_run.emplace(ws / "report.txt").held());
      }
      if (c.marked != nullptr) {
        ASSERT_TRUE(marked.emplace(ws / c.marked, c.attribute).made())
            << "chattr +" << c.attribute << " is not taken in " << ws.dir();
      }
      run = runtime::testing::run_program_in(ws.dir(), BRALVINE_EXE, "bralvine.cmd", "setsid -w ");
    }
    // A relative name is named by its full path in the run's folder.
    std::string says = c.says;
    if (says.find("file '/") == std::string::npos)
      says.insert(says.find('\'') + 1, ws.dir().string() + "/");
    if (!says.starts_with("file '")) says = "open unit " + says;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Bralvine: run-time error: " + says + "\n");
    EXPECT_EQ(read_file(ws / "bralvine.cmd"), command);
    if (fs::is_regular_file(ws / "report.txt")) {
      EXPECT_EQ(read_file(ws / "report.txt"), "an earlier report\n");
    }
    EXPECT_FALSE(fs::exists(ws / "new-report.txt"));
    EXPECT_FALSE(fs::exists(ws / "missing"));
  }
}

// Without a display every failure at the start, before the window is set up, leaves
// exactly one line on standard error; the prompts that a frame would show, answered
// by themselves without a terminal, go to standard output where the window's lines go.
TEST(BralvineStart, AFailedStartLeavesOneLineOnStandardErrorAndThePromptsOnStandardOutput) {
  struct Case {
    const char* what;
    std::string command_file;  // the text of bralvine.cmd
    std::string argument;      // the command line
    std::string says;          // after "Bralvine: "
    std::string asked;         // on standard output before the exit prompt
  };
  Workspace ws;  // each run fails before it changes a file
  const auto at = [&ws](const char* name) { return "file '" + (ws / name).string() + "'"; };
  const std::vector<Case> cases = {
      {"an input that is missing",
       "standard.dat\ngeneral.dat\nmissing.dat\nstations.dat\nreport.txt\n", "bralvine.cmd",
       "run-time error: open unit 2: " + at("missing.dat") + " does not exist (status OLD)", ""},
      {"a command file that ends early", "standard.dat\ngeneral.dat\n", "bralvine.cmd",
       "run-time error: " + at("bralvine.cmd") +
           ", unit 11: end of file after line 2, expected a line",
       ""},
      {"an empty command file", "", "bralvine.cmd",
       "run-time error: " + at("bralvine.cmd") + ", unit 11: the file is empty, expected a line",
       ""},
      {"a command file that is missing", command_text, "none.cmd",
       "run-time error: open unit 11: " + at("none.cmd") + " does not exist (status OLD)", ""},
      {"no command file named", command_text, "", "no command file was chosen",
       "Open: Select File for Unit 11\nA File Must be Selected\n\nTerminate Program? Yes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(ws / "bralvine.cmd", c.command_file);
    const RunResult run = ws.RunFolder::run(BRALVINE_EXE, c.argument);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Bralvine: " + c.says + "\n");
    EXPECT_EQ(run.out, c.asked + failed_start_prompt);
  }
}

// A blank name line is refused before anything is opened, and the message names the
// command file, the line and the file that line is to name.
TEST(BralvineStart, ABlankNameLineIsNamedByTheCommandFileAndItsLine) {
  struct Case {
    int line;  // of the command file
    const char* names;
  };
  const std::vector<Case> cases = {
      {1, "standard value file"},
      {4, "station file"},
      {5, "report file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Workspace ws;
    std::vector<std::string> lines = lines_of(command_text);
    lines[static_cast<std::size_t>(c.line - 1)] = "  ";
    std::string command;
    for (const std::string& line : lines) command += line + "\n";
    write_file(ws / "bralvine.cmd", command);
    write_file(ws / "report.txt", "an earlier report\n");
    const RunResult run = ws.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Bralvine: run-time error: " + (ws / "bralvine.cmd").string() + ", line " +
                           std::to_string(c.line) + ": a blank line where the name of the " +
                           c.names + " belongs\n");
    EXPECT_EQ(run.out, failed_start_prompt);
    EXPECT_EQ(read_file(ws / "bralvine.cmd"), command);
    EXPECT_EQ(read_file(ws / "report.txt"), "an earlier report\n");
  }
}

// A text file saved with a UTF-8 signature (as some Windows editors save) reads as
// the same file without it: the report and the window are the same byte for byte.
TEST(BralvineStart, AUtf8SignatureBeforeATextFileIsSkipped) {
  Workspace plain;
  const RunResult plain_run = plain.run();
  ASSERT_EQ(plain_run.exit_code, 0) << plain_run.err;
  const std::string plain_report = read_file(plain / "report.txt");
  for (const char* file : {"bralvine.cmd", "standard.dat", "general.dat", "traffic.dat"}) {
    SCOPED_TRACE(file);
    Workspace ws;
    write_file(ws / file, "\xEF\xBB\xBF" + read_file(ws / file));
    const RunResult run = ws.run();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(ws / "report.txt"), plain_report);
    EXPECT_EQ(run.out, plain_run.out);
  }
}

// A control byte where a number belongs is named by its code, never echoed to the
// terminal, with the file and the line.
TEST(BralvineStart, AControlByteInANumberIsNamedByItsCode) {
  struct Case {
    const char* file;
    std::string text;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"traffic.dat", std::string("Design lane traffic\n1\n1\n150000.0 20.0 \0 0.9\n", 44),
       "traffic.dat', unit 2, line 4: expected a real number, found a non-text byte 0x00"},
      {"general.dat", "Title\n\x1b[31m1\n",
       "general.dat', unit 1, line 2: expected an integer, found a non-text byte 0x1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Workspace ws;
    write_file(ws / c.file, c.text);
    const RunResult run = ws.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
    EXPECT_EQ(
        std::count_if(run.err.begin(), run.err.end(),
                      [](char ch) { return static_cast<unsigned char>(ch) < 0x20 && ch != '\n'; }),
        0)
        << run.err;
  }
}

TEST(BralvineRun, BadInputNamesFileAndRecordAndKeepsWhatWasWritten) {
  struct Case {
    const char* what;
    void (*edit)(const Workspace&);
    const char* message;
    bool station1_written;
  };
  const Case cases[] = {
      {"units switch",
       [](const Workspace& ws) {
         std::string text = read_file(ws / "general.dat");
         text.replace(text.find("\n1\n"), 3, "\n2\n");
         write_file(ws / "general.dat", text);
       },
       "general.dat, record 2: units switch 2", false},
      {"layer count", [](const Workspace& ws) { ws.patch_station(2, 111, std::int16_t{7}); },
       "stations.dat, record 2 (station STA 25+00): existing layer count 7", true},
      {"material code", [](const Workspace& ws) { ws.patch_station(2, 117, 8.0f); },
       "stations.dat, record 2 (station STA 25+00): layer 3 material code 8", true},
      {"increment", [](const Workspace& ws) { ws.patch_station(1, 103, 0.0f); },
       "stations.dat, record 1 (station STA 10+00): thickness increment 0", false},
      // Values that passed the checks and trapped later, or vanished in a conversion.
      {"fatigue b",
       [](const Workspace& ws) {
         write_file(ws / "standard.dat", "1 70.0\n2 4.47E17 -3.29E38 -0.854\n3 9.94E17 -4.477\n");
       },
       "standard.dat, record 2: fatigue coefficient b -3.29e+38 lies outside -100 to 100", false},
      {"rutting f",
       [](const Workspace& ws) {
         write_file(ws / "standard.dat", "1 70.0\n2 4.47E17 -3.291 -0.854\n3 9.94E17 4.47E17\n");
       },
       "standard.dat, record 3: rutting coefficient f 4.47e+17 lies outside -100 to 100", false},
      {"design-period total",
       [](const Workspace& ws) { write_file(ws / "traffic.dat", "Total\n1\n0\n9.9E29 9.9E29\n"); },
       "traffic.dat, record 4: the design traffic exceeds any finite number", false},
      {"period volume",
       [](const Workspace& ws) {
         std::string text = read_file(ws / "general.dat");
         text.replace(text.find("1.00 1.20 1.10 0.80"), 19, "1E-30 1E-30 1E-30 1E-30");
         text.replace(text.find("3.0 3.0 3.0 3.0"), 15, "1E-20 1E-20 1E-20 1E-20");
         write_file(ws / "general.dat", text);
       },
       "general.dat, record 7: the traffic volumes times the period lengths of record 9 sum to "
       "4e-50, too small for a 4-byte value",
       false},
      {"layer thickness",
       [](const Workspace& ws) {
         ws.patch_station(1, 79, std::int16_t{0});  // cm
         ws.patch_station(1, 145, 1.4e-45f);
       },
       "stations.dat, record 1 (station STA 10+00): layer 2 thickness 1.4013e-45 lies outside "
       "0.01 to 1000",
       false},
      {"iteration limit", [](const Workspace& ws) { ws.patch_station(2, 225, std::int16_t{0}); },
       "stations.dat, record 2 (station STA 25+00): iteration limit of the modulus solution 0 "
       "must be at least 1",
       true},
      {"tolerance", [](const Workspace& ws) { ws.patch_station(2, 227, -1.0f); },
       "stations.dat, record 2 (station STA 25+00): tolerance of the modulus solution (%) -1 "
       "must be above 0",
       true},
      {"empty station file", [](const Workspace& ws) { write_file(ws / "stations.dat", ""); },
       "stations.dat, the file is empty", false},
      {"short record",
       [](const Workspace& ws) {
         std::string bytes = read_file(ws / "stations.dat");
         write_file(ws / "stations.dat", bytes.substr(0, bytes.size() - 10));
       },
       "stations.dat, record 2: shorter than 231 bytes", true},
  };
  for (const Case& c : cases) {
    Workspace ws;
    c.edit(ws);
    const RunResult run = ws.run();
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_TRUE(contains(run.err, c.message)) << c.what << ": " << run.err;
    // One line for a script, led by the program's name.
    EXPECT_EQ(run.err.rfind("Bralvine: Error in ", 0), 0u) << c.what << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << ": " << run.err;
    EXPECT_TRUE(contains(run.out, std::string(19, ' ') + "Error in ")) << c.what;
    EXPECT_FALSE(contains(run.out, "Done!")) << c.what;
    const std::string report = fs::exists(ws / "report.txt") ? read_file(ws / "report.txt") : "";
    EXPECT_EQ(contains(report, "Overlay Thickness (in):  5.00"), c.station1_written) << c.what;
  }
}

// Limits compare with the value as stored: a coefficient of 1.0E30 in 4 bytes is not
// above the limit 1e30 in 4 bytes.
TEST(BralvineRun, ACoefficientAtTheLimitIsAccepted) {
  Workspace ws;
  write_file(ws / "standard.dat", "1 70.0\n2 4.47E17 -3.291 -0.854\n3 1.0E30 -4.477\n");
  const RunResult run = ws.run();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "Done!"));
}

TEST(BralvineRun, AReportOverAnInputIsRefusedBeforeAnythingIsWritten) {
  Workspace ws;
  const std::string command =
      "standard.dat\ngeneral.dat\ntraffic.dat\nstations.dat\n./general.dat\n";
  write_file(ws / "bralvine.cmd", command);
  const std::string general = read_file(ws / "general.dat");
  const RunResult run = ws.run();
  EXPECT_EQ(run.exit_code, 1);
  // The failure's line; the exit prompt of a failed start goes to standard output.
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            "Bralvine: run-time error: " + (ws / "bralvine.cmd").string() +
                ", lines 2 and 5: the report file '" + (ws / "./general.dat").string() +
                "' is the same file as the general data file '" + (ws / "general.dat").string() +
                "'; an output may not overwrite an input or another output\n");
  EXPECT_EQ(read_file(ws / "bralvine.cmd"), command);
  EXPECT_EQ(read_file(ws / "general.dat"), general);
  EXPECT_EQ(run.out, failed_start_prompt);
}

TEST(BralvineRun, NamesAreTakenFromTheCommandFilesFolder) {
  Workspace ws;
  fs::create_directories(ws / "elsewhere");
  const RunResult run =
      runtime::testing::run_program_in(ws / "elsewhere", BRALVINE_EXE, "../bralvine.cmd");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GT(fs::file_size(ws / "report.txt"), 0u);
  EXPECT_FALSE(fs::exists(ws / "elsewhere" / "report.txt"));
}

TEST(BralvineRun, ARealBeyondTheFloatRangeIsNamedWithItsFileAndLine) {
  Workspace ws;
  write_file(ws / "standard.dat", "1 70.0\n2 9e38 -3.291 -0.854\n3 1.365E-9 4.477\n");
  const RunResult run = ws.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Bralvine: run-time error: file '" + (ws / "standard.dat").string() +
                         "', unit 4, line 2: real '9e38' out of range for a 4-byte real\n");
}

TEST(BralvineRun, EquationSolverFailureEndsTheRunKeepingTheReport) {
  Workspace ws;
  ws.patch_station(2, 225, std::int16_t{1});  // ITMAX 1: too few calls for two equations
  const RunResult run = ws.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(contains(run.out + run.err,
                       "The number of calls to the function has exceeded ITMAX*(N+1) = 3."));
  EXPECT_FALSE(contains(run.out, "Done!"));
  const std::vector<std::string> report = lines_of(read_file(ws / "report.txt"));
  EXPECT_EQ(report.back(), " ");  // station 2's layer table, nothing after it
  EXPECT_TRUE(contains(read_file(ws / "report.txt"), "Overlay Thickness (in):  5.00"));
}

TEST(BralvineRun, MetricStationAndOtherTrafficType) {
  Workspace ws;
  ws.patch_station(1, 79, std::int16_t{0});
  write_file(ws / "traffic.dat", "County road counts\n2\n7\n4000.0 12.5 0.85 15.0 0.0 0.55\n");
  const RunResult run = ws.run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string report = read_file(ws / "report.txt");
  for (const char* line :
       {"\nAverage Daily Traffic (one way) :     4000.\n", "\nTruck Percentage :  12.50\n",
        "\nTruck Factor :  .85\n", "\nDesign Period (years) :  15.0\n",
        "\nAnnual Traffic Growth :    .0\n", "\nLane Distribution Factor (decimal) :  .55\n",
        // 365 x 4000 x 0.125 x 0.85 x 0.55 x 15 = 1279781.25
        "\nTotal Design Traffic (80 kNESALs) :  1279781.\n", "\n*\tRatio\t(cm)\t(MPa)\n",
        "\ncPavement Moduli Used (MPa)\n", "\n#Max. Surface Deflection (microns): \t",
        "\nOverlay Thickness (cm): "})
    EXPECT_TRUE(contains(report, line)) << line;
  EXPECT_TRUE(contains(run.out, "Overlay Thickness (cm): "));
}

TEST(BralvineRun, OneRecordGivesRouteAndStation) {
  Workspace ws;
  write_file(ws / "stations.dat", read_file(ws / "stations.dat").substr(0, 231));
  const RunResult run = ws.run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string report = read_file(ws / "report.txt");
  EXPECT_TRUE(contains(
      report, "\nRoute:  State Route 12, milepost 4.0 to 6.5\nLine\nStation: STA 10+00 \n"));
  EXPECT_FALSE(contains(report, "STA 25+00"));
  EXPECT_TRUE(contains(run.out, "Done!"));
}

TEST(BralvineRun, ExtremeStressDependentLayersEndWithoutATrap) {
  for (const float k1 : {1.0e6f, 0.002f}) {  // ksi
    Workspace ws;
    ws.patch_station(2, 177 + 4, k1);
    ws.patch_station(2, 177 + 8, k1);
    const RunResult run = ws.run();
    EXPECT_EQ(run.exit_code, 0) << k1 << ": " << run.err;
    EXPECT_TRUE(contains(run.out, "Done!")) << k1;
  }
}

// A modulus solution that fails says where: the station's record and name and the
// season, before the solver's own line, on standard error and in the window. The run
// ends there, the report keeping the station before.
TEST(BralvineRun, AFailedModulusSolutionNamesTheStationAndTheSeason) {
  struct Case {
    const char* what;
    std::int16_t iteration_limit;
    const char* coarse_factors;  // records 5 and 6 of the general data file
    const char* fine_factors;
    std::string where, calls;
  };
  const Case cases[] = {
      {"first season", 1, "0.85 1.00 0.95 1.10", "0.70 1.00 0.90 1.20", "season Spring", "3"},
      // Spring's start lies near its solution, Summer's farther from it.
      {"a later season", 2, "0.85 0.85 0.95 1.10", "0.70 0.30 0.90 1.20", "season Summer", "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    ws.patch_station(2, 225, c.iteration_limit);
    std::string general = read_file(ws / "general.dat");
    general.replace(general.find("0.85 1.00 0.95 1.10"), 19, c.coarse_factors);
    general.replace(general.find("0.70 1.00 0.90 1.20"), 19, c.fine_factors);
    write_file(ws / "general.dat", general);
    const RunResult run = ws.run();
    EXPECT_EQ(run.exit_code, 1);
    const std::string message =
        "Error in Station File stations.dat, record 2 (station STA 25+00), " + c.where +
        ": *** FATAL ERROR 1 from solve_nonlinear_system.  The number of calls to the function "
        "has exceeded ITMAX*(N+1) = " +
        c.calls + ".  The user may try a new initial guess.";
    EXPECT_EQ(run.err, "Bralvine: " + message + "\n");
    const std::vector<std::string> window = lines_of(run.out);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(window.back(), std::string(19, ' ') + message);
    const std::string report = read_file(ws / "report.txt");
    // Station 1 in full, station 2's layer table and nothing after it.
    const std::vector<std::string> lines = lines_of(report);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.rfind("Overlay Thickness (in): ", 0) == 0;
                            }),
              1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " ");
    EXPECT_TRUE(contains(report, "\nStation: STA 25+00 \n"));
  }
}

}  // namespace
