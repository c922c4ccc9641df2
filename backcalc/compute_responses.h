// The crossing into the layered elastic analysis for one drop of the current station.
#pragma once

#include <cstdint>

#include "backcalc/backcalc_state.h"

namespace backcalc {

// The capacities at which Korvadin runs the analysis: every sensor or evaluation
// point of a drop, under its one load plate.
inline constexpr int point_capacity = 10;
inline constexpr int load_capacity = 1;

// Point sets of compute_responses.
inline constexpr std::int32_t sensor_points = 1;            // calculated_deflection
inline constexpr std::int32_t default_critical_points = 2;  // stresses and strains
inline constexpr std::int32_t user_evaluation_points = 3;   // stresses and strains

// Runs the analysis once for drop k (1..16) of `state` at the point set `mode`
// and stores the results in the run's units: mode 1 the calculated deflections of
// row k, modes 2 and 3 rows k, points 1..m of the six stress and strain fields.
// Relies on the checked input: layer_count 1..5, sensor_count 1..10, eval_count
// 0..10 with eval_layer 1..5, positive moduli, thickness 1 and plate radius.
void compute_responses(BackcalcState& state, const std::int32_t& k, const std::int32_t& mode);

}  // namespace backcalc
