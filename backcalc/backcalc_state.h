// Korvadin's data: the working state of the run, the current station as read, what
// the driver reads for itself and the names of the run's files.
//
// Dimensions of the documents are 1-based; here every array is 0-based: layer i is
// element [i - 1], drop k by sensor (or point) j is [k - 1][j - 1]. All data stay in
// the run's input units (cm, N, microns, MPa, kPa in a metric run; in, lbf, mils,
// ksi, psi in an English run); compute_responses converts at the crossing into the
// analysis.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace backcalc {

inline constexpr int max_layers = 5;
inline constexpr int max_thicknesses = 4;
inline constexpr int max_sensors = 10;
inline constexpr int max_drops = 16;
inline constexpr int max_eval_points = 10;

// Drop by sensor, or drop by point.
using DropSensorTable = std::array<std::array<float, max_sensors>, max_drops>;
using DropPointTable = std::array<std::array<float, max_eval_points>, max_drops>;
// Drop by layer.
using DropLayerTable = std::array<std::array<float, max_layers>, max_drops>;

struct BackcalcState {
  // length cm->in, force N->lbf, deflection microns->mils, modulus and stress
  // MPa->ksi and kPa->psi; all 1.0 in an English run.
  std::array<float, 4> unit_factor{};
  std::array<std::int32_t, max_layers> fixed_flag{};  // 0 free, otherwise fixed
  std::array<float, max_layers> log_min{};            // log10 bounds of a free layer
  std::array<float, max_layers> log_max{};
  std::array<float, max_layers> layer_poisson{};
  std::array<float, max_thicknesses> layer_thickness{};  // current station
  std::array<float, max_sensors> sensor_offset{};
  DropSensorTable measured_deflection{};  // current station
  float plate_radius = 0.0f;
  std::array<float, max_drops> drop_load{};  // current station
  // Row 1 holds the layer records' seed moduli until the first fit.
  DropLayerTable moduli{};
  DropSensorTable calculated_deflection{};
  // Responses at the default critical or user evaluation points, positive in
  // compression.
  DropPointTable vertical_stress{};
  DropPointTable radial_stress{};
  DropPointTable bulk_stress{};
  DropPointTable deviator_stress{};
  DropPointTable vertical_strain{};  // microstrain
  DropPointTable radial_strain{};    // microstrain
  std::array<float, max_drops> adjusted_modulus{};
  std::int32_t layer_count = 0;   // 1 to 5
  std::int32_t sensor_count = 0;  // 1 to 10
  std::int32_t stiff_layer = 0;   // 1: the last layer is stiff
  float atmospheric_pressure = 0.0f;
  // 0 when the file gives none; the arrays then hold the labels of the default
  // critical points.
  std::int32_t eval_count = 0;
  std::array<std::int32_t, max_eval_points> eval_layer{};
  std::array<float, max_eval_points> eval_distance{};
  std::array<std::int32_t, max_eval_points> eval_position{};  // 0 top, 1 middle, 2 bottom
  std::array<float, max_sensors> sensor_weight{};
};

// The current station of the deflection data file as read; the reports print from
// it, the computation works on the copies in BackcalcState.
struct StationData {
  std::string station_name = std::string(10, ' ');  // always 10 characters
  std::array<float, max_thicknesses> station_thickness{};
  std::int16_t drop_count = 0;                 // 1 to 16 once read
  std::array<float, 2> station_temperature{};  // deg C or deg F as read
  std::array<float, max_drops> station_load{};
  DropSensorTable station_deflection{};
};

// What the driver reads for itself from the standard value file and the general
// data file; fixed for the whole run.
struct DriverValues {
  float reference_temperature = 0.0f;  // deg F
  std::int32_t unit_switch = 0;        // 0 metric, 1 English
  std::int32_t weighting_option = 0;   // 0 equal, 1 by deflection ratio, 2 given
  std::int32_t temperature_adjustment = 0;
  std::int32_t temperature_mode = 0;
  std::int32_t seed_moduli_option = 0;  // 0 automatic seeds
  std::int32_t iteration_limit = 0;
  float rms_tolerance = 0.0f;      // percent
  float modulus_tolerance = 0.0f;  // percent
  // The title line of the general data file, then the route line of the
  // deflection data file: always 79 characters.
  std::string route_line = std::string(79, ' ');
};

// The names the command file gave, so that input-error messages can name the file.
struct RunFiles {
  std::string standard_value;
  std::string general_data;
  std::string deflection_data;
  std::string detail_output;
  std::string summary_output;
  std::string log_file;
};

}  // namespace backcalc
