// The measured and calculated deflection basin of one drop, drawn in the graphics
// window of an interactive run.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace backcalc {

// title: the plot title (its first 40 characters become the graph title); n sensors at
// radial distances r with measured deflections meas and calculated deflections calc,
// all in the run's units.
void plot_basin(std::string_view title, const std::int32_t& n, std::span<const float> r,
                std::span<const float> meas, std::span<const float> calc);

}  // namespace backcalc
