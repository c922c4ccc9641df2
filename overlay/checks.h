// Value checks of the input files. Each returns the reason a value is refused, or an
// empty text. Values come from text and binary files, so they are tested by their
// bits first: a NaN must not reach a comparison while the floating-point traps are on.
// The upper limits lie far beyond any pavement but keep every product of the design
// (moduli times temperature factors, thousands, sums of depths) inside 4 bytes.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace overlay {

inline bool is_finite(float value) {
  return (std::bit_cast<std::uint32_t>(value) & 0x7f800000u) != 0x7f800000u;
}
inline bool is_nan(float value) {
  return (std::bit_cast<std::uint32_t>(value) & 0x7fffffffu) > 0x7f800000u;
}

inline std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
// A value that is no finite number says which it is: a station file's bytes may hold
// either kind.
inline std::string number_text(float value) {
  if (is_nan(value)) return "(not a number)";
  if (!is_finite(value)) return std::signbit(value) ? "(minus infinity)" : "(infinity)";
  return number_text(static_cast<double>(value));
}

// lo <= value <= hi. A value is compared as it is stored, with the 4-byte limits:
// 1.0E30 read into 4 bytes is at most 1e30.
inline std::string check_range(float value, double lo, double hi, std::string_view what) {
  if (!is_finite(value) || value < static_cast<float>(lo) || value > static_cast<float>(hi))
    return std::string(what) + " " + number_text(value) + " lies outside " + number_text(lo) +
           " to " + number_text(hi);
  return {};
}

// 0 < value <= hi.
inline std::string check_positive(float value, double hi, std::string_view what) {
  if (!is_finite(value) || value <= 0.0f || value > static_cast<float>(hi))
    return std::string(what) + " " + number_text(value) + " must be above 0 and at most " +
           number_text(hi);
  return {};
}

// Limits in the file's own units.
inline constexpr double largest_modulus = 1.0e7;     // ksi or MPa
inline constexpr double smallest_modulus = 0.001;    // ksi or MPa
inline constexpr double largest_thickness = 1000.0;  // in or cm
// Steps of the thickness search are counted in increments.
inline constexpr double smallest_increment = 0.01;  // in or cm
// A layer thinner than this is no layer of a pavement: it would vanish in the
// conversion to inches or in the sums of depths.
inline constexpr double smallest_thickness = 0.01;  // in or cm
// Exponents of the fatigue and rutting laws: real laws lie within a few units.
inline constexpr double largest_exponent = 100.0;
inline constexpr double largest_unit_weight = 1000.0;
inline constexpr double largest_count = 1.0e30;  // traffic, factors

}  // namespace overlay
