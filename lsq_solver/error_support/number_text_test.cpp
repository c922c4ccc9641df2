/*
 * Tests the number helpers: zero-padded digit output into a fixed buffer, the ceiling and floor of
 * floats, and the decimal digit counts of 32-bit integers.
 */
#include "lsq_solver/error_support/number_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace lsq_solver {
namespace {

TEST(IntegerHelpers, DigitsCeilingFloorAndDigitCount) {
  std::array<char, 4> text{'x', 'x', 'x', 'x'};
  // Width 3 writes "007" with leading zeros and leaves the fourth character untouched; width 2
  // keeps only the two low digits of 1234.
  integer_to_digits(3, 7, text);
  EXPECT_EQ(std::string(text.data(), 4), "007x");
  integer_to_digits(2, 1234, text);
  EXPECT_EQ(std::string(text.data(), 2), "34");

  struct Case {
    float x;
    std::int32_t ceiling, floor;
  };
  for (const Case& c : std::vector<Case>{
           {9.33f, 10, 9}, {-9.33f, -9, -10}, {3.0f, 3, 3}, {0.0f, 0, 0}, {-0.5f, 0, -1}}) {
    EXPECT_EQ(ceiling_of(c.x), c.ceiling) << c.x;
    EXPECT_EQ(floor_of(c.x), c.floor) << c.x;
  }
  for (const auto& [x, digits] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {0, 0}, {7, 1}, {-38, 2}, {308, 3}, {2147483647, 10}, {-2147483647 - 1, 10}}) {
    EXPECT_EQ(digit_count(x), digits) << x;
  }
}

}  // namespace
}  // namespace lsq_solver
