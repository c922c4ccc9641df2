/*
 * Runs the backcalculation in a fixed order: both input files, the route line and the two report
 * headers, then a loop that reads and processes deflection data stations until end of file or the
 * first failure.
 */
#include "backcalc/backcalculate_stations.h"

#include "backcalc/backcalc_main.h"
#include "backcalc/detail_output.h"
#include "backcalc/input_files.h"
#include "backcalc/station_loop.h"
#include "backcalc/summary_output.h"
#include "runtime/units.h"

namespace backcalc {

void backcalculate_stations(BackcalcRun& run, const std::int32_t& log_unit) {
  if (!read_standard_value_file(run, log_unit)) return;
  if (!read_general_data_file(run, log_unit)) return;
  read_route_line(run);
  write_detail_header(detail_output_unit, run.state, run.values);
  write_summary_header(summary_output_unit, run.state, run.values);

  while (!runtime::end_of_file(deflection_data_unit)) {
    // Any result other than a read station ends the run here, before that station is processed.
    if (read_station(run, log_unit) != StationRead::station) return;
    if (!process_station(run, log_unit)) return;
  }
}

}  // namespace backcalc
