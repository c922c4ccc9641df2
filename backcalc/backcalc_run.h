// One Korvadin run: everything its main routine owns and passes down to the driver,
// the readers and the station loop.
#pragma once

#include "backcalc/backcalc_state.h"
#include "backcalc/detail_output.h"
#include "runtime/record_reader.h"

namespace backcalc {

// What the station loop keeps from one station to the next.
struct StationLoopValues {
  int station_number = 0;
  // Worked out per station only when the temperature adjustment is on.
  float pavement_temperature = 0.0f;
  float adjustment_factor = 0.0f;
  StationReport report;
};

// Where the records of the inputs read record by record stand, for the messages.
struct InputTrails {
  runtime::RecordTrail general_data;
  runtime::RecordTrail deflection_data;
};

struct BackcalcRun {
  RunFiles files;
  InputTrails trails;
  DriverValues values;
  BackcalcState state;
  StationData station;
  StationLoopValues loop;
};

}  // namespace backcalc
