/*
 * Tests the free-format reader two ways: through read_internal, by way of read_text, and directly
 * through read_free_format with a source of one line. The direct calls give a lambda that hands
 * its text once and then reports no more lines, so each value's text is the whole input. The cases
 * cover separators, real forms, null values and repeats, and mixed targets. They also check the
 * messages for type, range and non-text faults, the 4-byte range with traps on, running out of
 * values, and read_internal's exit naming its source.
 */
#include "runtime/free_format_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <string>

#include "runtime/units.h"
#include "window_shell/window_shell.h"

namespace runtime {
namespace {

// Only the ReadResult comes back here, so tests that check message text call read_free_format
// directly.
ReadResult read_text(std::string_view text, std::initializer_list<ReadTarget> targets) {
  return read_internal(text, targets, "test text", {true, true});
}

TEST(FreeFormatRead, SeparatorsAreBlanksCommasAndTabs) {
  std::array<std::int32_t, 5> v{};
  // A blank before a comma and a TAB after one join into a single separator, so "3 ,4" and ",\t 5"
  // make no null value.
  ASSERT_EQ(read_text("1, 2\t3 ,4,\t 5", {std::span<std::int32_t>(v)}), ReadResult::ok);
  EXPECT_EQ(v, (std::array<std::int32_t, 5>{1, 2, 3, 4, 5}));
}

TEST(FreeFormatRead, RealForms) {
  std::array<double, 9> v{};
  // "1d2" takes d as an exponent letter (100), and "1.5+3" has a signed exponent with no letter
  // (1.5 × 10^3 = 1500).
  ASSERT_EQ(read_text("12 12. .5 -1E3 4.46E17 1d2 +2.5e-3 1.5+3 -7", {std::span<double>(v)}),
            ReadResult::ok);
  EXPECT_EQ(v, (std::array<double, 9>{12, 12, 0.5, -1000, 4.46e17, 100, 0.0025, 1500, -7}));
  float f = 0;
  ASSERT_EQ(read_text("0.1", {&f}), ReadResult::ok);
  EXPECT_EQ(f, 0.1f);  // rounded once, from the text
}

TEST(FreeFormatRead, NullValuesAndRepeats) {
  std::array<float, 5> v{9, 9, 9, 9, 9};
  // The two commas skip v[1], which keeps 9, and "2*4" fills v[3] and v[4] with 4.
  ASSERT_EQ(read_text("1,,3, 2*4", {std::span<float>(v)}), ReadResult::ok);
  EXPECT_EQ(v, (std::array<float, 5>{1, 9, 3, 4, 4}));
  std::int16_t a = 5, b = 6;
  // "2*" with no value after it is two null values, so a and b both keep their old values.
  ASSERT_EQ(read_text("2*", {&a, &b}), ReadResult::ok);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
}

TEST(FreeFormatRead, MixedTargetsInOrder) {
  std::int16_t id = 0;
  float t = 0;
  double d = 0;
  std::array<float, 2> pair{};
  // A span target takes its values after the scalars in list order, so 3 and 4 land in pair.
  ASSERT_EQ(read_text("1 70.0 2.5 3 4", {&id, &t, &d, std::span<float>(pair)}), ReadResult::ok);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(t, 70.0f);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(pair, (std::array<float, 2>{3, 4}));
}

TEST(FreeFormatRead, TypeAndRangeErrorsSayWhatWasFound) {
  struct Case {
    const char* text;
    ReadTarget target;
    const char* says;
  };
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  float f = 0;
  double d = 0;
  // "12." and "1E3" are valid reals but not integers; the digits past int64 in the twentieth case
  // still give a range message, not a type message.
  const Case cases[] = {
      {"x7", &i32, "expected an integer, found 'x7'"},
      {"12.", &i32, "expected an integer, found '12.'"},
      {"1E3", &i16, "expected an integer, found '1E3'"},
      {"40000", &i16, "out of range -32768 to 32767"},
      {"-2147483649", &i32, "out of range"},
      {"99999999999999999999", &i32, "out of range"},
      {"1.2.3", &f, "expected a real number, found '1.2.3'"},
      {"E5", &d, "expected a real number, found 'E5'"},
      {"1e", &d, "expected a real number"},
      {"-", &f, "expected a real number"},
      {"1e39", &f, "out of range for a 4-byte real"},
      {"1e309", &d, "out of range for a 8-byte real"},
  };
  for (const auto& c : cases) {
    FreeFormatOutcome outcome =
        read_free_format({c.target}, [&c, given = false](std::string_view& line) mutable {
          if (given) return false;
          given = true;
          line = c.text;
          return true;
        });
    EXPECT_EQ(outcome.result, ReadResult::error) << c.text;
    EXPECT_THAT(outcome.message, testing::HasSubstr(c.says)) << c.text;
  }
  double tiny = 1;
  EXPECT_EQ(read_text("1e-320", {&tiny}), ReadResult::ok);  // underflow is no error
  EXPECT_GT(tiny, 0.0);
}

// The programs read with the traps on: a value beyond the 4-byte range must come
// back as the reader's message, never as a trap.
TEST(FreeFormatRead, FourByteRangeIsCheckedWithTheTrapsOn) {
  struct Case {
    const char* text;
    bool fits;
  };
  const Case cases[] = {
      {"9e38", false},
      {"-9e38", false},
      {"3.4028235e38", true},
      {"-3.4028235e38", true},
      {"3.4028236e38", false},
      {"1e-50", true},
      {"3.4028234663852886e38", true},  // the largest float itself
  };
  // With overflow trapping, a text such as "3.4028235e38", which rounds to the largest float, must
  // be accepted, and "3.4028236e38", past the rounding midpoint, must be rejected by message.
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  for (const Case& c : cases) {
    float f = 1.0f;
    const FreeFormatOutcome outcome =
        read_free_format({&f}, [&c, given = false](std::string_view& line) mutable {
          if (given) return false;
          given = true;
          line = c.text;
          return true;
        });
    EXPECT_EQ(outcome.result == ReadResult::ok, c.fits) << c.text;
    if (!c.fits)
      EXPECT_EQ(outcome.message,
                "real '" + std::string(c.text) + "' out of range for a 4-byte real");
    else
      EXPECT_TRUE(std::isfinite(f)) << c.text;
  }
  // Turned off so that later tests in the process run without traps.
  fedisableexcept(FE_ALL_EXCEPT);
}

// What is not text in a field is named by its code, never echoed; a field of valid
// UTF-8 text is quoted as it is.
TEST(FreeFormatRead, WhatIsNotTextInAFieldIsNamedByItsCode) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"8\x9b[31m", "expected a real number, found a non-text byte 0x9B"},
      {"0.5\xff", "expected a real number, found a non-text byte 0xFF"},
      {"4\xc2\x9b*1.0", "expected a repeat count before '*', found a non-text character U+009B"},
      {"caf\xc3\xa9", "expected a real number, found 'caf\xc3\xa9'"},
  };
  for (const Case& c : cases) {
    double value = 0;
    const FreeFormatOutcome outcome =
        read_free_format({&value}, [&c, given = false](std::string_view& line) mutable {
          if (given) return false;
          given = true;
          line = c.text;
          return true;
        });
    EXPECT_EQ(outcome.result, ReadResult::error) << c.says;
    EXPECT_EQ(outcome.message, c.says);
  }
}

TEST(FreeFormatRead, TooFewValuesReachTheEnd) {
  std::array<float, 3> v{};
  // Three targets but two values: end is returned and the values already read stay, so v[1] holds
  // 2.
  EXPECT_EQ(read_text("1 2", {std::span<float>(v)}), ReadResult::end);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(read_text("", {std::span<float>(v)}), ReadResult::end);
}

TEST(FreeFormatRead, ReadInternalErrorNamesTheSource) {
  // EXPECT_EXIT runs this in a child process; read_internal called without its last argument makes
  // the run end with code 1 and puts the source name before the message.
  EXPECT_EXIT(
      {
        window_shell::set_exit_mode(2);
        int v = 0;
        read_internal("7 x7", {&v, &v}, "station line 3 of defl.dat");
      },
      testing::ExitedWithCode(1), "station line 3 of defl.dat: expected an integer, found 'x7'");
}

}  // namespace
}  // namespace runtime
