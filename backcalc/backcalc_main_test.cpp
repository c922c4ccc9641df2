// End-to-end runs of the real korvadin on small input sets in a temporary directory.
#include "backcalc/backcalc_main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/child_process_test_support.h"
#include "runtime/program_test_support.h"

namespace backcalc {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path() / "examples" / "korvadin";

using runtime::testing::read_file;
using runtime::testing::write_file;
using RunResult = runtime::testing::ProgramRun;

// Lines of a small three-layer English input set; each test changes what it needs.
struct InputSet {
  std::string standard = "1 70.0\n2 0.0796 3.291 0.854\n3 1.365E-9 4.477\n";
  std::vector<std::string> general = {
      "Fixture - three layers, English units",  // line 1
      "3, 1, 5.91, 4, 0",                       // 2 system record
      "0 12 24 36",                             // 3 sensor record
      "0, 1, 1, 0",                             // 4 option record
      "1 0 0.35 400 50 3000",                   // 5 layer records
      "2 0 0.40 30 5 300",                      // 6
      "3 1 0.45 15",                            // 7
      "30 1.0 0.5",                             // 8 tolerance record
  };
  std::vector<std::string> deflection = {
      "Fixture route",
      "STA1 1 4.0 10.0 0 0 70 75",
      "9000 20.1 12.3 7.1 4.6",
  };
};

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

class Korvadin : public testing::Test {
 protected:
  void write_inputs(const InputSet& inputs) {
    write_file(dir_ / "standard.dat", inputs.standard);
    write_file(dir_ / "gendata.dat", join(inputs.general));
    write_file(dir_ / "deflect.dat", join(inputs.deflection));
  }

  void write_command_file(int log_unit, const std::string& name = "run.cmd") {
    std::string text = std::to_string(log_unit) +
                       "\nstandard.dat\ngendata.dat\ndeflect.dat\ndetail.out\nsummary.out\n";
    if (log_unit != 0) text += "run.log\n";
    write_file(dir_ / name, text);
  }

  RunResult run(const std::string& command_file = "run.cmd") {
    return folder_.run(KORVADIN_EXE, command_file);
  }

  runtime::testing::RunFolder folder_{"korvadin_e2e"};
  const fs::path& dir_ = folder_.dir();
};

TEST_F(Korvadin, ExampleBatchRunDeletesItsCommandFile) {
  folder_.copy_from(examples);
  const RunResult result = run("batch.cmd");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "batch.cmd"));
  EXPECT_TRUE(fs::exists(dir_ / "korvadin.log"));
  // Every line of the log file carries the one leading blank of its format.
  std::istringstream log(read_file(dir_ / "korvadin.log"));
  for (std::string line; std::getline(log, line);) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line[0], ' ') << line;
  }
}

TEST_F(Korvadin, FailedStartKeepsCommandFileAndReports) {
  struct Case {
    const char* what;
    std::string command_file;
  };
  const std::vector<Case> cases = {
      {"missing deflection data file",
       "9\nstandard.dat\ngendata.dat\nmissing.dat\ndetail.out\nsummary.out\nrun.log\n"},
      {"blank name line", "9\nstandard.dat\n\ndeflect.dat\ndetail.out\nsummary.out\nrun.log\n"},
      {"log unit not an integer",
       "x\nstandard.dat\ngendata.dat\ndeflect.dat\ndetail.out\nsummary.out\nrun.log\n"},
      {"name lines missing", "9\nstandard.dat\ngendata.dat\n"},
      // A log file on the detail output's unit would write into the detail output.
      {"log unit of the run",
       "7\nstandard.dat\ngendata.dat\ndeflect.dat\ndetail.out\nsummary.out\nrun.log\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_inputs(InputSet{});
    write_file(dir_ / "detail.out", "old detail\n");
    write_file(dir_ / "run.cmd", c.command_file);
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(result.err.empty());
    EXPECT_EQ(read_file(dir_ / "run.cmd"), c.command_file);
    EXPECT_EQ(read_file(dir_ / "detail.out"), "old detail\n");
    EXPECT_FALSE(fs::exists(dir_ / "run.log"));
  }
}

// Names are taken whole, past 80 characters, without the CR of a DOS line end.
TEST_F(Korvadin, LongNamesAndDosLineEnds) {
  const std::string folder(90, 'd');
  fs::create_directories(dir_ / folder);
  InputSet inputs;
  inputs.standard = "2 70.0\n";
  write_inputs(inputs);
  for (const char* name : {"standard.dat", "gendata.dat", "deflect.dat"})
    fs::rename(dir_ / name, dir_ / folder / name);
  const std::string f = folder + "/";
  write_file(dir_ / "run.cmd", "9\r\n" + f + "standard.dat\r\n" + f + "gendata.dat\r\n" + f +
                                   "deflect.dat  \r\n" + f + "detail.out\r\n" + f +
                                   "summary.out\r\n" + f + "run.log\r\n");
  const RunResult result = run();
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "run.cmd"));
  EXPECT_EQ(read_file(dir_ / folder / "run.log").substr(0, 27), " Error Standard Value File\n");
  EXPECT_TRUE(fs::exists(dir_ / folder / "summary.out"));
}

