// The statistics of one station's fitted drops: overburden, material classes, the
// stress-sensitivity regression, the means and the moduli at the standard load.
#pragma once

#include <array>
#include <cstdint>

#include "backcalc/backcalc_state.h"

namespace backcalc {

// Fixed unit weights of layers 1 to 4 for the overburden, lb/in^3.
inline constexpr float overburden_unit_weight[4] = {0.0839f, 0.0752f, 0.0723f, 0.0694f};

// Stresses at the default critical points with the overburden added, in the run's
// stress unit and positive in compression: what the regression is made on.
struct LoadedStresses {
  DropPointTable vertical{};
  DropPointTable radial{};
  DropPointTable bulk{};
  DropPointTable deviator{};
};

struct StationStatistics {
  LoadedStresses stresses;
  // Layers 2 to 5: element [i - 2] is layer i.
  std::array<std::int32_t, 4> material_class{};  // 0 N/A, 1 Coarse, 2 Fine
  std::array<float, 4> K1{};
  std::array<float, 4> K2{};
  std::array<float, 4> r_squared{};
  std::array<float, max_layers> mean_moduli{};
  std::array<float, max_layers> normalized_moduli{};
  float mean_adjusted = 0.0f;
  float normalized_adjusted = 0.0f;
};

// Drops 1..drop_count (at least 2) of `state`, whose stress tables hold the responses
// at the default critical points: adds the overburden to those stresses in
// statistics.stresses and writes the classes, the regression and the means. Entries of
// layers the station does not classify (fixed, or below the last non-stiff layer)
// keep what `statistics` held.
void station_statistics(const BackcalcState& state, const std::int32_t& drop_count,
                        StationStatistics& statistics);

}  // namespace backcalc
