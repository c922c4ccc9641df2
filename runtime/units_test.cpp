/*
 * Drives the unit I/O calls against real files in a fresh temporary folder for each test, and
 * against a window of a frame the shell starts. Tests write input with put, run opens, reads,
 * writes, positioning and closes, and check the bytes with get or the captured standard output.
 * Runs that must end are checked with death tests: each statement runs in a child process, and the
 * expected message is a regular expression matched against what that child writes to standard
 * error.
 */
#include "runtime/units.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/units_internal.h"
#include "window_shell/window_shell.h"

namespace runtime {
namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch folder and a started frame, and closes the units the tests use
// before the folder is removed.
class UnitsTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of a
    // std::string; it returns the path of the folder it created.
    std::string pattern = (fs::temp_directory_path() / "runtime_units_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    window_shell::start_frame("test");
    window_shell::set_exit_mode(2);  // a death test must never wait at a prompt
  }
  void TearDown() override {
    // Units 1, 2, 3, 7 and 11 are the ones the tests connect; closing them here keeps one test's
    // units from carrying into the next.
    for (int unit : {1, 2, 3, 7, 11}) close_unit(unit);
    fs::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // Binary mode keeps "\r\n" line ends exactly as given, so the CRLF case really reaches the
  // reader.
  void put(const char* name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  // Reads the whole file as bytes, so a test sees exactly the line ends a unit wrote.
  std::string get(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(UnitsTest, ValuesContinueOverLinesAndSkipTheRestOfTheLastLine) {
  for (const char* ending : {"\n", "\r\n"}) {
    const std::string e = ending;
    put("in.dat", "1 2" + e + "3 4 5" + e + "6" + e + "  Title line  " + e);
    open_file_unit(1, path("in.dat"), FileStatus::old);
    std::array<int, 3> three{};
    int one = 0;
    read_values(1, {std::span<int>(three)});
    read_values(1, {&one});
    EXPECT_EQ(three, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(one, 6);
    std::string text;
    read_line(1, text, 20);
    // The stored line has 14 characters, so a length of 20 pads it with six blanks.
    EXPECT_EQ(text, "  Title line        ");
    EXPECT_TRUE(end_of_file(1));
    // Back one line, then the line reads again; cut to the variable's length.
    backspace_unit(1);
    EXPECT_FALSE(end_of_file(1));
    read_line(1, text, 7);
    EXPECT_EQ(text, "  Title");
    rewind_unit(1);
    // whole_line returns the line as stored: no padding and no line end.
    read_line(1, text, whole_line);
    EXPECT_EQ(text, "1 2");
    close_unit(1);
  }
}

TEST_F(UnitsTest, BackspaceAfterAReadValuesRereadsItsLastLine) {
  put("in.dat", "1 2\n3\n");
  open_file_unit(1, path("in.dat"), FileStatus::old);
  int a = 0, b = 0, c = 0;
  read_values(1, {&a, &b, &c});
  backspace_unit(1);
  int again = 0;
  read_values(1, {&again});
  EXPECT_EQ(again, 3);
}

TEST_F(UnitsTest, LastLineNumberFollowsRecordsOverLinesAndBackspaces) {
  put("in.dat", "1\n2 3\n4\n");
  open_file_unit(1, path("in.dat"), FileStatus::old);
  EXPECT_EQ(last_line_number(1), 0u);
  int a = 0, b = 0, c = 0;
  read_values(1, {&a, &b, &c});
  EXPECT_EQ(last_line_number(1), 2u);
  backspace_unit(1);
  EXPECT_EQ(last_line_number(1), 1u);
  read_values(1, {&a, &b, &c});
  EXPECT_EQ(c, 4);
  EXPECT_EQ(last_line_number(1), 3u);
}

// "x7" is not an integer, so the error branch returns instead of ending the run. That read used
// the only line, so both the next free-format read and read_line find the end.
TEST_F(UnitsTest, EndAndErrorBranches) {
  put("in.dat", "x7\n");
  open_file_unit(1, path("in.dat"), FileStatus::old);
  int v = 0;
  EXPECT_EQ(read_values(1, {&v}, {.on_error = true}), ReadResult::error);
  EXPECT_EQ(read_values(1, {&v}, {.on_end = true}), ReadResult::end);
  std::string text;
  EXPECT_EQ(read_line(1, text, 10, {.on_end = true}), ReadResult::end);
}

TEST_F(UnitsTest, ReadErrorsNameFileUnitLineAndWhatWasExpected) {
  put("defl.dat", "route\n1 2\nx7 3\n");
  put("nums.dat", "1\n2 3\n");
  EXPECT_EXIT(([&] {
                open_file_unit(2, path("defl.dat"), FileStatus::old);
                std::string text;
                read_line(2, text, 80);
                int a, b, c;
                read_values(2, {&a, &b, &c});
              }()),
              testing::ExitedWithCode(1),
              "defl.dat', unit 2, line 3: expected an integer, found 'x7'");
  EXPECT_EXIT(([&] {
                open_file_unit(2, path("nums.dat"), FileStatus::old);
                std::array<float, 9> v;
                read_values(2, {&v[0]});
                read_values(2, {std::span<float>(v)});
              }()),
              testing::ExitedWithCode(1),
              "unit 2: end of file after line 2 .*expected 7 more values");
  EXPECT_EXIT(open_file_unit(4, path("none.dat"), FileStatus::old), testing::ExitedWithCode(1),
              "none.dat' does not exist \\(status OLD\\)");
  EXPECT_EXIT(open_file_unit(4, "   ", FileStatus::old), testing::ExitedWithCode(1),
              "open unit 4: blank file name");
  EXPECT_EXIT((write_line(9, "(a)", "x")), testing::ExitedWithCode(1), "unit 9 is not connected");
  // The unit is opened in the test process, so the death test's child finds unit 7 connected. The
  // real 2.5 then meets the integer edit I5.
  open_file_unit(7, path("out.txt"), FileStatus::unknown);
  EXPECT_EXIT((write_line(7, "(i5)", 2.5)), testing::ExitedWithCode(1),
              "out.txt', unit 7: format \"\\(i5\\)\": item 1 is a real, but I5 expects an integer");
}

// A file opened UNKNOWN and closed with nothing written keeps its old content. The first line
// written replaces it, a missing file is created at the open, and CloseStatus::remove deletes it.
TEST_F(UnitsTest, UnknownFileIsReplacedOnlyByTheFirstLineWritten) {
  put("report.txt", "old report\n");
  open_file_unit(7, path("report.txt"), FileStatus::unknown);
  close_unit(7);
  EXPECT_EQ(get("report.txt"), "old report\n");

  open_file_unit(7, path("report.txt"), FileStatus::unknown);
  write_line(7, "(a,i3)", "new", 5);
  close_unit(7);
  // "(a,i3)" writes "new" and then 5 right-justified in three columns, which gives "new  5".
  EXPECT_EQ(get("report.txt"), "new  5\n");

  open_file_unit(7, path("created.txt"), FileStatus::unknown);  // a missing file is created
  EXPECT_TRUE(fs::exists(path("created.txt")));
  close_unit(7, CloseStatus::remove);
  EXPECT_FALSE(fs::exists(path("created.txt")));
}

TEST_F(UnitsTest, NameIsTheWholeLineWithoutTrailingBlanksOrCr) {
  const std::string long_name(100, 'n');
  // The trailing blanks and CR come from a name line of a CRLF command file; the file is opened
  // under the name without them.
  open_file_unit(7, path(long_name.c_str()) + "   \r", FileStatus::unknown);
  write_line(7, "(a)", "x");
  close_unit(7);
  EXPECT_EQ(get(long_name.c_str()), "x\n");
}

TEST_F(UnitsTest, OpenLinesContinueAndEndAtClose) {
  open_file_unit(7, path("detail.txt"), FileStatus::unknown);
  write_line(7, "(a,\\)", "Difference (%):");
  write_line(7, "(a1,f8.2,\\)", "\t", 1.5);
  write_line(7, "(a1,f8.2,\\)", "\t", -2.25);
  write_line(7, "(\\,/)");
  write_line(7, "(a,5(a1,i2,\\,:))", "Layer No:", "\t", 1, "\t", 2);
  write_line(7, "(/,a,5(a1,f8.2,\\,:))", "Seed Moduli (ksi):", "\t", 500.0);
  write_line(7, "(\\,/)");
  write_line(7, "(a10,a1,a,\\)", "STA 1     ", "\t", "Thickness (in)");
  write_line(7, "(10(a1,f7.2,\\,:))");  // no item: writes nothing but ends the line
  write_line(7, "(a,\\)", "left open");
  // The line "left open" is still open here, and close_unit completes it with a line end.
  close_unit(7);
  EXPECT_EQ(get("detail.txt"),
            "Difference (%):\t    1.50\t   -2.25\n"
            "Layer No:\t 1\t 2\n"
            "Seed Moduli (ksi):\t  500.00\n"
            "STA 1     \tThickness (in)\n"
            "left open\n");
}

// "(\,/)" has already ended the line, so close_unit finds no open line and adds no empty one.
TEST_F(UnitsTest, EndingTheOpenLineLastAddsNoEmptyLineAtClose) {
  open_file_unit(7, path("detail.txt"), FileStatus::unknown);
  write_line(7, "(a,\\)", "Difference (%):");
  write_line(7, "(\\,/)");
  close_unit(7);
  EXPECT_EQ(get("detail.txt"), "Difference (%):\n");
}

// A run cut short (an interrupt, the run-time error box, a stop) leaves every file at
// its last complete line: the line left open is dropped, not completed, and a file
// that held only that line keeps what it held; a window shows nothing more. The end
// of a run that came to its end completes the line, as close_unit does.
TEST_F(UnitsTest, ARunCutShortDropsTheLineLeftOpenInEveryFile) {
  // summary.txt is opened UNKNOWN, but only an open line is written to it. The drop discards that
  // line, so nothing replaces the earlier content.
  put("summary.txt", "earlier summary\n");
  open_file_unit(7, path("detail.txt"), FileStatus::unknown);
  write_line(7, "(a)", "Layer No:\t 1\t 2");
  write_line(7, "(a,\\)", "Difference (%):");
  write_line(7, "(a1,f8.2,\\)", "\t", 0.15);
  open_file_unit(1, path("summary.txt"), FileStatus::unknown);
  write_line(1, "(a,\\)", "Station");
  open_file_unit(9, path("run.log"), FileStatus::unknown);
  // While unit 9 is the error log, the open " Iteration" is dropped and the error text lands on a
  // line of its own after a blank of carriage control.
  set_error_log(9);
  write_line(9, "(a)", " Starting Drop No 1");
  write_line(9, "(a,\\)", " Iteration");
  write_error_log("run-time error: stopped");  // on a line of its own
  set_error_log(0);
  open_window_unit(11, "Text Output", false);
  write_line(11, "(a,\\)", " Starting");
  // Standard output is captured to show that dropping the window's open " Starting" puts nothing
  // more on the screen.
  testing::internal::CaptureStdout();
  // An empty vector means every unit kept its lines.
  EXPECT_THAT(flush_and_close_all_units(OpenLines::drop), testing::IsEmpty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(get("detail.txt"), "Layer No:\t 1\t 2\n");
  EXPECT_EQ(get("summary.txt"), "earlier summary\n");
  EXPECT_EQ(get("run.log"), " Starting Drop No 1\n run-time error: stopped\n");

  // This is the second call in the same test. detail.txt is opened UNKNOWN again, so the new first
  // line replaces the file, and complete ends the open line instead of dropping it.
  open_file_unit(7, path("detail.txt"), FileStatus::unknown);
  write_line(7, "(a,\\)", "Difference (%):");
  write_line(7, "(a1,f8.2,\\)", "\t", 1.5);
  EXPECT_THAT(flush_and_close_all_units(OpenLines::complete), testing::IsEmpty());
  EXPECT_EQ(get("detail.txt"), "Difference (%):\t    1.50\n");
}

TEST_F(UnitsTest, InternalWriteIsPaddedOrCut) {
  // "No" followed by " 7" is padded to 8. F8.2 of 1.0 is "    1.00", and cutting it to 3 keeps
  // only blanks.
  EXPECT_EQ(write_internal(8, "(a,i2)", FormatItems("No", 7)), "No 7    ");
  EXPECT_EQ(write_internal(3, "(f8.2)", FormatItems(1.0)), "   ");
}

// "(10x,a)" renders ten blanks and the text, and the window drops the first of them, leaving nine.
// The empty item leaves nine blanks. The free-format write with no items is an empty line. "xab"
// is left open and "cd" completes it, so the whole line "xabcd" loses its "x". The window then
// holds four lines.
TEST_F(UnitsTest, WindowLinesLoseTheirFirstCharacter) {
  open_window_unit(11, "Text Output", false);
  testing::internal::CaptureStdout();
  write_line(11, "(10x,a)", "Starting Drop No 1");
  write_line(11, "(10x,a)", "");
  write_free_format(11);
  write_line(11, "(a,\\)", "xab");
  write_line(11, "(a)", "cd");
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown,
            std::string(9, ' ') + "Starting Drop No 1\n" + std::string(9, ' ') + "\n\nabcd\n");
  auto window = window_shell::window_snapshot(11);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->caption, "Text Output");
  EXPECT_EQ(window->lines.size(), 4u);
  EXPECT_EQ(window->lines.back(), "abcd");
}

// The 10-byte file holds two 4-byte records and a 2-byte tail. After two reads the next record is
// 3. Backspace makes it 2, and one more read brings it back to 3. The tail keeps end_of_file
// false, but reading it is a short-record error, first as a branch and then as the error box
// naming record 3.
TEST_F(UnitsTest, DirectAccessRecords) {
  put("stations.bin", std::string("AAAABBBBCC"));
  open_direct_unit(3, path("stations.bin"), FileStatus::old, 4);
  std::array<std::byte, 4> record{};
  EXPECT_FALSE(end_of_file(3));
  EXPECT_EQ(read_record(3, record), ReadResult::ok);
  EXPECT_EQ(record[0], std::byte{'A'});
  rewind_unit(3);
  EXPECT_EQ(next_record_number(3), 1u);
  read_record(3, record);
  read_record(3, record);
  EXPECT_EQ(record[3], std::byte{'B'});
  backspace_unit(3);
  EXPECT_EQ(next_record_number(3), 2u);
  read_record(3, record);
  EXPECT_FALSE(end_of_file(3));  // two bytes are left
  EXPECT_EQ(read_record(3, record, {.on_error = true}), ReadResult::error);
  EXPECT_EXIT(read_record(3, record), testing::ExitedWithCode(1),
              "stations.bin', unit 3, record 3: short record of 2 bytes, expected 4");
}

// Eight bytes are exactly two records, so the loop reads twice. The next read then takes the end
// branch, which is not a short-record error.
TEST_F(UnitsTest, DirectAccessEndOfFile) {
  put("two.bin", std::string(8, 'x'));
  open_direct_unit(3, path("two.bin"), FileStatus::old, 4);
  std::array<std::byte, 4> record{};
  int count = 0;
  while (!end_of_file(3)) {
    read_record(3, record);
    ++count;
  }
  EXPECT_EQ(count, 2);
  EXPECT_EQ(read_record(3, record, {.on_end = true}), ReadResult::end);
}

}  // namespace
}  // namespace runtime
