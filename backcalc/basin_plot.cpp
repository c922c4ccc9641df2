#include "backcalc/basin_plot.h"

namespace backcalc {

// Drawn through the charting kit once the kit's graph, series and axis records exist.
void plot_basin(std::string_view /*title*/, const std::int32_t& /*n*/, std::span<const float> /*r*/,
                std::span<const float> /*meas*/, std::span<const float> /*calc*/) {}

}  // namespace backcalc
