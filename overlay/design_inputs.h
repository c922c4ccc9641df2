// The run's design inputs after reading: checks, tire and temperature conversion,
// the design traffic and its seasonal split.
#pragma once

#include <array>
#include <string>

#include "overlay/overlay_state.h"

namespace overlay {

// The first reason why the values cannot be designed with, or an empty text; each
// names the record of its file.
std::string check_standard_values(const StandardValues& values);
std::string check_general_data(const GeneralData& general);
std::string check_traffic_data(const TrafficData& traffic);

// The two wheels of the tire data in lbf, psi and in (every switch but 1 is metric).
void set_up_wheels(const GeneralData& general, OverlayState& state);

// The mean air temperatures in degrees F (converted for switch 0 only).
std::array<float, season_count> air_temperatures_f(const GeneralData& general);

// G: ((1 + r)^n - 1) / r with r = 0.01 g, or n when g is exactly 0.
float growth_factor(float design_years, float growth_percent);

// T, the total design traffic.
float design_traffic(const TrafficData& traffic);

// NSEAS(s) = L(s) V(s) (T / S), S the sum of L V.
void split_traffic(const GeneralData& general, float total,
                   std::array<float, season_count>& season_traffic);

}  // namespace overlay
