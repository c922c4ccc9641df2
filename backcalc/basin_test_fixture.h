// The English three-layer pavement that the fit's tests compute basins on.
#pragma once

#include "backcalc/backcalc_state.h"

namespace backcalc::test {

// `s` afresh: seven sensors out to 60 in under a 5.9 in plate, 5 in and 12 in over
// the subgrade; loads, moduli and weights are the test's own.
inline BackcalcState& reset_to_english_three_layers(BackcalcState& s) {
  s = BackcalcState{};
  s.unit_factor = {1.0f, 1.0f, 1.0f, 1.0f};
  s.layer_count = 3;
  s.sensor_count = 7;
  s.sensor_offset = {0.0f, 8.0f, 12.0f, 18.0f, 24.0f, 36.0f, 60.0f};
  s.layer_thickness = {5.0f, 12.0f, 0.0f, 0.0f};
  s.layer_poisson = {0.35f, 0.4f, 0.45f};
  s.plate_radius = 5.9f;
  return s;
}

}  // namespace backcalc::test
