// Korvadin's detail output (unit 7): the header once per run, then per station its
// station block, one block per drop and the statistics block.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "backcalc/backcalc_state.h"
#include "backcalc/station_statistics.h"

namespace backcalc {

// What the station loop works out for the reports of one station besides the state:
// per drop its seed moduli, its fit's stop code and iterations and its RMS error,
// and, for a station of two or more drops, its statistics. The reports take the
// moduli, the deflections and the responses from the state and print the stresses
// and strains negated (tension positive).
struct StationReport {
  DropLayerTable seed_moduli{};
  std::array<std::int16_t, max_drops> stop_codes{};
  std::array<std::int16_t, max_drops> iteration_counts{};
  std::array<float, max_drops> rms_errors{};  // percent
  float average_rms_error = 0.0f;
  StationStatistics statistics;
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
