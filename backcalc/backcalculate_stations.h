// Korvadin's driver: the inputs before the first report line, the report headers,
// then the stations one by one.
#pragma once

#include <cstdint>

#include "backcalc/backcalc_run.h"

namespace backcalc {

// Reads the standard value file, the general data file and the route line, writes
// the headers of the detail and summary outputs, then reads and processes the
// stations one by one. Returns at the end of the deflection data file or after an
// input error (exit status 1 then); a run that stops before the headers leaves the
// reports as they were.
void backcalculate_stations(BackcalcRun& run, const std::int32_t& log_unit);

}  // namespace backcalc
