// End-to-end runs of the real korvadin on the example with its second station changed:
// a station line or a drop that cannot be read as written ends the run at that
// station, naming the file and the line, and the reports keep the first station.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/program_test_support.h"

namespace backcalc {
namespace {

namespace fs = std::filesystem;

using runtime::testing::lines_of;
using runtime::testing::ProgramRun;
using runtime::testing::read_file;
using runtime::testing::RunFolder;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path() / "examples" / "korvadin";

// The example's report up to the line that begins a station.
std::string before_station(const std::string& report, const std::string& station_start) {
  const auto at = report.find("\n" + station_start);
  return at == std::string::npos ? report : report.substr(0, at + 1);
}

// The example's station line 6 with `values` standing from column `column` on.
std::string second_station_line(const std::string& head, std::size_t column,
                                const std::string& values) {
  std::string line = head;
  line.resize(column - 1, ' ');
  return line + values;
}

// Lines `first` to `first` + `count` - 1 of the file `name` replaced by `text`.
void replace_lines(const RunFolder& folder, const std::string& name, int first, int count,
                   const std::string& text) {
  std::vector<std::string> lines = folder.lines(name);
  const auto from = lines.begin() + (first - 1);
  *from = text;
  lines.erase(from + 1, from + count);
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  folder.write(name, joined);
}

// The example's general data file with Weighting Option `option` and, when given,
// `weights` after the sensor offsets.
void weigh_sensors(const RunFolder& folder, int option, const std::string& weights) {
  if (option == 0) return;
  folder.replace_line("gendata.dat", 2, "4, 0, 15.0, 8, " + std::to_string(option));
  if (!weights.empty())
    folder.replace_line("gendata.dat", 3, "0, 20, 30, 45, 60, 90, 120, 150, " + weights);
}

// Without these checks a second temperature 20.0 whose "2" stands in column 80 is read
// as 2, a station line indented past column 80 is taken for a blank line (and the
// last station is then left out), and a drop without a load or without a deflection
// at a weighted sensor is fitted to nothing; such runs end with exit code 0 and
// report the station.
TEST(KorvadinStations, AStationLineOrADropThatCannotBeReadAsWrittenEndsTheRunAtItsLine) {
  struct Case {
    const char* what;
    int line;          // of deflect.dat
    std::string text;  // in place of that line
    std::string says;  // on standard error after "Korvadin: "
    int replaced = 1;  // lines from `line` on that `text` stands in place of
    int weighting_option = 0;
    std::string weights = {};                // given with Weighting Option 2
    std::string faulty_station = "KM4+200";  // the reports keep the stations before it
  };
  const std::string head = "KM4+200 3 10.0 30.0 25.0 0 26.5";
  const std::string indent(81, ' ');
  const std::string last_station_indented = indent + "KM4+400 2 15.0 20.0 35.0 0 28.0 21.5\n" +
                                            indent + "40200 347 292 258 215 181 133 103 82\n" +
                                            indent + "50400 442 373 330 275 232 171 132 106";
  const std::string no_name = ": no station name by column 80, to which a station line is read";
  const std::string unweighted =
      "no deflection of 0.01 or more at a sensor of weight greater than 0, none that the fit "
      "can use";
  const std::string drop = "the drop record 1 of the station at line 6: ";
  const std::string error = "Error in Deflection Data File deflect.dat, line ";
  const std::vector<Case> cases = {
      {"a temperature across column 80", 6, second_station_line(head, 80, "20.0"),
       "run-time error: deflect.dat, line 6: the value '20.0' runs across column 80, to which a "
       "station line is read"},
      {"a thickness across column 80", 6,
       second_station_line("KM4+200 3 10.0 30.0", 78, "25.0 0 26.5 20.0"),
       "run-time error: deflect.dat, line 6: the value '25.0' runs across column 80, to which a "
       "station line is read"},
      {"a temperature after column 80", 6, second_station_line(head, 82, "20.0"),
       "run-time error: deflect.dat, line 6: expected 1 more value by column 80, to which a "
       "station line is read"},
      {"every value after column 80", 6,
       second_station_line("KM4+200", 82, "3 10.0 30.0 25.0 0 26.5 20.0"),
       "run-time error: deflect.dat, line 6: no values after the station name by column 80, to "
       "which a station line is read"},
      {"a load of 0", 7, "0 448 352 295 235 195 144 112 91",
       error + "7: " + drop + "Load 0 must be greater than 0"},
      {"a negative load", 8, "-40600 611 481 403 322 267 198 155 125",
       error + "8: the drop record 2 of the station at line 6: Load -40600 must be greater than 0"},
      {"a dead sensor set", 9, "49800 0 0 0 0 0 0 0 0",
       error + "9: the drop record 3 of the station at line 6: no deflection of 0.01 or more, none "
               "that the fit can use"},
      {"deflections below what the fit takes", 7, "30500 0.009 0.005 0 0 0 0 0 0",
       error + "7: " + drop + "no deflection of 0.01 or more, none that the fit can use"},
      {"a load of 0 in a record of two lines", 7, "0 448 352 295\n235 195 144 112 91",
       error + "8, in the record that begins on line 7: " + drop + "Load 0 must be greater than 0"},
      {"a station line indented past column 80", 6, indent + head + " 20.0",
       "run-time error: deflect.dat, line 6" + no_name},
      // The last station's lines all indented: it was left out of the reports.
      {.what = "the last station indented past column 80",
       .line = 10,
       .text = last_station_indented,
       .says = "run-time error: deflect.dat, line 10" + no_name,
       .replaced = 3,
       .faulty_station = "KM4+400"},
      {.what = "a blank line before the indented last station",
       .line = 10,
       .text = "\n" + last_station_indented,
       .says = "run-time error: deflect.dat, line 10: a blank line where a station line belongs",
       .replaced = 3,
       .faulty_station = "KM4+400"},
      {.what = "deflections only at sensors of weight 0",
       .line = 9,
       .text = "49800 763 601 505 403 0 0 0 0",
       .says = error + "9: the drop record 3 of the station at line 6: " + unweighted,
       .weighting_option = 2,
       .weights = "0, 0, 0, 0, 1, 1, 1, 1"},
      {.what = "deflections at negative weights or below 0.01",
       .line = 9,
       .text = "49800 763 601 505 403 0.005 0 0 0",
       .says = error + "9: the drop record 3 of the station at line 6: " + unweighted,
       .weighting_option = 2,
       .weights = "0, -1, 0, -0.5, 1, 1, 1, 1"},
      // Weighting Option 1 weighs each sensor by its deflection over sensor 1's.
      {.what = "a negative deflection at sensor 1 with weights from it",
       .line = 7,
       .text = "30500 -448 352 295 235 195 144 112 91",
       .says = error + "7: " + drop + unweighted,
       .weighting_option = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder("korvadin_stations");
    folder.copy_from(examples);
    weigh_sensors(folder, c.weighting_option, c.weights);
    replace_lines(folder, "deflect.dat", c.line, c.replaced, c.text);
    const ProgramRun run = folder.run(KORVADIN_EXE, "batch.cmd");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Korvadin: " + c.says + "\n");
    EXPECT_EQ(lines_of(folder.read("korvadin.log")).back(), " " + c.says);
    // The stations before the fault as the run without it reports them: the example's
    // reports, or with other weights those of the example run with these weights.
    fs::path reports = examples / "reports";
    RunFolder unchanged("korvadin_stations");
    if (c.weighting_option != 0) {
      unchanged.copy_from(examples);
      weigh_sensors(unchanged, c.weighting_option, c.weights);
      ASSERT_EQ(unchanged.run(KORVADIN_EXE, "batch.cmd").exit_code, 0);
      reports = unchanged.dir();
    }
    EXPECT_EQ(folder.read("detail.out"),
              before_station(read_file(reports / "detail.out"), "Station: " + c.faulty_station));
    EXPECT_EQ(folder.read("summary.out"),
              before_station(read_file(reports / "summary.out"), c.faulty_station));
  }
}

// A drop with one deflection of 0.01 or more at a sensor of weight above 0 is fitted,
// whatever the other sensors hold: the run reports every station.
TEST(KorvadinStations, ADropWithOneDeflectionAtAWeightedSensorIsFitted) {
  struct Case {
    const char* what;
    int weighting_option;
    std::string weights;
    std::string drop;  // in place of line 9, drop 3 of the second station
  };
  const std::vector<Case> cases = {
      {"one weighted sensor, the others of weight 0 or below 0.01", 2, "0, 0, 0, 0, 1, 1, 1, 1",
       "49800 763 601 505 403 335 0.005 0 0"},
      // Sensor 1's deflection gives no residual but a positive weight to the others.
      {"weights from a deflection at sensor 1 below 0.01", 1, "", "49800 0.005 601 0 0 0 0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder("korvadin_stations");
    folder.copy_from(examples);
    weigh_sensors(folder, c.weighting_option, c.weights);
    folder.replace_line("deflect.dat", 9, c.drop);
    const ProgramRun run = folder.run(KORVADIN_EXE, "batch.cmd");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(folder.read("detail.out").find("\nStation: KM4+400"), std::string::npos);
    EXPECT_NE(folder.read("summary.out").find("\nKM4+400"), std::string::npos);
  }
}

// What stands wholly after column 80 is not read, nor is what follows the seven values
// when column 80 cuts it: such a note leaves the reports as they are.
TEST(KorvadinStations, ANoteAcrossColumn80AfterTheValuesIsNotRead) {
  RunFolder folder("korvadin_stations");
  folder.copy_from(examples);
  folder.replace_line(
      "deflect.dat", 6,
      second_station_line("KM4+200 3 10.0 30.0 25.0 0 26.5 20.0", 76, "lane closed 7:40"));
  const ProgramRun run = folder.run(KORVADIN_EXE, "batch.cmd");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(folder.read("detail.out"), read_file(examples / "reports" / "detail.out"));
  EXPECT_EQ(folder.read("summary.out"), read_file(examples / "reports" / "summary.out"));
}

// A message names a record that ran onto a further line only when it is the record read
// just before the one that failed, and names no line the file does not have.
TEST(KorvadinStations, AMessageNamesOnlyTheRecordJustBeforeAndLinesTheFileHas) {
  struct Edit {
    const char* file;
    int line;  // 0: the whole file
    std::string text;
  };
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    std::string says;  // on standard error after "Korvadin: "; {dir} the run's folder
  };
  const std::vector<Case> cases = {
      // Drop 1 of the first station goes over two lines, as a drop record may; the
      // third station's drop 1 comes to line 12.
      {"a drop of two lines two stations before",
       {{"deflect.dat", 3, "30100 324 265 229 187\n156 115 89 71"},
        {"deflect.dat", 12, "40200 347 292 258 215 181 133 103 x"}},
       "run-time error: deflect.dat, line 12: the drop record 1 of the station at line 11: "
       "expected a real number, found 'x'"},
      {"an empty command file",
       {{"batch.cmd", 0, ""}},
       "run-time error: file '{dir}/batch.cmd', unit 11: the file is empty: expected 1 value"},
      {"a command file that ends after line 3",
       {{"batch.cmd", 0, "9\nstandard.dat\ngendata.dat\n"}},
       "run-time error: file '{dir}/batch.cmd', unit 11: end of file after line 3, expected a "
       "line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder("korvadin_stations");
    folder.copy_from(examples);
    for (const Edit& edit : c.edits) {
      if (edit.line == 0)
        folder.write(edit.file, edit.text);
      else
        folder.replace_line(edit.file, edit.line, edit.text);
    }
    const ProgramRun run = folder.run(KORVADIN_EXE, "batch.cmd");
    EXPECT_EQ(run.exit_code, 1);
    std::string says = c.says;
    if (const auto at = says.find("{dir}"); at != std::string::npos)
      says.replace(at, 5, folder.dir().string());
    EXPECT_EQ(run.err, "Korvadin: " + says + "\n");
  }
}

}  // namespace
}  // namespace backcalc
