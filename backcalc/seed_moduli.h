// Seed moduli from drop 1's basin and the asphalt temperature from the station
// line's two temperatures.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "backcalc/backcalc_state.h"

namespace backcalc {

// Why the seed moduli could not be estimated; the regression equations take
// logarithms and ratios that these inputs would make undefined.
enum class SeedEstimate : std::int32_t {
  ok = 0,
  too_few_sensors,          // the deflection at 36 in needs two sensors
  offsets_not_increasing,   // the basin area needs increasing sensor offsets
  no_deflection_at_load,    // sensor 1's deflection is 0
  no_basin_area,            // load x area / D0^2 is not positive
  no_deepest_layer_modulus  // the deepest layer's modulus is not positive, or absurd
};

// The reason of a failed estimate, for the input-error message.
std::string_view seed_estimate_problem(SeedEstimate result);

// Replaces row 1 of state.moduli for the free layers (at most three layers) by
// estimates from drop 1's measured basin. Leaves the moduli unchanged unless the
// result is ok.
SeedEstimate estimate_seed_moduli(BackcalcState& state);

// Pavement temperature (deg F) at half the layer-1 thickness (inches) from the sum
// of the station line's temperatures t1 and t2 (deg F). Only thickness[0] is read.
void estimate_pavement_temperature(const std::array<float, 4>& thickness, const float& t1,
                                   const float& t2, float& tp);

}  // namespace backcalc
