// Integer helpers of the error layer: digits into text, ceiling, floor and the
// number of decimal digits.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// The value right-justified with leading zeros in the first n characters of text.
void integer_to_digits(const std::int32_t& n, const std::int32_t& value, std::span<char> text);
std::int32_t ceiling_of(const float& x);
std::int32_t floor_of(const float& x);
// Decimal digits of |x|; 0 for 0.
std::int32_t digit_count(const std::int32_t& x);

}  // namespace lsq_solver
