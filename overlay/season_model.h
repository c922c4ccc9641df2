// The seasonal material model, one trial of a station (four seasons of moduli,
// critical values and the damage sums) and the station's search over its trials.
#pragma once

#include <array>
#include <string>
#include <string_view>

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

inline constexpr std::array<std::string_view, season_count> season_names = {"Spring", "Summer",
                                                                            "Fall", "Winter"};

// A season whose moduli have no solution: its number (1..4) and the equation solver's
// message line; season 0 while none failed.
struct SeasonFailure {
  std::int32_t season = 0;
  std::string message;
};

// One trial of the station in `state` at state.layer_thickness[0]: the four seasons
// and the damage sums. A season whose modulus solution fails ends the trial there,
// with `failure` saying which and why; the damage returned then means nothing.
TrialDamage run_trial(OverlayState& state, const DesignInputs& inputs, const StationInfo& info,
                      const StationBaseline& baseline, SeasonFailure& failure);

// The thickness search of the station set up in `state` (computing units), from its
// minimum thickness until the search ends; the ending trial's results stay in
// `state`. on_trial(thickness in the station's units, damage) follows every trial;
// on_failure(failure) follows a trial that a failed modulus solution cut short, and
// ends the run.
template <typename OnTrial, typename OnFailure>
SearchOutcome search_station(OverlayState& state, const DesignInputs& inputs,
                             const StationInfo& info, OnTrial&& on_trial, OnFailure&& on_failure) {
  const StationBaseline baseline = prepare_station(state);
  const SearchLimits limits{info.min_thickness, info.thickness_increment,
                            state.unit_factor[length_factor]};
  return search_thickness(state, limits, [&](OverlayState& trial) {
    SeasonFailure failure;
    const TrialDamage damage = run_trial(trial, inputs, info, baseline, failure);
    if (failure.season != 0) on_failure(failure);
    on_trial(thickness_as_printed(trial.layer_thickness[0], limits), damage);
    return damage;
  });
}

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
