// The seasonal material model and one trial of a station: four seasons of moduli,
// critical values and the damage sums.
#pragma once

#include <array>

#include "overlay/overlay_state.h"
#include "overlay/thickness_search.h"

namespace overlay {

// The station's moduli and K1 after conversion, saved before the first trial.
struct StationBaseline {
  std::array<float, max_layers> modulus{};
  std::array<float, max_layers> k1{};
};

// Station preparation: stiff bottom flag and the baseline.
StationBaseline prepare_station(OverlayState& state);

// d: the depth (in) of the pavement temperature.
float temperature_depth(const OverlayState& state);
// Mp (degrees F) from the mean air temperature Ta (degrees F) at depth d.
float pavement_temperature(float air_temperature, float depth);
// FAC = 10^(0.000147362 (Tref^2 - Mp^2)).
float ac_temperature_factor(float reference_temperature, float pavement_temperature);

// E (and K1 of the stress-dependent layers) of season s (1..4) by material code.
void set_season_moduli(OverlayState& state, const StationBaseline& baseline,
                       const GeneralData& general, int season, float temperature_factor);

// One trial of the station in `state` at state.layer_thickness[0]: the four seasons
// and the damage sums.
TrialDamage run_trial(OverlayState& state, const DesignInputs& inputs, const StationInfo& info,
                      const StationBaseline& baseline);

// The results of the trial that ended a station's search, in the station's units:
// what the report prints after the search.
struct StationResults {
  std::array<std::array<float, season_count>, max_layers> season_modulus{};  // ksi or MPa
  std::array<float, season_count> strain_new_ac{}, strain_old_ac{},
      strain_subgrade{};                                 // microstrain
  std::array<float, season_count> surface_deflection{};  // mils or microns
  float overlay_thickness = 0.0f;                        // in or cm
  TrialDamage damage;
  bool damage_limit_reached = true;
};

// The results that the search left in `state` and its outcome, moduli in ksi or MPa,
// deflections in mils or microns and the overlay thickness in in or cm; `state`
// keeps its computing units.
StationResults convert_results(const OverlayState& state, const SearchOutcome& outcome);

}  // namespace overlay
