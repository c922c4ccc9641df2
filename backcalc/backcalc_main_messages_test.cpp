// End-to-end runs of the real korvadin on the example with a line of one of its files
// changed: messages that name the right line, and input bytes that are not text named
// by their codes in every message, never passed to the terminal or the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/program_test_support.h"

namespace backcalc {
namespace {

namespace fs = std::filesystem;

using runtime::testing::holds_raw_control;
using runtime::testing::lines_of;
using runtime::testing::ProgramRun;
using runtime::testing::RunFolder;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path() / "examples" / "korvadin";

// A command file's line that cannot be used is refused before any file it names is
// opened: one line on standard error names the command file and the line, the command
// file stays, and no output is created or changed.
TEST(KorvadinMessages, ACommandFileLineThatCannotBeUsedIsNamedBeforeAnythingIsOpened) {
  struct Case {
    const char* what;
    int line;
    std::string text;
    std::string says;  // after the command file's path
  };
  const std::vector<Case> cases = {
      // A NUL ends a name for the system: the run would read or write another file.
      {"NUL in an input's name", 3, std::string("gendata.dat\0IGNORED-PART", 24),
       ", line 3: the name of the general data file holds a non-text byte 0x00, which no file "
       "name can hold"},
      {"NUL in an output's name", 5, std::string("detail.out\0", 11),
       ", line 5: the name of the detail output holds a non-text byte 0x00, which no file name "
       "can hold"},
      {"NUL in the log's name", 7, std::string("korvadin.log\0.old", 17),
       ", line 7: the name of the log file holds a non-text byte 0x00, which no file name can "
       "hold"},
      // A free-format read would go on to line 2 and find a name where a number belongs.
      {"blank first line", 1, " \t", ", line 1: a blank line where the log unit belongs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder("korvadin_messages");
    folder.copy_from(examples);
    folder.replace_line("batch.cmd", c.line, c.text);
    const std::string command = folder.read("batch.cmd");
    folder.write("detail.out", "earlier detail\n");
    const ProgramRun run = folder.run(KORVADIN_EXE, "batch.cmd");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "Korvadin: run-time error: " + (folder / "batch.cmd").string() + c.says + "\n");
    EXPECT_EQ(folder.read("batch.cmd"), command);
    EXPECT_EQ(folder.read("detail.out"), "earlier detail\n");
    for (const char* output : {"summary.out", "korvadin.log"})
      EXPECT_FALSE(fs::exists(folder / output)) << output;
  }
}

// What a message quotes of the input says it clearly, on standard error and as the
// log's last line: bytes that are not text, in a value, a station name or a file name,
// are named by their codes (valid UTF-8 stays as it is), and a record one value short,
// which takes its last value from the next line so that the records after it are read
// a line late, is named by the line it begins on when the fault shows in it or in the
// record right after it, and not when records read well after it fail.
TEST(KorvadinMessages, MessagesNameBytesThatAreNotTextAndWhereARecordBegins) {
  struct Edit {
    const char* file;
    int line;
    std::string text;
  };
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    std::string says;  // on standard error after "Korvadin: "; {dir} the run's folder
  };
  // Weighting option 1 needs a deflection at sensor 1: a message that names the station.
  const Edit weights_from_sensor_1 = {"gendata.dat", 2, "4, 0, 15.0, 8, 1"};
  const Edit no_deflection_at_sensor_1 = {"deflect.dat", 3, "30100 0 265 229 187 156 115 89 71"};
  const std::string weights = "): Weighting Option 1 needs a deflection at sensor 1, drop 1 has 0";
  const std::vector<Case> cases = {
      // 0x9B alone starts an escape sequence on a terminal.
      {"C1 byte in a deflection",
       {{"deflect.dat", 3, "30100 324 265 229 187 156 115 89 8\x9b[31m"}},
       "run-time error: deflect.dat, line 3: the drop record 1 of the station at line 2: "
       "expected a real number, found a non-text byte 0x9B"},
      {"byte outside UTF-8 in a modulus",
       {{"gendata.dat", 5, "1, 0, 0.35, 3000\xff, 500, 20000"}},
       "gendata.dat, line 5: layer record: expected a real number, found a non-text byte 0xFF"},
      {"C1 control in UTF-8",
       {{"standard.dat", 1, "1  70.0\xc2\x85"}},
       "run-time error: standard.dat, line 1: expected a real number, found a non-text "
       "character U+0085"},
      {"controls in a station name",
       {weights_from_sensor_1,
        no_deflection_at_sensor_1,
        {"deflect.dat", 2, std::string("KM\x1b[2J\0\x01 3 12.5 25.0 30.0 0 24.0 19.5", 35)}},
       "Error in Deflection Data File deflect.dat, station 1 (KM<0x1B>[2J<0x00><0x01>" + weights},
      {"letters of other scripts in a station name",
       {weights_from_sensor_1,
        no_deflection_at_sensor_1,
        {"deflect.dat", 2,
         "Br\xc3\xbc"
         "cke 3 12.5 25.0 30.0 0 24.0 19.5"}},
       "Error in Deflection Data File deflect.dat, station 1 (Br\xc3\xbc"
       "cke" +
           weights},
      {"escape in a file name",
       {{"batch.cmd", 4, "deflect\x1b[31m.dat"}},
       "run-time error: open unit 2: file '{dir}/deflect<0x1B>[31m.dat' does not exist (status "
       "OLD)"},
      // The maximum modulus is the next record's layer number.
      {"short layer record",
       {{"gendata.dat", 6, "2, 0, 0.35, 250, 50"}},
       "Error in General Data File gendata.dat, line 7, in the record that begins on line 6: "
       "Layer 2 Maximum Modulus 3 is below its Minimum Modulus 50"},
      // The stiff layer flag is layer 1's number; the last layer record meets the
      // tolerance record, three records after the one that ran on.
      {"short option record",
       {{"gendata.dat", 4, "1, 1, 1"}},
       "gendata.dat, line 9: layer record: expected an integer, found '1.0'"},
      // Drop 2 takes drop 3's load, drop 3 meets the next station line.
      {"short drop record",
       {{"deflect.dat", 8, "40600 611 481 403 322 267 198 155"}},
       "run-time error: deflect.dat, line 10: the drop record 3 of the station at line 6: "
       "expected a real number, found 'KM4+400' (the record that begins on line 8 runs onto "
       "line 9)"},
      {"short last drop record",
       {{"deflect.dat", 9, "49800 763 601 505 403 335 249 194"}},
       "run-time error: deflect.dat, line 10, in the record that begins on line 9: the drop "
       "record 3 of the station at line 6: expected a real number, found 'KM4+400'"},
      // One failure, one line: the report that fails after the first as the run ends
      // adds none.
      {"two reports on a full disk",
       {{"batch.cmd", 5, "/dev/full"}, {"batch.cmd", 6, "/dev/full"}},
       "run-time error: file '/dev/full', unit 7: cannot write: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder("korvadin_messages");
    folder.copy_from(examples);
    for (const Edit& edit : c.edits) folder.replace_line(edit.file, edit.line, edit.text);
    const ProgramRun run = folder.run(KORVADIN_EXE, "batch.cmd");
    EXPECT_EQ(run.exit_code, 1);
    std::string says = c.says;
    if (const auto at = says.find("{dir}"); at != std::string::npos)
      says.replace(at, 5, folder.dir().string());
    EXPECT_EQ(run.err, "Korvadin: " + says + "\n");
    // A failure before the log is opened leaves none.
    const std::string log = fs::exists(folder / "korvadin.log") ? folder.read("korvadin.log") : "";
    if (!log.empty()) {
      EXPECT_EQ(lines_of(log).back(), " " + says);
    }
    for (const std::string& text : {run.err, run.out, log}) EXPECT_FALSE(holds_raw_control(text));
  }
}

// A report holds the station name as read; a progress line of the log is a message and
// names the name's bytes that are not text.
TEST(KorvadinMessages, ReportsKeepAStationNameAsReadAndTheLogNamesItsControls) {
  RunFolder folder("korvadin_messages");
  folder.copy_from(examples);
  folder.replace_line("deflect.dat", 10, "KM\x1b[1m4 2 15.0 20.0 35.0 0 28.0 21.5");
  const ProgramRun run = folder.run(KORVADIN_EXE, "batch.cmd");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(folder.read("detail.out").find("Station: KM\x1b[1m4   \t"), std::string::npos);
  EXPECT_NE(folder.read("summary.out").find("\nKM\x1b[1m4   \t"), std::string::npos);
  const std::string log = folder.read("korvadin.log");
  EXPECT_NE(log.find(" Starting Drop No  1 of  2 drops at Station KM<0x1B>[1m4    at "),
            std::string::npos)
      << log;
  EXPECT_FALSE(holds_raw_control(log));
}

}  // namespace
}  // namespace backcalc
