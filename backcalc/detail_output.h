// Korvadin's detail output (unit 7): the header once per run, then per station its
// station block, one block per drop and the statistics block.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "backcalc/backcalc_state.h"

namespace backcalc {

// What the reports print of one station, taken by the station loop after its fits:
// the stresses and strains negated (tension positive).
struct StationReport {
  DropLayerTable seed_moduli{};
  std::array<std::int16_t, max_drops> stop_codes{};
  std::array<std::int16_t, max_drops> iteration_counts{};
  std::array<float, max_drops> rms_errors{};  // percent
  float average_rms_error = 0.0f;
  DropLayerTable moduli{};
  DropSensorTable calculated_deflection{};
  DropPointTable vertical_stress{};
  DropPointTable radial_stress{};
  DropPointTable bulk_stress{};
  DropPointTable deviator_stress{};
  DropPointTable vertical_strain{};
  DropPointTable radial_strain{};
  std::array<float, max_drops> adjusted_modulus{};
  std::array<float, 4> K1{};
  std::array<float, 4> K2{};
  std::array<float, 4> r_squared{};
  std::array<float, max_layers> mean_moduli{};
  std::array<float, max_layers> normalized_moduli{};
  float mean_adjusted = 0.0f;
  float normalized_adjusted = 0.0f;
  std::array<std::int16_t, 4> material_class{};
};

// Text of a fit's stop code in the "Convergence:" line; empty for the codes printed
// as "Error (" code ")".
std::string_view stop_code_text(std::int16_t stop_code);

void write_detail_header(int unit, const BackcalcState& state, const DriverValues& values);
void write_detail_station(int unit, const BackcalcState& state, const DriverValues& values,
                          const StationData& station, const StationReport& report);

// The header lines that the detail and the summary outputs share after their titles.
void write_run_description(int unit, const BackcalcState& state, const DriverValues& values);

}  // namespace backcalc
