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

// The example's report up to the line that begins the second station.
std::string before_second_station(const std::string& report, const std::string& station_start) {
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

// Without these checks a second temperature 20.0 whose "2" stands in column 80 is read
// as 2, and a drop without a load or without a measured basin is fitted to nothing;
// either run ends with exit code 0 and reports the station.
TEST(KorvadinStations, AStationLineOrADropThatCannotBeReadAsWrittenEndsTheRunAtItsLine) {
  struct Case {
    const char* what;
    int line;          // of deflect.dat
    std::string text;  // in place of that line
    std::string says;  // on standard error after "Korvadin: "
  };
  const std::string head = "KM4+200 3 10.0 30.0 25.0 0 26.5";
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
  };
  const std::string detail =
      before_second_station(read_file(examples / "reports" / "detail.out"), "Station: KM4+200");
  const std::string summary =
      before_second_station(read_file(examples / "reports" / "summary.out"), "KM4+200");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder("korvadin_stations");
    folder.copy_from(examples);
    folder.replace_line("deflect.dat", c.line, c.text);
    const ProgramRun run = folder.run(KORVADIN_EXE, "batch.cmd");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Korvadin: " + c.says + "\n");
    EXPECT_EQ(lines_of(folder.read("korvadin.log")).back(), " " + c.says);
    EXPECT_EQ(folder.read("detail.out"), detail);
    EXPECT_EQ(folder.read("summary.out"), summary);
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
