// Stand-ins until the station processing lands: the driver reads every station and
// writes nothing.
#include "backcalc/station_processing.h"

namespace backcalc {

void write_report_headers() {}
bool process_station(const std::int32_t&) { return true; }

}  // namespace backcalc
