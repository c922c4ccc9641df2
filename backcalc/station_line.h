// The text of a station line of Korvadin's deflection data file: the name, and the
// values as far as column 80, to which the line is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace backcalc {

inline constexpr std::size_t station_line_length = 80;

// Blanks, TABs and a CR only.
bool is_blank_line(std::string_view text);

enum class StationLine { station, blank, past_column_80, no_separator, no_values };
// Splits a station line as read to column 80: leading blanks and TABs are skipped, the
// name runs to the first blank, comma or TAB (blank-padded or cut to 10 characters)
// and `values` is what follows once further separators are skipped. `blank` only for
// a line blank as a whole; one blank to column 80 with text after it is
// `past_column_80`.
StationLine split_station_line(std::string_view line, std::string& name, std::string_view& values);

// `values` of the whole `line` (a part of it) as far as column 80. A value that column
// 80 cuts would be read as another number (19.5 as 1), so the text ends before it, and
// `cut` is that value whole; else `cut` is empty.
std::string_view values_to_column_80(std::string_view line, std::string_view values,
                                     std::string_view& cut);

// Whether anything but separators stands after column 80, where no read looks.
bool past_column_80(std::string_view line);

}  // namespace backcalc
