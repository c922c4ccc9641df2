// Everything done with one station after it has been read: the drop loop with its
// fits, the statistics, the user evaluation points and the station's part of the
// detail and summary outputs.
#pragma once

#include <cstdint>

#include "backcalc/backcalc_run.h"

namespace backcalc {

// False after an input error it has reported (the station's data cannot be fitted);
// the driver then ends the run.
bool process_station(BackcalcRun& run, const std::int32_t& log_unit);

}  // namespace backcalc
