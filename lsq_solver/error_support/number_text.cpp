/*
 * Turns integers into decimal text and floats into integers for the error layer. Ceiling and floor
 * build on a truncation that saturates at the int32 limits.
 */
#include "lsq_solver/error_support/number_text.h"

#include <cstdlib>
#include <limits>
#include <string_view>

namespace lsq_solver {
namespace {

// Truncation toward zero, kept inside the integer range.
std::int32_t truncate_to_integer(double x) {
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  // The negated comparisons also send NaN here, so NaN gives the lowest integer.
  if (!(x >= lowest)) return std::numeric_limits<std::int32_t>::min();
  if (!(x <= highest)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(x);
}

}  // namespace

void integer_to_digits(const std::int32_t& n, const std::int32_t& value, std::span<char> text) {
  static constexpr std::string_view digits = "0123456789";
  // A 64-bit magnitude gives the lowest int32 a positive absolute value. The sign is dropped and
  // digits past n are lost; for example, n 2 and -123 give "23".
  std::int64_t rest = std::abs(static_cast<std::int64_t>(value));
  for (std::int32_t i = n; i >= 1; --i) {
    text[static_cast<std::size_t>(i - 1)] = digits[static_cast<std::size_t>(rest % 10)];
    rest /= 10;
  }
}

std::int32_t ceiling_of(const float& x) {
  const std::int32_t t = truncate_to_integer(x);
  // Truncation rounds toward zero, so only a value above its truncation steps up: 2.5 gives 3,
  // while -2.5 stays -2. The limit check keeps t + 1 from overflowing.
  return (static_cast<double>(t) < x && t < std::numeric_limits<std::int32_t>::max()) ? t + 1 : t;
}

std::int32_t floor_of(const float& x) {
  const std::int32_t t = truncate_to_integer(x);
  // Example: -2.5 truncates to -2, which lies above it, so the result is -3.
  return (static_cast<double>(t) > x && t > std::numeric_limits<std::int32_t>::min()) ? t - 1 : t;
}

std::int32_t digit_count(const std::int32_t& x) {
  // Example: -305 gives 3, and the 64-bit magnitude keeps the lowest int32 from overflowing.
  std::int64_t rest = std::abs(static_cast<std::int64_t>(x));
  std::int32_t count = 0;
  while (rest > 0) {
    ++count;
    rest /= 10;
  }
  return count;
}

}  // namespace lsq_solver
