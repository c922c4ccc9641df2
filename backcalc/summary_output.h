// Korvadin's summary output (unit 8): one row per drop, a thickness row and a
// "Norm." row per station.
#pragma once

#include "backcalc/backcalc_state.h"
#include "backcalc/detail_output.h"

namespace backcalc {

void write_summary_header(int unit, const BackcalcState& state, const DriverValues& values);
void write_summary_station(int unit, const BackcalcState& state, const DriverValues& values,
                           const StationData& station, const StationReport& report);

}  // namespace backcalc
