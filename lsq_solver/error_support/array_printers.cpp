/*
 * Prints the storage-stack arrays of logical, integer, real, double and complex values as
 * formatted lines on a unit. Each public printer works out how many values fit a line and patches
 * repeat counts and field widths into a Fortran-style format template with put_digits. It then
 * hands print_lines two callbacks: one appends a line's values to the format items, the other
 * tells whether two lines hold equal values. print_lines walks the array a line at a time and
 * replaces runs of equal lines with a star marker.
 */
#include "lsq_solver/error_support/array_printers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "lsq_solver/error_support/number_text.h"
#include "runtime/units.h"

namespace lsq_solver {
namespace {

// Each printer builds its line format at run time from a template.
void put_digits(std::string& format, std::size_t at, std::int32_t value) {
  // Writes |value| as two digits with a leading zero over the characters at and at + 1, so
  // per_line 3 becomes "03"; a value above 99 keeps only its last two digits.
  integer_to_digits(2, value, std::span<char>(format).subspan(at, 2));
}

// Values per line: what fits in the line length less the 7 index columns.
std::int32_t values_per_line(std::int32_t line_length, std::int32_t value_width) {
  // Example: line_length 40 and width 11 give (40 - 7) / 11 = 3 values. The lower clamp keeps one
  // value on a line too narrow for any, and the upper keeps the count within the two-digit slot of
  // the format.
  return std::clamp((line_length - 7) / std::max(value_width, 1), 1, 99);
}

// Prints count values, per_line a line, by `line_format`; add_values appends the
// values [first, first + n) to the items, same_values compares two lines.
template <typename AddValues, typename SameValues>
void print_lines(std::int32_t count, std::int32_t unit, std::int32_t per_line,
                 const std::string& line_format, const std::string& marker_format,
                 AddValues add_values, SameValues same_values) {
  // Every line format opens with 1a1 and i7, so each line starts with a blank carriage-control
  // item and the 1-based index of its first value.
  const auto print_line = [&](std::int32_t first) {
    runtime::FormatItems items;
    items.add(" ");
    items.add(first + 1);
    add_values(items, first, std::min(per_line, count - first));
    runtime::write_formatted(unit, line_format, items);
  };
  // previous is the first index of the last printed line. Lines are compared against it, which is
  // enough because every left-out line equals it.
  std::int32_t previous = -1;
  std::int32_t run = 0;  // lines left out since the last printed one
  std::int32_t last_left_out = -1;
  for (std::int32_t first = 0; first < count; first += per_line) {
    const std::int32_t length = std::min(per_line, count - first);
    const bool last_line = first + per_line >= count;
    // A line counts as equal only if it has as many values as the printed one, so a short last
    // line never joins a run.
    const bool same = previous >= 0 && length == std::min(per_line, count - previous) &&
                      same_values(previous, first, length);
    // The marker is written once, when the second line of a run is left out, so a run of one
    // left-out line gets no marker.
    if (same && !last_line) {
      ++run;
      last_left_out = first;
      if (run == 2) runtime::write_line(unit, marker_format, " ", "*", "*", "*", "*");
      continue;
    }
    // A run that ends at the last line is closed by printing that line itself.
    if (!same && run > 0) print_line(last_left_out);
    run = 0;
    print_line(first);
    previous = first;
  }
}

// Five spaces after the blank put the first two stars under the right end of the i7 index field.
// The width - 2 spaces put the other two under the right end of the first value; width 11 gives 9.
std::string numeric_marker(std::int32_t value_width) {
  std::string marker = "(1a1,5x,2a1,  x,2a1) ";
  put_digits(marker, 12, std::max(value_width - 2, 0));
  return marker;
}

// Compares stored bytes, not numeric values, so for floating types -0.0 and 0.0 differ and
// identical NaN bit patterns are equal.
template <typename T>
bool same_bits(std::span<const T> values, std::int32_t a, std::int32_t b, std::int32_t n) {
  return std::memcmp(values.data() + a, values.data() + b,
                     sizeof(T) * static_cast<std::size_t>(n)) == 0;
}

}  // namespace

void print_logical_array(std::span<const std::int32_t> values, const std::int32_t& count,
                         const std::int32_t& unit, const std::int32_t& line_length) {
  // A logical takes four columns, three blanks and t or f, which matches the (3x,1a1) group and
  // the fixed 2x in the marker.
  const std::int32_t per_line = values_per_line(line_length, 4);
  std::string format = "(1a1,i7,  (3x,1a1))";
  put_digits(format, 8, per_line);
  print_lines(
      count, unit, per_line, format, "(1a1,5x,2a1, 2x,2a1) ",
      [&](runtime::FormatItems& items, std::int32_t first, std::int32_t n) {
        for (std::int32_t i = first; i < first + n; ++i) {
          items.add(values[static_cast<std::size_t>(i)] != 0 ? "t" : "f");
        }
      },
      [&](std::int32_t a, std::int32_t b, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) {
          if ((values[static_cast<std::size_t>(a + i)] != 0) !=
              (values[static_cast<std::size_t>(b + i)] != 0)) {
            return false;
          }
        }
        return true;
      });
}

