// The general data of the example input set (English units) as a record, for the
// tests and the benchmark that start from it.
#pragma once

#include "overlay/overlay_state.h"

namespace overlay {

inline GeneralData example_general_data() {
  GeneralData g;
  g.units = 1;
  g.tire_load = 4500.0f;
  g.tire_pressure = 100.0f;
  g.dual_spacing = 13.5f;
  g.shift_new = 18.4f;
  g.shift_old = 10.0f;
  g.coarse_factor = {0.85f, 1.0f, 0.95f, 1.1f};
  g.fine_factor = {0.7f, 1.0f, 0.9f, 1.2f};
  g.traffic_volume = {1.0f, 1.2f, 1.1f, 0.8f};
  g.air_temperature = {55.0f, 82.0f, 60.0f, 35.0f};
  g.period_months = {3.0f, 3.0f, 3.0f, 3.0f};
  return g;
}

}  // namespace overlay
