// Bralvine's report file (unit 7) with its markup, and its text-window lines (unit 11).
#pragma once

#include <string>
#include <string_view>

#include "overlay/overlay_state.h"
#include "overlay/season_model.h"
#include "overlay/thickness_search.h"

namespace overlay {

inline constexpr int report_unit = 7;
inline constexpr int window_unit = 11;

// Three-character name of a material code in the moduli table.
std::string_view material_name(std::int32_t code);

// Header lines: title, general data (as read), seasonal table and the rules after it.
void write_general_header(const GeneralData& general);
void write_traffic_lines(const TrafficData& traffic, float total_traffic);
void write_route(std::string_view route);

// Station line and layer table, from the values as read.
void write_layer_table(const StationInfo& info);
// Seasonal moduli, critical values, damages and thickness in the station's units; a
// line after the thickness when the search stopped at its largest thickness without
// bringing the damage down to the limit.
void write_station_results(const StationInfo& info, const StationResults& results);

void show_standard_file_error();
void show_station_start(std::string_view station_name);
// thickness in the station's units.
void show_trial(const StationInfo& info, float thickness, const TrialDamage& damage,
                bool old_asphalt);
void show_damage_limit_not_reached();
void show_done();

inline constexpr std::string_view damage_limit_not_reached =
    "Damage Limit Not Reached at the Largest Overlay Thickness";

}  // namespace overlay