TEST_F(Korvadin, InteractiveErrorLineShowsNineBlanks) {
  InputSet inputs;
  inputs.standard = "2 70.0\n";
  write_inputs(inputs);
  write_command_file(0);
  const RunResult result = run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir_ / "run.cmd"));
  EXPECT_NE(("\n" + result.out).find("\n         Error Standard Value File\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("          Error Standard"), std::string::npos) << "ten blanks";
  EXPECT_EQ(result.err, "Korvadin: standard.dat, line 1: record id 2, expected 1\n");
}

// Without a display every failure of an interactive start, before the run mode is
// known or after, leaves exactly one line on standard error. The prompts that a frame
// would show, answered by themselves without a terminal, go with the window's lines
// to standard output.
TEST_F(Korvadin, AnInteractiveStartThatFailsLeavesOneLineOnStandardError) {
  const std::string names = "standard.dat\ngendata.dat\nmissing.dat\ndetail.out\nsummary.out\n";
  const std::string exit_prompt = "Program Terminated with exit code 1\nExit Window? Yes\n";
  struct Case {
    const char* what;
    std::string command_file;  // the text of run.cmd
    std::string argument;      // the command line
    std::string says;          // after "Korvadin: "
    std::string asked;         // on standard output, before the exit prompt if any
    bool exit_prompt;          // the failure came while exit mode 1 held
  };
  InputSet inputs;
  inputs.deflection[2] = "9e38 20.1 12.3 7.1 4.6";
  write_inputs(inputs);
  const std::vector<Case> cases = {
      {"an input that is missing", "0\n" + names, "run.cmd",
       "run-time error: open unit 2: file '" + (dir_ / "missing.dat").string() +
           "' does not exist (status OLD)",
       "", true},
      {"a log unit that is no number", "x\n" + names, "run.cmd",
       "run-time error: file '" + (dir_ / "run.cmd").string() +
           "', unit 11, line 1: expected an integer, found 'x'",
       "", true},
      {"a command file that is missing", "", "none.cmd",
       "run-time error: open unit 11: file '" + (dir_ / "none.cmd").string() +
           "' does not exist (status OLD)",
       "", true},
      {"no command file named", "", "", "no command file was chosen",
       "Open: Select File for Unit 11\nA File Must be Selected\n\nTerminate Program? Yes\n", true},
      {"a run-time error of the interactive run", "", "run.cmd",
       "run-time error: deflect.dat, line 3: the drop record 1 of the station at line 2: real "
       "'9e38' out of range for a 4-byte real",
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.command_file.empty())
      write_command_file(0);
    else
      write_file(dir_ / "run.cmd", c.command_file);
    const RunResult result = run(c.argument);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Korvadin: " + c.says + "\n");
    if (c.exit_prompt)
      EXPECT_EQ(result.out, c.asked + exit_prompt);
    else
      EXPECT_EQ(result.out.find("Exit Window?"), std::string::npos) << result.out;
  }
}
// Every input error the program checks itself: its message in the log file, exit
// code 1, and reports that existed before left as they were.
TEST_F(Korvadin, CheckedInputErrors) {
  struct Case {
    const char* what;
    int line;  // general data line to replace, 0 for none
    std::string text;
    std::vector<std::string> log;    // expected log lines, without the leading blank
    std::string system_record = {};  // in place of line 2, when given
  };
  const std::string at = "Error in General Data File gendata.dat, line ";
  const std::string read_error = "Error in General Data File! Press <Enter> to Continue...";
  // Without a weight above 0 every drop met the RMS tolerance at its seeds, unfitted.
  const std::string given_weights = "3, 1, 5.91, 4, 2";
  const std::string no_weight =
      ": no Sensor Weight is greater than 0, no sensor that the fit can use";
  const std::vector<Case> cases = {
      {"layers", 2, "6, 1, 5.91, 4, 0", {at + "2: Number of Layers 6 is not 1 to 5"}},
      {"no layer", 2, "0, 1, 5.91, 4, 0", {at + "2: Number of Layers 0 is not 1 to 5"}},
      {"units", 2, "3, 2, 5.91, 4, 0", {at + "2: Unit Switch 2 is not 0 or 1"}},
      {"radius",
       2,
       "3, 1, 0, 4, 0",
       {at + "2: Plate Radius 0 is outside 0.5 to 50 in, beyond any load plate"}},
      {"sensors", 2, "3, 1, 5.91, 11, 0", {at + "2: Number of Sensors 11 is not 1 to 10"}},
      {"weighting", 2, "3, 1, 5.91, 4, 3", {at + "2: Weighting Option 3 is not 0, 1 or 2"}},
      {"stiff", 4, "0, 1, 1, 2", {at + "4: Stiff Layer 2 is not 0 or 1"}},
      {"layer number", 6, "4 0 0.40 30 5 300", {at + "6: Layer Number 4 is not 1 to 3"}},
      {"repeated", 6, "1 0 0.40 30 5 300", {at + "6: Layer 1 is given twice"}},
      {"fixed flag", 7, "3 2 0.45 15", {at + "7: Fixed Flag 2 is not 0 or 1"}},
      {"modulus", 7, "3 1 0.45 0", {at + "7: the Seed Modulus must be greater than 0"}},
      {"read error",
       6,
       "2 0 0.40 abc 5 300",
       {read_error, "gendata.dat, line 6: layer record: expected a real number, found 'abc'"}},
      {"evaluation layer", 0, "0 4 1", {at + "9: evaluation point 1: Layer 4 is not 1 to 3"}},
      {"no weight above 0", 3, "0 12 24 36 0 0 0 0", {at + "3" + no_weight}, given_weights},
      {"weights of 0 and below on a line of their own",
       3,
       "0 12 24 36\n0 -1 -0.5 0",
       {at + "4, in the record that begins on line 3" + no_weight},
       given_weights},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputSet inputs;
    if (!c.system_record.empty()) inputs.general[1] = c.system_record;
    if (c.line > 0)
      inputs.general[c.line - 1] = c.text;
    else
      inputs.general.push_back(c.text);
    write_inputs(inputs);
    write_file(dir_ / "detail.out", "old detail\n");
    write_file(dir_ / "summary.out", "old summary\n");
    write_command_file(9);
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 1) << result.err;
    std::string expected;
    for (const auto& line : c.log) expected += " " + line + "\n";
    const std::string log = read_file(dir_ / "run.log");
    if (c.what == std::string("read error")) {
      EXPECT_EQ(log.substr(0, read_error.size() + 2), " " + read_error + "\n") << log;
    } else {
      EXPECT_EQ(log, expected);
    }
    EXPECT_EQ(read_file(dir_ / "detail.out"), "old detail\n");
    EXPECT_EQ(read_file(dir_ / "summary.out"), "old summary\n");
    EXPECT_FALSE(fs::exists(dir_ / "run.cmd"));
    // One line for a script: the log's line that names the file and the line.
    EXPECT_EQ(result.err, "Korvadin: " + c.log.back() + "\n");
  }
}

