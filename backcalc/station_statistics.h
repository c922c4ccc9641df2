// The statistics of one station's fitted drops: overburden, material classes, the
// stress-sensitivity regression, the means and the moduli at the standard load.
#pragma once

#include <cstdint>

namespace backcalc {

// Fixed unit weights of layers 1 to 4 for the overburden, lb/in^3.
inline constexpr float overburden_unit_weight[4] = {0.0839f, 0.0752f, 0.0723f, 0.0694f};

// Works on shared_state for drops 1..drop_count (at least 2): adds the overburden to
// the stresses at the default critical points and writes material_class, K1, K2,
// r_squared, mean_moduli, normalized_moduli, mean_adjusted and normalized_adjusted.
void station_statistics(const std::int32_t& drop_count);

}  // namespace backcalc
