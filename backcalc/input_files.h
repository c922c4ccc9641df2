// The readers of Korvadin's input: the standard value file, the general data file
// with its checks, the route line and the stations of the deflection data file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "backcalc/backcalc_run.h"
#include "backcalc/station_line.h"

namespace backcalc {

// Each false after an input error it has reported (exit status 1 then).
bool read_standard_value_file(BackcalcRun& run, const std::int32_t& log_unit);
bool read_general_data_file(BackcalcRun& run, const std::int32_t& log_unit);

// The first line of the deflection data file into the route line; a file without one
// raises the run-time error box.
void read_route_line(BackcalcRun& run);

// Labels of the default critical points, one per non-stiff layer, for a run whose
// general data file gives no evaluation points (eval_count stays 0).
void fill_default_evaluation_labels(BackcalcState& state);

enum class StationRead { station, end, failed };
// Reads the next station into run.station; `end` at the end of the data (the end of
// the file, or nothing but blank lines before it).
StationRead read_station(BackcalcRun& run, const std::int32_t& log_unit);

}  // namespace backcalc