TEST_F(Korvadin, InputErrorsOfThePrograms) {
  const std::string read_error = " Error in General Data File! Press <Enter> to Continue...\n";
  struct Case {
    const char* what;
    InputSet inputs;
    std::string log;
  };
  std::vector<Case> cases;
  {
    InputSet i;
    i.standard = "2 70.0\n";
    cases.push_back(
        {"standard", i,
         " Error Standard Value File\n standard.dat, line 1: record id 2, expected 1\n"});
  }
  {
    InputSet i;
    i.general.resize(6);  // ends inside the layer records
    cases.push_back(
        {"end", i,
         read_error + " gendata.dat: the file ends after line 6, before the layer record\n"});
    i.general[5] = "2 0 0.40";  // the layer record's first line, cut short
    cases.push_back({"end inside", i,
                     read_error +
                         " gendata.dat, line 6: the file ends before the layer record, which "
                         "begins there, is complete\n"});
  }
  {
    InputSet i;
    i.general[1] = "4, 1, 5.91, 4, 0";
    i.general[3] = "0, 1, 0, 0";
    i.general.insert(i.general.begin() + 7, "4 1 0.45 100");
    cases.push_back({"seed option", i,
                     " Number of Layers more than 3, Wrong Seed Moduli Option\n"
                     " gendata.dat, line 4: Seed Moduli Option 0 with 4 layers\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_inputs(c.inputs);
    write_file(dir_ / "detail.out", "old detail\n");
    fs::remove(dir_ / "summary.out");
    write_command_file(9);
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(read_file(dir_ / "run.log"), c.log);
    const std::string last_line = c.log.substr(c.log.rfind('\n', c.log.size() - 2) + 1);
    EXPECT_EQ(result.err, "Korvadin:" + last_line);
    EXPECT_EQ(read_file(dir_ / "detail.out"), "old detail\n");
    EXPECT_EQ(read_file(dir_ / "summary.out"), "");  // created by its open, never written
  }
}

TEST_F(Korvadin, FourLayersWithSeedOptionOnePassTheCheck) {
  InputSet inputs;
  inputs.general[1] = "4, 1, 5.91, 4, 0";
  inputs.general[3] = "0, 1, 1, 1";
  inputs.general.insert(inputs.general.begin() + 7, "4 1 0.45 100");
  inputs.deflection = {"Fixture route"};  // no stations
  write_inputs(inputs);
  write_command_file(9);
  const RunResult result = run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(dir_ / "run.log").find("Error"), std::string::npos);
}

TEST_F(Korvadin, StationErrors) {
  struct Case {
    const char* what;
    std::string station_line;
    int exit_code;
    std::string message;  // in the log file or on standard error
  };
  const std::string at = "Error in Deflection Data File deflect.dat, line 2: ";
  const std::vector<Case> cases = {
      {"drops", "STA1 17 4.0 10.0 0 0 70 75", 1, at + "Number of Drops 17 is not 1 to 16"},
      {"no drop", "STA1 0 4.0 10.0 0 0 70 75", 1, at + "Number of Drops 0 is not 1 to 16"},
      {"thickness", "STA1 1 4.0 0 0 0 70 75", 1,
       at + "Layer 2 Thickness 0 is outside 0.1 to 1000 in, beyond any pavement layer"},
      {"no separator", std::string(80, 'S') + " 1 4 10 0 0 70 75", 1,
       at + "no blank, comma or TAB ends the station name within the first 80 characters"},
      {"nothing after the name", "STA1   ", 1,
       "deflect.dat, line 2: no values after the station name"},
      {"missing temperature", "STA1 1 4.0 10.0 0 0 70", 1, "deflect.dat, line 2"},
      {"blank line before a station", "", 1, "deflect.dat, line 2: a blank line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputSet inputs;
    inputs.deflection[1] = c.station_line;
    if (c.station_line.empty()) inputs.deflection.push_back("STA1 1 4.0 10.0 0 0 70 75");
    write_inputs(inputs);
    write_command_file(9);
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, c.exit_code);
    const std::string log = read_file(dir_ / "run.log");
    EXPECT_TRUE(log.find(c.message) != std::string::npos ||
                result.err.find(c.message) != std::string::npos)
        << "log: " << log << "\nstderr: " << result.err;
  }
}

// Values that passed the checks and then trapped, ran without end or for minutes:
// each is refused where it is read, naming the file and line, and saying why.
TEST_F(Korvadin, ValuesNoPavementCanHaveAreRefused) {
  struct Case {
    const char* what;
    void (*edit)(InputSet&);
    std::string message;  // in the log file or on standard error
  };
  const std::string general = "Error in General Data File gendata.dat, line ";
  const std::string station = "Error in Deflection Data File deflect.dat, line 2: ";
  const std::string layer = " is outside 0.1 to 1000 in, beyond any pavement layer";
  const std::string basin = " is outside 0 to 500 in, beyond any deflection basin";
  const std::string temperature = " is outside -100 to 200 deg F, beyond any pavement temperature";
  const std::vector<Case> cases = {
      {"air temperature",
       [](InputSet& i) {
         i.general[3] = "1, 2, 1, 0";  // adjustment on, the first temperature
         i.deflection[1] = "STA1 1 4.0 10.0 0 0 1000 75";
       },
       station + "First Temperature 1000" + temperature},
      {"second temperature",
       [](InputSet& i) {
         i.general[3] = "1, 1, 1, 0";
         i.deflection[1] = "STA1 1 4.0 10.0 0 0 70 -500";
       },
       station + "Second Temperature -500" + temperature},
      {"reference temperature", [](InputSet& i) { i.standard = "1 1000.0\n"; },
       "Error in Standard Value File standard.dat, line 1: Reference Temperature 1000" +
           temperature},
      {"thickness 1e-30", [](InputSet& i) { i.deflection[1] = "STA1 1 1e-30 10.0 0 0 70 75"; },
       station + "Layer 1 Thickness 1e-30" + layer},
      {"thickness 0.001", [](InputSet& i) { i.deflection[1] = "STA1 1 0.001 10.0 0 0 70 75"; },
       station + "Layer 1 Thickness 0.001" + layer},
      {"metric thickness",
       [](InputSet& i) {
         i.general[1] = "3, 0, 15.0, 4, 0";
         i.deflection[1] = "STA1 1 0.1 25.0 0 0 20 24";
       },
       station + "Layer 1 Thickness 0.1 is outside 0.25 to 2540 cm, beyond any pavement layer"},
      {"offset 3e38", [](InputSet& i) { i.general[2] = "0 12 24 3e38"; },
       general + "3: Sensor 4 Offset 3e+38" + basin},
      {"offset 600000", [](InputSet& i) { i.general[2] = "0 12 600000 36"; },
       general + "3: Sensor 3 Offset 600000" + basin},
      {"negative offset", [](InputSet& i) { i.general[2] = "-1 12 24 36"; },
       general + "3: Sensor 1 Offset -1" + basin},
      {"evaluation distance", [](InputSet& i) { i.general.push_back("3e38 1 1"); },
       general + "9: evaluation point 1: Distance 3e+38" + basin},
      {"plate radius", [](InputSet& i) { i.general[1] = "3, 1, 200, 4, 0"; },
       general + "2: Plate Radius 200 is outside 0.5 to 50 in, beyond any load plate"},
      // Where an incomplete record began, or that the file is empty.
      {"empty standard file", [](InputSet& i) { i.standard = ""; },
       "standard.dat: the file is empty"},
      {"cut drop record", [](InputSet& i) { i.deflection[2] = "9000 20.1 12.3"; },
       "deflect.dat, line 3: the file ends before the drop record 1 of the station at line 2, "
       "which begins there, is complete"},
      {"missing drop record", [](InputSet& i) { i.deflection.pop_back(); },
       "deflect.dat: the file ends after line 2, before the drop record 1 of the station at "
       "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputSet inputs;
    c.edit(inputs);
    write_inputs(inputs);
    write_command_file(9);
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 1);
    const std::string log = read_file(dir_ / "run.log");
    EXPECT_TRUE(log.find(c.message) != std::string::npos ||
                result.err.find(c.message) != std::string::npos)
        << "log: " << log << "\nstderr: " << result.err;
  }
}

// Under a top layer 25 m thick the overburden is all but the whole stress at the
// subgrade's point: its stresses are all but equal over the drops, the regression's
// slope is enormous and 10 to its intercept is no 4-byte value. That layer gets no
// model (N/A); the stations after it are written as usual.
TEST_F(Korvadin, ARegressionBeyondTheFourByteRangeIsRejected) {
  for (const auto& entry : fs::directory_iterator(examples))
    fs::copy(entry.path(), dir_ / entry.path().filename());
  write_file(dir_ / "gendata.dat",
             join({"Two layers, a deep top layer", "2, 0, 15.0, 8, 0",
                   "0, 20, 30, 45, 60, 90, 120, 150", "0, 1, 1, 0", "1, 0, 0.35, 300, 1, 100000",
                   "2, 0, 0.45, 80, 1, 100000", "100, 1.0, 0.5"}));
  std::vector<std::string> deflection = runtime::testing::lines_of(read_file(dir_ / "deflect.dat"));
  for (std::string& line : deflection) {
    if (line.rfind("KM4+", 0) != 0) continue;  // a station line: name, drops, thicknesses
    std::istringstream fields(line);
    std::string name, drops, h1, h2, h3;
    fields >> name >> drops >> h1 >> h2 >> h3;
    std::string rest;
    std::getline(fields, rest);
    line = name + " " + drops + " 2500 0 0" + rest;
  }
  write_file(dir_ / "deflect.dat", join(deflection));
  const RunResult result = run("batch.cmd");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream detail(read_file(dir_ / "detail.out"));
  int blocks = 0;
  for (std::string line; std::getline(detail, line);) {
    if (line.rfind("K1 (MPa):\t", 0) == 0) {
      ++blocks;
      EXPECT_EQ(line, "K1 (MPa):\tN/A\tN/A");  // layer 1 has no model, nor has layer 2
    }
  }
  EXPECT_EQ(blocks, 3);  // every station with its statistics
}

TEST_F(Korvadin, RunTimeErrorOfABatchRunGoesToTheLogAndStandardError) {
  struct Case {
    const char* what;
    InputSet inputs;
    std::string message;
  };
  std::vector<Case> cases;
  {
    InputSet i;
    i.deflection[1] = "STA1   ";
    cases.push_back({"station line", i, "deflect.dat, line 2: no values after the station name"});
  }
  {
    // A 4-byte real beyond the float range is the reader's message, with the traps on.
    InputSet i;
    i.standard = "1 9e38\n";
    cases.push_back({"real beyond the float range", i,
                     "standard.dat, line 1: real '9e38' out of range for a 4-byte real"});
  }
  {
    InputSet i;
    i.deflection[2] = "9e38 20.1 12.3 7.1 4.6";
    cases.push_back({"deflection beyond the float range", i,
                     "deflect.dat, line 3: the drop record 1 of the station at line 2: real "
                     "'9e38' out of range for a 4-byte real"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_inputs(c.inputs);
    write_command_file(9);
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Korvadin: run-time error: " + c.message + "\n");
    const std::string log = read_file(dir_ / "run.log");
    const std::string last = " run-time error: " + c.message + "\n";
    ASSERT_GE(log.size(), last.size()) << log;
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
  }
}

// A run must not write its reports over its own inputs or over each other: refused
// before anything is opened for writing, the command file kept, nothing written.
TEST_F(Korvadin, OutputsOverAFileOfTheRunAreRefused) {
  struct Case {
    const char* what;
    const char* detail;
    const char* summary;
    const char* log;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"detail over the data", "deflect.dat", "summary.out", "run.log",
       "lines 4 and 5: the detail output '" + (dir_ / "deflect.dat").string() +
           "' is the same file as the deflection data file '" + (dir_ / "deflect.dat").string() +
           "'; an output may not overwrite an input or another output"},
      {"detail and summary alike", "detail.out", "detail.out", "run.log",
       "lines 5 and 6: the summary output"},
      {"log over the detail", "detail.out", "summary.out", "./detail.out",
       "lines 5 and 7: the log file"},
      {"summary over the general data", "detail.out", "sub/../gendata.dat", "run.log",
       "lines 3 and 6: the summary output"},
      {"log over the command file", "detail.out", "summary.out", "run.cmd",
       "run.cmd, line 7: the log file"},
  };
  fs::create_directories(dir_ / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_inputs(InputSet{});
    const std::string command = std::string("9\nstandard.dat\ngendata.dat\ndeflect.dat\n") +
                                c.detail + "\n" + c.summary + "\n" + c.log + "\n";
    write_file(dir_ / "run.cmd", command);
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.rfind("Korvadin: run-time error: " + (dir_ / "run.cmd").string(), 0), 0u)
        << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir_ / "run.cmd"), command);
    EXPECT_EQ(read_file(dir_ / "deflect.dat"), join(InputSet{}.deflection));
    EXPECT_EQ(read_file(dir_ / "gendata.dat"), join(InputSet{}.general));
    for (const char* output : {"detail.out", "summary.out", "run.log"})
      EXPECT_FALSE(fs::exists(dir_ / output)) << output;
  }
}

