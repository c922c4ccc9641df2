// Bralvine's records: the working state of the station at hand, the input records as
// read and what the driver keeps of them.
//
// Layers and seasons are numbered from 1; element k-1 holds layer k (or season k),
// and the routines index them through at() below.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "layered_elastic/layered_elastic.h"

namespace overlay {

inline constexpr int max_layers = 5;
inline constexpr int season_count = 4;

// Slot of layer k (or season k).
inline std::size_t at(int k) { return static_cast<std::size_t>(k - 1); }

inline constexpr float atmospheric_pressure = 14.696f;  // psi

// The capacities at which Bralvine runs the analysis.
inline constexpr int point_capacity = 50;
inline constexpr int load_capacity = 20;

using BralvineResponseTable = layered_elastic::ResponseTable<point_capacity>;

// Material codes of a layer.
enum MaterialCode : std::int32_t {
  asphalt_temperature = 0,  // asphalt whose modulus follows the AC temperature factor
  coarse_stress_dependent = 1,
  fine_stress_dependent = 2,
  coarse_seasonal = 3,
  fine_seasonal = 4,
  asphalt_constant = 5,
  stiff_bottom_layer = 6,
};

// Layer 2 is old asphalt: its strain and fatigue damage are evaluated.
inline bool is_old_asphalt(std::int32_t code) {
  return code == asphalt_temperature || code == asphalt_constant;
}
inline bool is_stress_dependent(std::int32_t code) {
  return code == coarse_stress_dependent || code == fine_stress_dependent;
}

// The working state of the station at hand, in computing units (in, lbf, psi,
// lb/in3): built from the station as read once per station; the run's wheels and
// seasonal traffic stay from station to station. The routines of a trial take it from
// the run record that overlay_main owns.
struct OverlayState {
  std::int32_t layer_count = 0;  // NL, overlay included
  std::array<std::int32_t, max_layers> material{};
  std::array<float, max_layers> layer_modulus{};  // psi
  std::array<float, max_layers> k1{};             // psi
  std::array<float, max_layers> k2{};
  std::array<float, max_layers> layer_poisson{};
  std::array<float, max_layers - 1> layer_thickness{};  // in; [0] is the trial overlay
  std::array<float, max_layers> unit_weight{};          // lb/in3
  std::array<float, 2> wheel_load{};                    // lbf per tire
  std::array<float, 2> tire_pressure{};                 // psi
  std::array<float, 2> contact_radius{};                // in
  std::array<float, 2> wheel_x{};
  std::array<float, 2> wheel_y{};
  std::int32_t wheel_count = 2;
  // Length, deflection, modulus and unit-weight factor of the current station.
  std::array<float, 4> unit_factor{1.0f, 1.0f, 1.0f, 1.0f};
  std::int32_t solver_iteration_limit = 0;
  float solver_tolerance = 0.0f;  // percent
  BralvineResponseTable responses{};
  std::array<float, season_count> strain_new_ac{};  // microstrain
  std::array<float, season_count> strain_old_ac{};
  std::array<float, season_count> strain_subgrade{};
  std::array<float, season_count> surface_deflection{};  // mils
  // season_modulus[k-1][s-1]: modulus of layer k in season s.
  std::array<std::array<float, season_count>, max_layers> season_modulus{};  // psi
  std::array<float, season_count> season_traffic{};                          // ESALs per season
  std::int32_t stiff_bottom = 0;
};

enum UnitFactor : int { length_factor = 0, deflection_factor, modulus_factor, weight_factor };

// The standard value file.
struct StandardValues {
  float reference_temperature = 0.0f;  // Tref, degrees F
  float fatigue_a = 0.0f, fatigue_b = 0.0f, fatigue_c = 0.0f;
  float rutting_e = 0.0f, rutting_f = 0.0f;
};

// The overlay general data file, tire data and temperatures as read.
struct GeneralData {
  std::string title;           // 79 characters
  std::int32_t units = 1;      // 1 English, 0 metric
  float tire_load = 0.0f;      // P
  float tire_pressure = 0.0f;  // p
  float dual_spacing = 0.0f;   // s
  float shift_new = 0.0f;      // SFN
  float shift_old = 0.0f;      // SFO
  std::array<float, season_count> coarse_factor{};
  std::array<float, season_count> fine_factor{};
  std::array<float, season_count> traffic_volume{};
  std::array<float, season_count> air_temperature{};
  std::array<float, season_count> period_months{};
};

// The traffic data file.
struct TrafficData {
  std::string title;
  std::int32_t label_switch = 1;  // 1 "18 KESALs", else "80 kNESALs"
  std::int32_t traffic_type = 0;
  float esal = 0.0f;  // type 0: design-period ESALs; type 1: first-year ESALs
  float adt = 0.0f;   // other types: average daily traffic, one way
  float truck_percent = 0.0f;
  float truck_factor = 0.0f;
  float design_years = 0.0f;    // n
  float growth_percent = 0.0f;  // g
  float lane_factor = 0.0f;     // LDF
};

// One 231-byte station record, decoded but not yet checked or converted.
struct StationRecord {
  std::string route;  // 79 characters; meaningful in record 1 only
  std::int16_t units = 1;
  std::string name;  // 10 characters
  float overlay_modulus = 0.0f;
  float overlay_poisson = 0.0f;
  float min_thickness = 0.0f;
  float thickness_increment = 0.0f;
  float overlay_unit_weight = 0.0f;
  std::int16_t existing_layer_count = 0;
  // Slot j-1 belongs to layer j+1.
  std::array<float, 4> material_code{};
  std::array<float, 4> poisson{};
  std::array<float, 4> thickness{};
  std::array<float, 4> modulus{};
  std::array<float, 4> k1{};
  std::array<float, 4> k2{};
  std::array<float, 4> unit_weight{};
  std::int16_t iteration_limit = 0;
  float tolerance = 0.0f;
};

inline constexpr std::size_t station_record_length = 231;

// What the driver keeps of the run's inputs: the records as read, and what the
// design takes from them in its own units.
struct DesignInputs {
  StandardValues standard;
  GeneralData general;
  TrafficData traffic;
  float total_traffic = 0.0f;
  std::array<float, season_count> air_temperature{};  // Ta, degrees F
};

// A station's layers as its record gives them, in the station's units (cm or in, MPa
// or ksi, kN/m3 or pcf): what the layer table prints. Element k-1 holds layer k; the
// slots a station does not use hold 0.
struct StationLayers {
  std::int32_t layer_count = 0;  // NL, overlay included
  std::array<std::int32_t, max_layers> material{};
  std::array<float, max_layers> modulus{};
  std::array<float, max_layers> k1{};  // stress-dependent layers only
  std::array<float, max_layers> k2{};  // stress-dependent layers only
  std::array<float, max_layers> poisson{};
  std::array<float, max_layers - 1> thickness{};  // [0] is the minimum overlay thickness
  std::array<float, max_layers> unit_weight{};
};

// What the driver keeps of the current station besides OverlayState: the station as
// read.
struct StationInfo {
  StationLayers layers;
  std::int16_t units = 1;
  std::string name;
  float min_thickness = 0.0f;        // Hmin as read
  float thickness_increment = 0.0f;  // INC as read
  bool stress_dependent = false;
  std::int32_t iteration_limit = 0;
  float tolerance = 0.0f;
};

}  // namespace overlay