void print_integer_array(std::span<const std::int32_t> values, const std::int32_t& count,
                         const std::int32_t& unit, const std::int32_t& line_length,
                         const std::int32_t& width) {
  // The clamp keeps the width in the two-digit slot and the marker's width - 2 non-negative.
  // Example: 3 values of width 11 give (1a1,i7,03i11).
  const std::int32_t w = std::clamp(width, 2, 99);
  const std::int32_t per_line = values_per_line(line_length, w);
  std::string format = "(1a1,i7,  i  )";
  put_digits(format, 8, per_line);
  put_digits(format, 11, w);
  print_lines(
      count, unit, per_line, format, numeric_marker(w),
      [&](runtime::FormatItems& items, std::int32_t first, std::int32_t n) {
        for (std::int32_t i = first; i < first + n; ++i) {
          items.add(values[static_cast<std::size_t>(i)]);
        }
      },
      [&](std::int32_t a, std::int32_t b, std::int32_t n) { return same_bits(values, a, b, n); });
}

namespace {
// "(1a1,i7,1p" count letter width "." digits ")"
std::string scaled_format(std::int32_t per_line, char letter, std::int32_t width,
                          std::int32_t digits) {
  // The slots are the repeat count at 10, the letter at 12, the width at 13 and the digits at 16.
  // Example: 8, 'e', 15, 8 give (1a1,i7,1p08e15.08); 1p puts one digit before the point, as in
  // 1.50000000E+00.
  std::string format = "(1a1,i7,1p  e  .  )";
  put_digits(format, 10, per_line);
  format[12] = letter;
  put_digits(format, 13, width);
  put_digits(format, 16, digits);
  return format;
}
}  // namespace

namespace {

// Real and double arrays differ only in their element type and exponent letter.
template <typename T>
void print_floating_array(std::span<const T> values, std::int32_t count, std::int32_t unit,
                          std::int32_t line_length, std::int32_t width, std::int32_t digits,
                          char exponent_letter) {
  const std::int32_t per_line = values_per_line(line_length, width);
  print_lines(
      count, unit, per_line, scaled_format(per_line, exponent_letter, width, digits),
      numeric_marker(width),
      [&](runtime::FormatItems& items, std::int32_t first, std::int32_t n) {
        for (std::int32_t i = first; i < first + n; ++i) {
          items.add(values[static_cast<std::size_t>(i)]);
        }
      },
      [&](std::int32_t a, std::int32_t b, std::int32_t n) { return same_bits(values, a, b, n); });
}

}  // namespace

void print_real_array(std::span<const float> values, const std::int32_t& count,
                      const std::int32_t& unit, const std::int32_t& line_length,
                      const std::int32_t& width, const std::int32_t& digits) {
  print_floating_array(values, count, unit, line_length, width, digits, 'e');
}

void print_double_array(std::span<const double> values, const std::int32_t& count,
                        const std::int32_t& unit, const std::int32_t& line_length,
                        const std::int32_t& width, const std::int32_t& digits) {
  print_floating_array(values, count, unit, line_length, width, digits, 'd');
}

void print_complex_array(std::span<const float> values, const std::int32_t& count,
                         const std::int32_t& unit, const std::int32_t& line_length,
                         const std::int32_t& width, const std::int32_t& digits) {
  // A complex value takes two fields, so a line holds half as many values and the repeat count is
  // doubled, capped at 99. The index counts complex values, while the items and the compared
  // floats start at 2 * first.
  const std::int32_t per_line = values_per_line(line_length, 2 * width);
  print_lines(
      count, unit, per_line, scaled_format(std::min(2 * per_line, 99), 'e', width, digits),
      numeric_marker(width),
      [&](runtime::FormatItems& items, std::int32_t first, std::int32_t n) {
        for (std::int32_t i = 2 * first; i < 2 * (first + n); ++i) {
          items.add(values[static_cast<std::size_t>(i)]);
        }
      },
      [&](std::int32_t a, std::int32_t b, std::int32_t n) {
        return same_bits(values, 2 * a, 2 * b, 2 * n);
      });
}

}  // namespace lsq_solver