// Every file is opened before the command file goes: a log that cannot be opened
// leaves it in place, and the message names the full path that was tried.
TEST_F(Korvadin, ALogThatCannotBeOpenedKeepsTheCommandFile) {
  fs::create_directories(dir_ / "a folder");
  for (const char* log : {"no such folder/run.log", "a folder"}) {
    SCOPED_TRACE(log);
    write_inputs(InputSet{});
    const std::string command = std::string("9\nstandard.dat\ngendata.dat\ndeflect.dat\n") +
                                "detail.out\nsummary.out\n" + log + "\n";
    write_file(dir_ / "run.cmd", command);
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("file '" + (dir_ / log).string() + "'"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(dir_ / "run.cmd"), command);
  }
}

// Names in a command file are found beside it, whatever the working folder.
TEST_F(Korvadin, NamesAreTakenFromTheCommandFilesFolder) {
  fs::create_directories(dir_ / "run");
  fs::create_directories(dir_ / "elsewhere");
  for (const auto& entry : fs::directory_iterator(examples))
    fs::copy(entry.path(), dir_ / "run" / entry.path().filename());
  RunResult result =
      runtime::testing::run_program_in(dir_ / "elsewhere", KORVADIN_EXE, "../run/batch.cmd");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "run" / "batch.cmd"));
  for (const char* output : {"detail.out", "summary.out", "korvadin.log"}) {
    EXPECT_GT(fs::file_size(dir_ / "run" / output), 0u) << output;
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / output)) << output;
  }

  // A name that is not there: the message names the full path that was tried.
  write_file(dir_ / "run" / "batch.cmd",
             "9\nstandard.dat\ngendata.dat\nmissing.dat\ndetail.out\nsummary.out\nk.log\n");
  result = runtime::testing::run_program_in(dir_ / "elsewhere", KORVADIN_EXE, "../run/batch.cmd");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Korvadin: run-time error: open unit 2: file '" +
                            (dir_ / "elsewhere" / ".." / "run" / "missing.dat").string() +
                            "' does not exist (status OLD)\n");
}

