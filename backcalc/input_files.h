// The input side of Korvadin's driver: the standard value file, the general data
// file with its checks, the route line and the stations of the deflection data file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace backcalc {

// The driver: reads everything before the first report line, writes the report
// headers, then reads and processes the stations one by one. Returns at the end of
// the deflection data file or after an input error (exit status 1 then).
void backcalculate_stations(const std::int32_t& log_unit);

// The steps of the driver, each false after an input error it has reported.
bool read_standard_value_file(const std::int32_t& log_unit);
bool read_general_data_file(const std::int32_t& log_unit);

// Labels of the default critical points, one per non-stiff layer, for a run whose
// general data file gives no evaluation points (eval_count stays 0).
void fill_default_evaluation_labels();

enum class StationLine { station, blank, no_separator, no_values };
// Splits an 80-character station line: leading blanks and TABs are skipped, the
// name runs to the first blank, comma or TAB (blank-padded or cut to 10 characters)
// and `values` is what follows once further separators are skipped.
StationLine split_station_line(std::string_view line, std::string& name, std::string_view& values);

enum class StationRead { station, end, failed };
// Reads the next station into station_data; `end` at the end of the data (the end
// of the file, or nothing but blank lines before it).
StationRead read_station(const std::int32_t& log_unit);

}  // namespace backcalc
