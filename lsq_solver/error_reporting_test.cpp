/*
 * Exercises the error layer: the integer helpers, the error-number and recovery-mode state, and
 * each raiseerr path. Fatal paths run in death tests that match the console text. The
 * storage-stack dump is run on a fresh, a damaged and a hand-built stack, and the array printers
 * write to a file unit. Tests that change shared state, the recovery mode or the stack units, put
 * it back so later tests start from the initial values.
 */
#include "lsq_solver/error_reporting.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/unit_io.h"

namespace lsq_solver {
namespace detail {
// Exposes the storage stack's integer units so that tests can forge headings and allocation
// records.
std::span<std::int32_t> storage_stack_units();
}  // namespace detail

namespace {

TEST(IntegerHelpers, DigitsCeilingFloorAndDigitCount) {
  std::array<char, 4> text{'x', 'x', 'x', 'x'};
  integer_to_digits(3, 7, text);
  // The digits fill the first n characters with leading zeros; the fourth character is left
  // untouched.
  EXPECT_EQ(std::string(text.data(), 4), "007x");
  integer_to_digits(2, 1234, text);
  // When the value has more digits than n, only the low-order ones are kept: 1234 in two
  // characters gives "34".
  EXPECT_EQ(std::string(text.data(), 2), "34");

  struct Case {
    float x;
    std::int32_t ceiling, floor;
  };
  // -0.5 rounds up to 0 and down to -1, so neither helper truncates toward zero.
  for (const Case& c : std::vector<Case>{
           {9.33f, 10, 9}, {-9.33f, -9, -10}, {3.0f, 3, 3}, {0.0f, 0, 0}, {-0.5f, 0, -1}}) {
    EXPECT_EQ(ceiling_of(c.x), c.ceiling) << c.x;
    EXPECT_EQ(floor_of(c.x), c.floor) << c.x;
  }
  for (const auto& [x, digits] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {0, 0}, {7, 1}, {-38, 2}, {308, 3}, {2147483647, 10}, {-2147483647 - 1, 10}}) {
    // The smallest int32 still counts 10 digits, even though its magnitude does not fit in a
    // positive int32.
    EXPECT_EQ(digit_count(x), digits) << x;
  }
}

TEST(ErrorState, ReturnsTheOldValueAndSetsOnRequest) {
  // The initial recovery mode is 2 and the error number 0. Setting mode 1 returns the old 2, and
  // setting 2 again returns 1.
  EXPECT_EQ(error_state(2, 0, 0), 2);
  EXPECT_EQ(error_state(1, 0, 0), 0);
  EXPECT_EQ(error_state(2, 1, 1), 2);
  EXPECT_EQ(error_state(2, 2, 1), 1);
  EXPECT_EQ(error_state(2, 0, 0), 2);
}

TEST(Raiseerr, RecoverableErrorReturnsInRecoveryModeOne) {
  error_state(2, 1, 1);
  // In recovery mode 1, option 1 returns and leaves error 5 current. Reading it with set_flag 1
  // and value 0 both checks it and clears it.
  raiseerr("a recoverable trouble", 21, 5, 1);
  EXPECT_EQ(error_state(1, 0, 1), 5);
  // Restores the default recovery mode so that raiseerr stops the process again in later tests.
  error_state(2, 2, 1);
}

// The console unit drops the carriage-control character of every line.
TEST(RaiseerrDeathTest, EveryOtherPathPrintsAndStops) {
  // The threadsafe style re-executes the test binary for each death test, so the child starts in
  // recovery mode 2.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string long_text(72, 'a');
  struct Case {
    std::string text;
    std::int32_t length, number, option;
    std::string pattern;
  };
  // Each case prints and then exits with code 0. A 75-character text is cut to 72. A length of 0
  // raises error 1, error number 0 raises error 2 and option 3 raises error 4, each followed by
  // the caller's message. Option 1 in mode 2 is not recovered.
  const std::vector<Case> cases{
      {"fatal trouble", 13, 3, 2,
       "error    3 in \n  fatal trouble\nstack dump(.|\n)*end of stack dump\n"
       "Stop - Program terminated."},
      {long_text + "bcd", 75, 4, 2, "error    4 in \n  a{72}\n"},
      {"x", 0, 1, 2, "error    1 in raiseerr - message length not positive.\nstack dump"},
      {"zero", 4, 0, 2,
       "error    2 in raiseerr - cannot have nerr=0\n\nthe current error message "
       "follows\n\n\n\nerror    0 in \n  zero\nstack dump"},
      {"bad option", 10, 9, 3,
       "error    4 in raiseerr - bad value for iopt(.|\n)*error    9 in \n  bad option\n"
       "stack dump"},
      {"not recovered", 13, 8, 1, "error    8 in \n  not recovered\nStop - Program terminated."},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(raiseerr(c.text, c.length, c.number, c.option), testing::ExitedWithCode(0),
                c.pattern)
        << c.text;
  }
  // A recoverable error still current when a second one arrives gives error 3, and both messages
  // are printed.
  EXPECT_EXIT(
      {
        error_state(2, 1, 1);
        raiseerr("first", 5, 1, 1);
        raiseerr("second", 6, 2, 1);
      },
      testing::ExitedWithCode(0),
      "error    3 in raiseerr - an unrecovered error followed by another error.\n\nthe "
      "previous and current error messages follow.\n\n\n\nerror    1 in \n  first\nerror    "
      "2 in \n  second\nstack dump");
}

TEST(StackDump, FreshStack) {
  testing::internal::CaptureStderr();
  stack_dump();
  const std::string out = testing::internal::GetCapturedStderr();
  // On first use the dump initialises the stack: 1000 units, 10 of them used by the heading, and
  // no allocations.
  EXPECT_EQ(out,
            "stack dump\n"
            "storage parameters\n"
            "logical                1 storage units\n"
            "integer                1 storage units\n"
            "real                   1 storage units\n"
            "double precision       2 storage units\n"
            "complex                2 storage units\n"
            "stack statistics\n"
            "stack size               1000\n"
            "maximum stack used         10\n"
            "current stack used         10\n"
            "number of allocations       0\n"
            "end of stack dump\n");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct FileUnit {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("solver_errors_" + std::to_string(::getpid()));
  std::filesystem::path path = dir / "dump.txt";
  static constexpr int unit = 32;
  FileUnit() {
    std::filesystem::create_directories(dir);
    runtime::open_file_unit(unit, path.string(), runtime::FileStatus::unknown);
  }
  std::string close() {
    // The unit is closed before the file is read, so everything printed to it is in the file.
    runtime::close_unit(unit);
    std::string text = read_file(path);
    std::filesystem::remove_all(dir);
    return text;
  }
};

TEST(ArrayPrinters, ShortenRunsOfEqualLines) {
  // Three values a line: a run of four equal lines, a run of two, a short last line.
  const std::vector<std::int32_t> values{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 7, 8, 9, 5, 5, 5, 5, 5, 5, 4, 4};
  FileUnit file;
  print_integer_array(values, 26, FileUnit::unit, 40, 11);
  EXPECT_EQ(file.close(),
            "       1          1          2          3\n"
            "       4          0          0          0\n"
            "      **         **\n"
            "      13          0          0          0\n"
            "      16          7          8          9\n"
            "      19          5          5          5\n"
            "      22          5          5          5\n"
            "      25          4          4\n");
}

TEST(ArrayPrinters, OtherTypes) {
  FileUnit file;
  const std::vector<std::int32_t> flags{1, 0, 1};
  print_logical_array(flags, 3, FileUnit::unit, 132);
  const std::vector<float> reals{1.5f, -0.25f};
  print_real_array(reals, 2, FileUnit::unit, 132, 15, 8);
  const std::vector<double> doubles{0.1};
  print_double_array(doubles, 1, FileUnit::unit, 132, 24, 16);
  print_complex_array(reals, 1, FileUnit::unit, 132, 15, 8);
  const std::string text = file.close();
  // Logicals print as t or f. Doubles use a D exponent and show 0.1 to 17 significant digits.
  EXPECT_NE(text.find("       1   t   f   t"), std::string::npos) << text;
  EXPECT_NE(text.find("       1 1.50000000E+00-2.50000000E-01\n"), std::string::npos) << text;
  EXPECT_NE(text.find("       1  1.0000000000000001D-01\n"), std::string::npos) << text;
}

TEST(StackDump, OverwrittenHeadingGivesTheUnstructuredDump) {
  const std::span<std::int32_t> units = detail::storage_stack_units();
  testing::internal::CaptureStderr();
  // This dump sets the stack up before its heading is altered.
  stack_dump();  // initialises the stack
  testing::internal::GetCapturedStderr();
  const std::int32_t kept = units[4];
  // An unexpected value in a heading unit makes the dump print each typed stack raw instead of
  // walking records.
  units[4] = 11;
  testing::internal::CaptureStderr();
  stack_dump();
  const std::string out = testing::internal::GetCapturedStderr();
  units[4] = kept;
  EXPECT_NE(out.find("stack heading is overwritten\nunstructured dump of the default stack "
                     "follows\nlogical stack\n"),
            std::string::npos)
      << out;
  for (const char* part : {"integer stack", "real stack", "double precision stack", "complex stack",
                           "end of stack dump"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part;
  }
  // The zero tail of the stack is shortened to a marker and its last line.
  EXPECT_NE(out.find("     **         **\n"), std::string::npos) << out;
}

TEST(StackDump, WalksTheAllocationRecords) {
  const std::span<std::int32_t> units = detail::storage_stack_units();
  testing::internal::CaptureStderr();
  stack_dump();  // initialises the stack
  testing::internal::GetCapturedStderr();
  // The first 16 units are kept so that the forged record cannot reach later tests.
  const std::vector<std::int32_t> kept(units.begin(), units.begin() + 16);
  // One integer allocation of three values: data, then its type and the use before it.
  units[0] = 1;
  units[1] = 15;
  units[2] = 15;
  units[10] = 4;
  units[11] = 5;
  units[12] = 6;
  units[13] = 2;
  units[14] = 10;
  testing::internal::CaptureStderr();
  stack_dump();
  const std::string walked = testing::internal::GetCapturedStderr();
  // With an unknown type code the walk stops and the rest of the stack is dumped raw.
  units[13] = 9;  // a record of no known type
  testing::internal::CaptureStderr();
  stack_dump();
  const std::string broken = testing::internal::GetCapturedStderr();
  std::copy(kept.begin(), kept.end(), units.begin());

  EXPECT_NE(walked.find("number of allocations       1\n"
                        "allocation =      1,          pointer =     11,          type integer\n"
                        "      1          4          5          6\n"
                        "end of stack dump\n"),
            std::string::npos)
      << walked;
  EXPECT_NE(broken.find("stack partially overwritten\nunstructured dump of remaining stack "
                        "follows\nlogical stack\n"),
            std::string::npos)
      << broken;
}

}  // namespace
}  // namespace lsq_solver