// A write that fails (here a report on a full device) ends the run when it happens,
// says so once, and the summary and the log keep every line written before.
TEST_F(Korvadin, AFailedWriteEndsTheRunAndTheOtherFilesKeepTheirLines) {
  for (const auto& entry : fs::directory_iterator(examples))
    fs::copy(entry.path(), dir_ / entry.path().filename());
  write_file(dir_ / "batch.cmd",
             "9\nstandard.dat\ngendata.dat\ndeflect.dat\n/dev/full\nsummary.out\nkorvadin.log\n");
  const RunResult result = run("batch.cmd");
  EXPECT_EQ(result.exit_code, 1);
  const std::string message =
      "run-time error: file '/dev/full', unit 7: cannot write: No space left on device";
  EXPECT_EQ(result.err, "Korvadin: " + message + "\n");
  const std::string log = read_file(dir_ / "korvadin.log");
  ASSERT_GE(log.size(), message.size() + 2);
  EXPECT_EQ(log.substr(log.size() - message.size() - 2), " " + message + "\n");
  // Noticed at the first block the device refused, not at the end of the run.
  EXPECT_EQ(log.find("at Station KM4+400"), std::string::npos) << log;
  const std::string summary = read_file(dir_ / "summary.out");
  ASSERT_FALSE(summary.empty());
  EXPECT_EQ(summary.back(), '\n');
}

