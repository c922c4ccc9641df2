// End-to-end runs of the real bralvine on the example with one of its files changed:
// messages that name the right line and say what a value is, and input bytes that
// are not text named by their codes in every message, never passed to the terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "overlay/bralvine_test_support.h"
#include "runtime/program_test_support.h"

namespace overlay {
namespace {

namespace fs = std::filesystem;

using overlay::testing::Workspace;
using runtime::testing::holds_raw_control;
using runtime::testing::ProgramRun;

// The 10 bytes of the station name of record `record`.
void patch_name(const Workspace& ws, int record, const std::string& name) {
  std::string bytes = ws.read("stations.dat");
  bytes.replace(231 * static_cast<std::size_t>(record - 1) + 81, 10, name);
  ws.write("stations.dat", bytes);
}

// A NUL ends a name for the system, which would open another file: the name line is
// refused before any file is opened, the command file stays and the report too.
TEST(BralvineMessages, ANulByteInANameLineIsRefusedBeforeAnythingIsOpened) {
  struct Case {
    int line;
    std::string text;
    const char* names;
  };
  const std::vector<Case> cases = {
      {2, std::string("general.dat\0IGNORED-PART", 24), "general data file"},
      {5, std::string("report.txt\0", 11), "report file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Workspace ws;
    ws.replace_line("bralvine.cmd", c.line, c.text);
    const std::string command = ws.read("bralvine.cmd");
    ws.write("report.txt", "an earlier report\n");
    const ProgramRun run = ws.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Bralvine: run-time error: " + (ws / "bralvine.cmd").string() + ", line " +
                           std::to_string(c.line) + ": the name of the " + c.names +
                           " holds a non-text byte 0x00, which no file name can hold\n");
    EXPECT_EQ(ws.read("bralvine.cmd"), command);
    EXPECT_EQ(ws.read("report.txt"), "an earlier report\n");
    EXPECT_EQ(run.out, "Program Terminated with exit code 1\nExit Window? Yes\n");
  }
}

// What a message quotes of the input says it clearly on standard error, and no raw
// control reaches the window: bytes that are not text, in a value, a station name or a file name,
// are named by their codes; a record one value short, which takes its last value from the next line
// so that the records after it are read a line late until the file ends, is named by the line it
// begins on; a station file's value that is no finite number says which it is.
TEST(BralvineMessages, MessagesNameBytesThatAreNotTextWhereARecordBeginsAndInfiniteValues) {
  struct Case {
    const char* what;
    void (*edit)(const Workspace&);
    std::string says;  // the first line of standard error; {dir} the run's folder
  };
  const std::vector<Case> cases = {
      {"controls in a station name",
       [](const Workspace& ws) {
         patch_name(ws, 2, std::string("S\0\x01\x1b[2J   ", 10));
         ws.patch_station(2, 111, std::int16_t{7});
       },
       "Bralvine: Error in Station File stations.dat, record 2 (station S<0x00><0x01><0x1B>[2J): "
       "existing layer count 7 lies outside 1 to 4"},
      // 0x9B alone starts an escape sequence on a terminal.
      {"C1 byte in a number",
       [](const Workspace& ws) { ws.replace_line("general.dat", 2, "1\x9b"); },
       "Bralvine: run-time error: file '{dir}/general.dat', unit 1, line 2: expected an integer, "
       "found a non-text byte 0x9B"},
      {"byte outside UTF-8 in a number",
       [](const Workspace& ws) { ws.replace_line("traffic.dat", 4, "150000.0\xff 20.0 3.0 0.9"); },
       "Bralvine: run-time error: file '{dir}/traffic.dat', unit 2, line 4: expected a real "
       "number, found a non-text byte 0xFF"},
      {"escape in a file name",
       [](const Workspace& ws) { ws.replace_line("bralvine.cmd", 3, "traffic\x1b[31m.dat"); },
       "Bralvine: run-time error: open unit 2: file '{dir}/traffic<0x1B>[31m.dat' does not exist "
       "(status OLD)"},
      // Four records after the one that ran on, the last meets the end of the file.
      {"a seasonal record",
       [](const Workspace& ws) { ws.replace_line("general.dat", 5, "0.85 1.00 0.95"); },
       "Bralvine: run-time error: file '{dir}/general.dat', unit 1: end of file after line 9: "
       "expected 4 values"},
      {"a standard file without record 3",
       [](const Workspace& ws) { ws.write("standard.dat", "1  70.0\n2  4.47E17 -3.291 -0.854\n"); },
       "Bralvine: run-time error: file '{dir}/standard.dat', unit 4: end of file after line 2: "
       "expected 3 values"},
      {"an empty general data file", [](const Workspace& ws) { ws.write("general.dat", ""); },
       "Bralvine: run-time error: file '{dir}/general.dat', unit 1: the file is empty, expected a "
       "line"},
      {"a standard record", [](const Workspace& ws) { ws.replace_line("standard.dat", 1, "1"); },
       "Bralvine: run-time error: file '{dir}/standard.dat', unit 4: end of file after line 3 "
       "(record starting at line 3): expected 1 more value (the record that begins on line 1 "
       "runs onto line 2)"},
      // Layer 3 of station 2, a stress-dependent base.
      {"an infinite modulus",
       [](const Workspace& ws) {
         ws.patch_station(2, 165, std::numeric_limits<float>::infinity());
       },
       "Bralvine: Error in Station File stations.dat, record 2 (station STA 25+00): layer 3 "
       "modulus (infinity) lies outside 0.001 to 1e+07"},
      {"an infinite K2",
       [](const Workspace& ws) {
         ws.patch_station(2, 197, -std::numeric_limits<float>::infinity());
       },
       "Bralvine: Error in Station File stations.dat, record 2 (station STA 25+00): layer 3 K2 "
       "(minus infinity) is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    c.edit(ws);
    const ProgramRun run = ws.run();
    EXPECT_EQ(run.exit_code, 1);
    std::string says = c.says;
    if (const auto at = says.find("{dir}"); at != std::string::npos)
      says.replace(at, 5, ws.dir().string());
    EXPECT_EQ(run.err, says + "\n");
    EXPECT_FALSE(holds_raw_control(run.err)) << run.err;
    EXPECT_FALSE(holds_raw_control(run.out)) << run.out;
  }
}

// The report holds a station name as read; the window's line names its controls.
TEST(BralvineMessages, TheReportKeepsAStationNameAsReadAndTheWindowNamesItsControls) {
  Workspace ws;
  patch_name(ws, 1, "A\x1b[1mB    ");
  const ProgramRun run = ws.run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(ws.read("report.txt").find("\nStation: A\x1b[1mB    \n"), std::string::npos);
  EXPECT_NE(run.out.find("Calculating Overlay Thickness at Station: A<0x1B>[1mB\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(holds_raw_control(run.out));
}

}  // namespace
}  // namespace overlay
