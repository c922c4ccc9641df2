/*
 * Splits a free-format station line into a name padded or cut to 10 characters and the text of its
 * values, both read only to column 80, and finds a value that column 80 would split.
 * values_to_column_80 finds where the values start by pointer difference, so its `values` must
 * view the same text as `line`.
 */
#include "backcalc/station_line.h"

#include <algorithm>

namespace backcalc {
namespace {

// What ends a value of a free-format record.
constexpr std::string_view value_separators = " ,\t\r\f\v";
bool ends_a_value(char c) { return value_separators.find(c) != std::string_view::npos; }

}  // namespace

bool is_blank_line(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

StationLine split_station_line(std::string_view line, std::string& name, std::string_view& values) {
  if (is_blank_line(line)) return StationLine::blank;
  line = line.substr(0, station_line_length);
  if (is_blank_line(line)) return StationLine::past_column_80;
  const auto start = line.find_first_not_of(" \t");
  const auto separator = line.find_first_of(" ,\t", start);
  if (separator == std::string_view::npos) return StationLine::no_separator;

  // A name longer than 10 characters is cut and a shorter one blank-padded, so the name is always
  // 10 wide.
  name.assign(line.substr(start, std::min<std::size_t>(separator - start, 10)));
  name.resize(10, ' ');
  const auto rest = line.find_first_not_of(" ,\t\r", separator);
  values = rest == std::string_view::npos ? std::string_view{} : line.substr(rest);
  return values.empty() ? StationLine::no_values : StationLine::station;
}

std::string_view values_to_column_80(std::string_view line, std::string_view values,
                                     std::string_view& cut) {
  cut = {};
  const std::size_t last = station_line_length - 1;
  // No value crosses the boundary when the line ends by column 80 or a separator stands in column
  // 80 or 81. The values, already ending at column 80, are then kept.
  if (line.size() <= station_line_length || ends_a_value(line[last]) ||
      ends_a_value(line[station_line_length]))
    return values;
  // The crossing value runs from just after the last separator in columns 1 to 79 to the first
  // separator from column 81 on, or to the line's end.
  const std::size_t before = line.substr(0, last).find_last_of(value_separators);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t end = line.find_first_of(value_separators, station_line_length);
  cut = line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
  const auto values_start = static_cast<std::size_t>(values.data() - line.data());
  // When the cut value begins at or before the values' start, as with a drop count across column
  // 80, no values remain.
  return values.substr(0, start > values_start ? start - values_start : 0);
}

bool past_column_80(std::string_view line) {
  return line.find_first_not_of(value_separators, station_line_length) != std::string_view::npos;
}

}  // namespace backcalc