TEST_F(Korvadin, BlankLinesAfterTheLastStationEndTheData) {
  InputSet inputs;
  inputs.deflection.push_back("");
  inputs.deflection.push_back("   \t");
  write_inputs(inputs);
  write_command_file(9);
  const RunResult result = run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// The start of a run: files it may not read or write, name lines it cannot use, text
// files that begin with a signature, and outputs that hold no data.

// A file the run cannot read, or an output it cannot write, ends the run before it
// deletes or writes a file: one line names that file, the command file stays, and the
// earlier reports and log keep every byte.
TEST_F(Korvadin, AFileThatCannotBeReadOrWrittenEndsTheRunBeforeAnyFileChanges) {
  runtime::testing::OrdinaryUserRuns as_user(folder_, KORVADIN_EXE);
  if (!as_user.skip_reason().empty()) GTEST_SKIP() << as_user.skip_reason();
  struct Case {
    const char* what;
    const char* summary;                                   // the summary output's name
    const char* log;                                       // the log file's name
    std::vector<std::pair<const char*, fs::perms>> locks;  // permissions taken away
    std::string says;
  };
  const auto at = [this](const char* name) { return "file '" + (dir_ / name).string() + "'"; };
  using runtime::testing::read_only_file, runtime::testing::read_only_folder;
  const std::vector<Case> cases = {
      {"standard value file",
       "summary.out",
       "run.log",
       {{"standard.dat", fs::perms::none}},
       "open unit 4: " + at("standard.dat") + " cannot be read: Permission denied"},
      {"general data file",
       "summary.out",
       "run.log",
       {{"gendata.dat", fs::perms::none}},
       "open unit 1: " + at("gendata.dat") + " cannot be read: Permission denied"},
      {"deflection data file",
       "summary.out",
       "run.log",
       {{"deflect.dat", fs::perms::none}},
       "open unit 2: " + at("deflect.dat") + " cannot be read: Permission denied"},
      {"detail output",
       "summary.out",
       "run.log",
       {{"detail.out", read_only_file}},
       "open unit 7: " + at("detail.out") + " cannot be written: Permission denied"},
      {"summary output in a read-only folder",
       "ro/summary.out",
       "run.log",
       {{"ro/summary.out", read_only_file}, {"ro", read_only_folder}},
       "open unit 8: " + at("ro/summary.out") + " cannot be written: Permission denied"},
      {"new log in a read-only folder",
       "summary.out",
       "ro/run.log",
       {{"ro", read_only_folder}},
       "open unit 9: " + at("ro/run.log") + " cannot be created: Permission denied"},
      // The outputs before it are not created either.
      {"new summary and a new log in a read-only folder",
       "new-summary.out",
       "ro/run.log",
       {{"ro", read_only_folder}},
       "open unit 9: " + at("ro/run.log") + " cannot be created: Permission denied"},
      // The run could not delete it once it had read it: no output is made in vain.
      {"command file in a read-only folder",
       "ro/new-summary.out",
       "run.log",
       {{".", read_only_folder}},
       at("run.cmd") + ", unit 11: cannot delete: Permission denied"},
  };
  fs::create_directories(dir_ / "ro");
  const std::vector<std::pair<std::string, std::string>> earlier = {
      {"detail.out", "earlier detail\n"},
      {"summary.out", "earlier summary\n"},
      {"run.log", " earlier log\n"},
      {"ro/summary.out", "earlier summary in ro\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_inputs(InputSet{});
    for (const auto& [name, text] : earlier) write_file(dir_ / name, text);
    const std::string command = std::string("9\nstandard.dat\ngendata.dat\ndeflect.dat\n") +
                                "detail.out\n" + c.summary + "\n" + c.log + "\n";
    write_file(dir_ / "run.cmd", command);
    ASSERT_TRUE(as_user.hand_over());
    for (const auto& [name, perms] : c.locks) fs::permissions(dir_ / name, perms);
    const RunResult result = as_user.run("run.cmd");
    for (auto lock = c.locks.rbegin(); lock != c.locks.rend(); ++lock)
      fs::permissions(dir_ / lock->first, fs::perms::owner_all);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Korvadin: run-time error: " + c.says + "\n");
    EXPECT_EQ(read_file(dir_ / "run.cmd"), command);
    for (const auto& [name, text] : earlier) EXPECT_EQ(read_file(dir_ / name), text) << name;
    EXPECT_FALSE(fs::exists(dir_ / "ro" / "run.log"));
    EXPECT_FALSE(fs::exists(dir_ / "new-summary.out"));
    EXPECT_FALSE(fs::exists(dir_ / "ro" / "new-summary.out"));
  }
}

// A blank name line is refused before anything is opened, and the message names the
// command file, the line and the file that line is to name.
TEST_F(Korvadin, ABlankNameLineIsNamedByTheCommandFileAndItsLine) {
  struct Case {
    int line;  // of the command file
    const char* names;
  };
  const std::vector<Case> cases = {
      {3, "general data file"},
      {5, "detail output"},
      {7, "log file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write_inputs(InputSet{});
    write_file(dir_ / "detail.out", "earlier detail\n");
    std::vector<std::string> lines = {"9",          "standard.dat", "gendata.dat", "deflect.dat",
                                      "detail.out", "summary.out",  "run.log"};
    lines[c.line - 1] = " \t ";
    const std::string command = join(lines);
    write_file(dir_ / "run.cmd", command);
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Korvadin: run-time error: " + (dir_ / "run.cmd").string() + ", line " +
                              std::to_string(c.line) + ": a blank line where the name of the " +
                              c.names + " belongs\n");
    EXPECT_EQ(read_file(dir_ / "run.cmd"), command);
    EXPECT_EQ(read_file(dir_ / "detail.out"), "earlier detail\n");
    EXPECT_FALSE(fs::exists(dir_ / "summary.out"));
  }
}

// A text file saved with a UTF-8 signature (as some Windows editors save) reads as
// the same file without it: the reports and the log are the same byte for byte.
TEST_F(Korvadin, AUtf8SignatureBeforeATextFileIsSkipped) {
  // The log's progress lines end with the time of day, which two runs need not share.
  const auto without_clock = [](const std::string& text) {
    std::string kept;
    for (const std::string& line : runtime::testing::lines_of(text))
      kept += (line.find(" drops at Station ") == std::string::npos
                   ? line
                   : line.substr(0, line.rfind(" at "))) +
              "\n";
    return kept;
  };
  write_inputs(InputSet{});
  write_command_file(9);
  ASSERT_EQ(run().exit_code, 0);
  const std::vector<std::string> outputs = {"detail.out", "summary.out", "run.log"};
  std::vector<std::string> plain;
  for (const std::string& output : outputs)
    plain.push_back(without_clock(read_file(dir_ / output)));
  for (const char* file : {"run.cmd", "standard.dat", "gendata.dat", "deflect.dat"}) {
    SCOPED_TRACE(file);
    write_inputs(InputSet{});
    write_command_file(9);
    write_file(dir_ / file, "\xEF\xBB\xBF" + read_file(dir_ / file));
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    for (std::size_t i = 0; i < outputs.size(); ++i)
      EXPECT_EQ(without_clock(read_file(dir_ / outputs[i])), plain[i]) << outputs[i];
  }
}

// A control byte where a number belongs is named by its code, never echoed to the
// terminal or the log, with the file and the line.
TEST_F(Korvadin, AControlByteInANumberIsNamedByItsCode) {
  struct Case {
    const char* what;
    void (*edit)(InputSet&, std::string& command);
    std::string says;
  };
  const std::vector<Case> cases = {
      {"NUL in a layer record",
       [](InputSet& i, std::string&) {
         i.general[5] = std::string(
             "2 0 0.40 3\0"
             "0 5 300",
             18);
       },
       "gendata.dat, line 6: layer record: expected a real number, found a non-text byte 0x00"},
      {"escape in a deflection",
       [](InputSet& i, std::string&) { i.deflection[2] = "9000 20.1 \x1b[2J12.3 7.1 4.6"; },
       "deflect.dat, line 3: the drop record 1 of the station at line 2: expected a real "
       "number, found a non-text byte 0x1B"},
      {"control byte in the log unit", [](InputSet&, std::string& command) { command[0] = '\x07'; },
       "line 1: expected an integer, found a non-text byte 0x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputSet inputs;
    std::string command =
        "9\nstandard.dat\ngendata.dat\ndeflect.dat\ndetail.out\nsummary.out\n"
        "run.log\n";
    c.edit(inputs, command);
    write_inputs(inputs);
    write_file(dir_ / "run.cmd", command);
    fs::remove(dir_ / "run.log");
    const RunResult result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    const std::string log = fs::exists(dir_ / "run.log") ? read_file(dir_ / "run.log") : "";
    for (const std::string& text : {result.err, log}) {
      EXPECT_EQ(std::count_if(
                    text.begin(), text.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x20 && ch != '\n'; }),
                0)
          << text;
    }
  }
}

// A line of 4098 bytes whose last value straddles column 4096.
std::string straddling_column_4096(std::string head, const std::string& last) {
  head.resize(4098 - last.size() - 1, ' ');
  return head + " " + last;
}

// What no run could read whole, or a line longer than a line may be, or an output
// the open would refuse or wait on for ever, or one that another run is writing, is
// refused at the start: one line names the file (and the line), the command file
// stays, no output is created and the earlier reports and log keep every byte.
// Without the check a FIFO or /dev/zero never ends, a long line is cut and read as
// another number, and two runs write one report in turns. The runs have no terminal,
// as a batch job has none.
TEST_F(Korvadin, AnInputNoRunCouldReadOrAnOutputItCouldNotOpenIsRefusedAtTheStart) {
  struct Case {
    const char* what;
    void (*edit)(InputSet&, std::vector<std::string>& command);
    void (*prepare)(const fs::path& dir);  // after the inputs are written
    std::string says;
    const char* held = nullptr;    // an output that another run is writing
    const char* marked = nullptr;  // a file or folder with an attribute (chattr) ...
    char attribute = 'a';          // ... append-only, or 'i' immutable
  };
  const auto at = [this](const std::string& name) { return "'" + (dir_ / name).string() + "'"; };
  const std::string too_long =
      ": a line of 4098 bytes, longer than the 4096 bytes that a line may hold";
  const auto no_edit = [](InputSet&, std::vector<std::string>&) {};
  const std::vector<Case> cases = {
      {"a FIFO without a writer as the deflection data file", no_edit,
       [](const fs::path& dir) {
         fs::remove(dir / "deflect.dat");
         mkfifo((dir / "deflect.dat").c_str(), 0600);
       },
       "open unit 2: file " + at("deflect.dat") + " is a FIFO, not a regular file"},
      {"/dev/zero as the general data file",
       [](InputSet&, std::vector<std::string>& command) { command[2] = "/dev/zero"; }, nullptr,
       "open unit 1: file '/dev/zero' is a character device, not a regular file"},
      {"/dev/urandom as the standard value file",
       [](InputSet&, std::vector<std::string>& command) { command[1] = "/dev/urandom"; }, nullptr,
       "open unit 4: file '/dev/urandom' is a character device, not a regular file"},
      {"a deflection across column 4096",
       [](InputSet& i, std::vector<std::string>&) {
         i.deflection[2] = straddling_column_4096("9000 20.1 12.3 7.1", "0.98");
       },
       nullptr, "open unit 2: file " + at("deflect.dat") + ", line 3" + too_long},
      {"a maximum modulus across column 4096",
       [](InputSet& i, std::vector<std::string>&) {
         i.general[4] = straddling_column_4096("1 0 0.35 400 50", "3000.0");
       },
       nullptr, "open unit 1: file " + at("gendata.dat") + ", line 5" + too_long},
      {"the log unit line of the command file",
       [](InputSet&, std::vector<std::string>& command) {
         command[0] = straddling_column_4096("", "9");
       },
       nullptr, "open unit 11: file " + at("run.cmd") + ", line 1" + too_long},
      // The limit counts bytes, and holds for the lines the run does not read too.
      {"a title of 2,086 characters of UTF-8",
       [](InputSet& i, std::vector<std::string>&) {
         std::string title;
         for (int k = 0; k < 2012; ++k) title += "\xc3\xa9";  // e acute, two bytes
         i.general[0] = title + std::string(74, 'x');
       },
       nullptr, "open unit 1: file " + at("gendata.dat") + ", line 1" + too_long},
      {"a note after the command file's last name line",
       [](InputSet&, std::vector<std::string>& command) {
         command.push_back(straddling_column_4096("note", "end"));
       },
       nullptr, "open unit 11: file " + at("run.cmd") + ", line 8" + too_long},
      {"line 7 of an interactive command file",
       [](InputSet&, std::vector<std::string>& command) {
         command[0] = "0";
         command[6] = straddling_column_4096("run", "log");
       },
       nullptr, "open unit 11: file " + at("run.cmd") + ", line 7" + too_long},
      {"the standard value file's record 2",
       [](InputSet& i, std::vector<std::string>&) {
         i.standard = "1 70.0\n" + straddling_column_4096("2 0.0796 3.291", "0.854") + "\n";
       },
       nullptr, "open unit 4: file " + at("standard.dat") + ", line 2" + too_long},
      {"a summary output that links into a missing folder",
       [](InputSet&, std::vector<std::string>& command) { command[5] = "summary.link"; },
       [](const fs::path& dir) { fs::create_symlink("missing/summary.out", dir / "summary.link"); },
       "open unit 8: file " + at("summary.link") + " cannot be created: No such file or directory"},
      {"a summary output name longer than the system takes",
       [](InputSet&, std::vector<std::string>& command) { command[5] = std::string(300, 'n'); },
       nullptr,
       "open unit 8: file " + at(std::string(300, 'n')) + " cannot be opened: File name too long"},
      {"a summary output that is a FIFO",
       [](InputSet&, std::vector<std::string>& command) { command[5] = "summary.fifo"; },
       [](const fs::path& dir) { mkfifo((dir / "summary.fifo").c_str(), 0600); },
       "open unit 8: file " + at("summary.fifo") +
           " is a FIFO; an output must be a regular file or a character device"},
      {"a summary output that is a block device",
       [](InputSet&, std::vector<std::string>& command) { command[5] = "summary.disk"; },
       [](const fs::path& dir) {
         // Major 240 is for local use: no driver, nothing a run could write to.
         mknod((dir / "summary.disk").c_str(), S_IFBLK | 0600, makedev(240, 0));
       },
       "open unit 8: file " + at("summary.disk") +
           " is a block device; an output must be a regular file or a character device"},
      {"/dev/tty as the summary output of a run without a terminal",
       [](InputSet&, std::vector<std::string>& command) { command[5] = "/dev/tty"; }, nullptr,
       "open unit 8: file '/dev/tty' cannot be written: No such device or address"},
      {"an append-only summary output", no_edit, nullptr,
       "open unit 8: file " + at("summary.out") + " cannot be written: Operation not permitted",
       nullptr, "summary.out"},
      // The open of the link would create the detail output, which both would then write.
      {"a summary output that links to the detail output's name before it exists",
       [](InputSet&, std::vector<std::string>& command) { command[5] = "summary.link"; },
       [](const fs::path& dir) { fs::create_symlink("detail.out", dir / "summary.link"); },
       (dir_ / "run.cmd").string() + ", lines 5 and 6: the summary output " + at("summary.link") +
           " is the same file as the detail output " + at("detail.out") +
           "; an output may not overwrite an input or another output"},
      {"a summary output that another run is writing", no_edit, nullptr,
       "open unit 8: file " + at("summary.out") + " is in use: another run is writing it",
       "summary.out"},
      {"a log file that another run is writing", no_edit, nullptr,
       "open unit 9: file " + at("run.log") + " is in use: another run is writing it", "run.log"},
      // Attributes bind root too: such a command file would be left after the run.
      {"an immutable command file", no_edit, nullptr,
       "file " + at("run.cmd") + ", unit 11: cannot delete: Operation not permitted", nullptr,
       "run.cmd", 'i'},
      {"an append-only command file", no_edit, nullptr,
       "file " + at("run.cmd") + ", unit 11: cannot delete: Operation not permitted", nullptr,
       "run.cmd"},
      {"a command file in an append-only folder", no_edit, nullptr,
       "file " + at("run.cmd") + ", unit 11: cannot delete: Operation not permitted", nullptr, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name :
         {"deflect.dat", "detail.out", "summary.fifo", "summary.link", "summary.disk"})
      fs::remove(dir_ / name);
    InputSet inputs;
    std::vector<std::string> command = {"9",          "standard.dat", "gendata.dat", "deflect.dat",
                                        "detail.out", "summary.out",  "run.log"};
    c.edit(inputs, command);
    write_inputs(inputs);
    write_file(dir_ / "summary.out", "earlier summary\n");
    write_file(dir_ / "run.log", " earlier log\n");
    if (c.prepare != nullptr) c.prepare(dir_);
    write_file(dir_ / "run.cmd", join(command));
    RunResult result;
    {
      std::optional<runtime::testing::HeldByAnotherRun> other_run;
      std::optional<runtime::testing::FileAttribute> marked;
      if (c.held != nullptr) {
        ASSERT_TRUE(other_run.emplace(dir_ / c.held).held());
      }
      if (c.marked != nullptr) {
        ASSERT_TRUE(marked.emplace(dir_ / c.marked, c.attribute).made())
            << "chattr +" << c.attribute << " is not taken in " << dir_;
      }
      result = runtime::testing::run_program_in(dir_, KORVADIN_EXE, "run.cmd", "setsid -w ");
    }
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Korvadin: run-time error: " + c.says + "\n");
    EXPECT_EQ(read_file(dir_ / "run.cmd"), join(command));
    EXPECT_EQ(read_file(dir_ / "summary.out"), "earlier summary\n");
    EXPECT_EQ(read_file(dir_ / "run.log"), " earlier log\n");
    EXPECT_FALSE(fs::is_regular_file(dir_ / "detail.out"));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
  }
}

// A run refused after it has created an output, on a disk where creating a file may
// wait or fail, removes what it created: every output is as the run found it.
TEST_F(Korvadin, ARunRefusedAtItsStartRemovesTheOutputsItCreated) {
  runtime::testing::HungDisk disk(dir_ / "gate");
  if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
  struct Case {
    const char* what;
    fs::path detail, summary;  // as the command file names them
    void (runtime::testing::HungDisk::*gate)() const;
    bool summary_taken;  // by another job while the detail's creation waits
    std::string says;
  };
  const std::vector<Case> cases = {
      {"two jobs on one summary that does not exist yet: the other takes it first",
       disk / "detail.out", dir_ / "summary.out", &runtime::testing::HungDisk::hold_creations, true,
       "open unit 8: file '" + (dir_ / "summary.out").string() +
           "' is in use: another run is writing it"},
      {"a summary that cannot be created on a disk without a free inode", dir_ / "detail.out",
       disk / "summary.out", &runtime::testing::HungDisk::refuse_creations, false,
       "open unit 8: file '" + (disk / "summary.out").string() +
           "' cannot be created: " + std::strerror(ENOSPC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disk.recover();
    for (const fs::path& output : {c.detail, c.summary}) fs::remove(output);
    write_inputs(InputSet{});
    write_file(dir_ / "run.log", " earlier log\n");
    const std::string command = "9\nstandard.dat\ngendata.dat\ndeflect.dat\n" + c.detail.string() +
                                "\n" + c.summary.string() + "\nrun.log\n";
    write_file(dir_ / "run.cmd", command);
    (disk.*c.gate)();
    runtime::testing::Child korvadin([&] {
      if (::chdir(dir_.c_str()) != 0) return;
      std::freopen("/dev/null", "r", stdin);
      std::freopen("stdout.txt", "w", stdout);
      std::freopen("stderr.txt", "w", stderr);
      execl(KORVADIN_EXE, KORVADIN_EXE, "run.cmd", static_cast<char*>(nullptr));
    });
    int exit_code = -1;
    if (c.summary_taken) {
      ASSERT_TRUE(
          runtime::testing::wait_until([&] { return korvadin.ended() || disk.waiting() > 0; },
                                       "the creation of the detail output to wait"));
      write_file(c.summary, "");
      runtime::testing::HeldByAnotherRun other_job(c.summary);
      ASSERT_TRUE(other_job.held());
      disk.recover();
      exit_code = korvadin.exit_code("korvadin");
    } else {
      exit_code = korvadin.exit_code("korvadin");
    }
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(read_file(dir_ / "stderr.txt"), "Korvadin: run-time error: " + c.says + "\n");
    EXPECT_EQ(read_file(dir_ / "run.cmd"), command);
    EXPECT_EQ(read_file(dir_ / "run.log"), " earlier log\n");
    EXPECT_FALSE(fs::exists(c.detail));
    if (c.summary_taken) {
      EXPECT_EQ(read_file(c.summary), "");
    } else {
      EXPECT_FALSE(fs::exists(c.summary));
    }
  }
}

// A character device holds no data that one output could overwrite for another: all
// three outputs may be /dev/null, and the run completes.
TEST_F(Korvadin, EveryOutputMayBeDevNull) {
  write_inputs(InputSet{});
  write_file(dir_ / "run.cmd",
             "9\nstandard.dat\ngendata.dat\ndeflect.dat\n/dev/null\n/dev/null\n/dev/null\n");
  const RunResult result = run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(dir_ / "run.cmd"));
}

}  // namespace
}  // namespace backcalc
