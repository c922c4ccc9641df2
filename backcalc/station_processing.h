// The seam between the driver's input side and its station processing.
#pragma once

#include <cstdint>

namespace backcalc {

// Writes the headers of the detail and summary outputs; called once, after the
// standard value file and the general data file have passed their checks and the
// route line has been read.
void write_report_headers();

// Everything done with one station after it has been read into the state: the drop
// loop with its fits, the statistics, the user evaluation points and the station's
// part of the detail and summary outputs. False after an input error it has
// reported (the station's data cannot be fitted); the driver then ends the run.
bool process_station(const std::int32_t& log_unit);

}  // namespace backcalc
