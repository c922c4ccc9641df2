/*
 * Runs one thickness trial of a station over its four seasons, then sums the damage. Each season
 * converts the air temperature into a pavement temperature at a depth set by the asphalt layers,
 * and from it an asphalt temperature factor. It then resets every modulus from the baseline,
 * optionally solves the stress-dependent moduli, stores the season's moduli, and records the
 * critical values of the analysis. prepare_station must run before the first trial, because each
 * season overwrites layer_modulus and k1, and the baseline is the only copy of the converted
 * values. convert_results then turns the last trial's values into the station's units.
 */
#include "overlay/season_model.h"

#include <cmath>

#include "overlay/responses.h"
#include "overlay/stress_dependent.h"

namespace overlay {

StationBaseline prepare_station(OverlayState& state) {
  // build_points subtracts this flag from layer_count, so it must be set before any evaluation.
  state.stiff_bottom = state.material[at(state.layer_count)] == stiff_bottom_layer ? 1 : 0;
  StationBaseline baseline;
  for (int k = 1; k <= state.layer_count; ++k) {
    baseline.modulus[at(k)] = state.layer_modulus[at(k)];
    baseline.k1[at(k)] = state.k1[at(k)];
  }
  return baseline;
}

// The depth is taken 4 below layer 2 when layer 2 uses the asphalt temperature code, otherwise 4
// below layer 1. For h = {2, 4}, that gives 10 or 6.
float temperature_depth(const OverlayState& state) {
  const auto& h = state.layer_thickness;
  if (state.material[1] == asphalt_temperature)
    return static_cast<float>(static_cast<double>(h[0]) + h[1] + 4.0);
  return static_cast<float>(static_cast<double>(h[0]) + 4.0);
}

// The depth is always at least 4 when thicknesses are nonnegative, so the 1/d terms stay finite.
float pavement_temperature(float air_temperature, float depth) {
  const double d = depth;
  return static_cast<float>(air_temperature * (1.0 + 1.0 / d) - 34.0 / d + 6.0);
}

// The factor is 1 when Mp equals Tref. For positive temperatures, a pavement warmer than Tref
// gives a negative exponent and a factor below 1.
float ac_temperature_factor(float reference_temperature, float pavement_temperature) {
  const double tref = reference_temperature;
  const double mp = pavement_temperature;
  return static_cast<float>(
      std::pow(10.0, static_cast<double>(0.000147362f) * (tref * tref - mp * mp)));
}

void set_season_moduli(OverlayState& state, const StationBaseline& baseline,
                       const GeneralData& general, int season, float temperature_factor) {
  const double coarse = general.coarse_factor[at(season)];
  const double fine = general.fine_factor[at(season)];
  for (int k = 1; k <= state.layer_count; ++k) {
    const std::size_t i = at(k);
    const double e0 = baseline.modulus[i];
    // Asphalt scales by the temperature factor. Stress-dependent codes scale both E and K1 by the
    // season's coarse or fine factor, and seasonal codes scale E only. Any other code returns to
    // its baseline modulus.
    switch (state.material[i]) {
      case asphalt_temperature:
        state.layer_modulus[i] = static_cast<float>(e0 * temperature_factor);
        break;
      case coarse_stress_dependent:
        state.layer_modulus[i] = static_cast<float>(e0 * coarse);
        state.k1[i] = static_cast<float>(baseline.k1[i] * coarse);
        break;
      case fine_stress_dependent:
        state.layer_modulus[i] = static_cast<float>(e0 * fine);
        state.k1[i] = static_cast<float>(baseline.k1[i] * fine);
        break;
      case coarse_seasonal:
        state.layer_modulus[i] = static_cast<float>(e0 * coarse);
        break;
      case fine_seasonal:
        state.layer_modulus[i] = static_cast<float>(e0 * fine);
        break;
      default:
        state.layer_modulus[i] = baseline.modulus[i];
        break;
    }
  }
}

TrialDamage run_trial(OverlayState& state, const DesignInputs& inputs, const StationInfo& info,
                      const StationBaseline& baseline, SeasonFailure& failure) {
  const float depth = temperature_depth(state);
  for (std::int32_t s = 1; s <= season_count; ++s) {
    const float mp = pavement_temperature(inputs.air_temperature[at(s)], depth);
    const float fac = ac_temperature_factor(inputs.standard.reference_temperature, mp);
    set_season_moduli(state, baseline, inputs.general, s, fac);
    // An empty message means the solver succeeded; it is run only when the station is stress
    // dependent.
    if (info.stress_dependent) {
      state.solver_iteration_limit = info.iteration_limit;
      state.solver_tolerance = info.tolerance;
      failure.message = solve_stress_dependent_moduli(state);
      if (!failure.message.empty()) {
        failure.season = s;
        // The returned damage is a default TrialDamage, and later seasons are not run.
        return {};
      }
    }
    // The moduli are copied after any solve, so compute_damage and convert_results see each
    // season's final values.
    for (int k = 1; k <= state.layer_count; ++k)
      state.season_modulus[at(k)][at(s)] = state.layer_modulus[at(k)];
    evaluate_responses(state, critical_point_mode);
    record_critical_values(state, s);
  }
  TrialDamage damage;
  const StandardValues& sv = inputs.standard;
  compute_damage(state, inputs.general.shift_new, inputs.general.shift_old, sv.fatigue_a,
                 sv.fatigue_b, sv.fatigue_c, sv.rutting_e, sv.rutting_f, damage.dmax, damage.dn,
                 damage.d_old, damage.dr);
  return damage;
}

// Moduli are divided by the modulus unit factor and multiplied by 0.001. Deflections and the
// overlay thickness are divided by their factors. Strains are already in microstrain and are
// copied unchanged.
StationResults convert_results(const OverlayState& state, const SearchOutcome& outcome) {
  const double modulus = state.unit_factor[modulus_factor];
  const double deflection = state.unit_factor[deflection_factor];
  const double length = state.unit_factor[length_factor];
  StationResults results;
  for (int k = 1; k <= state.layer_count; ++k)
    for (std::size_t s = 0; s < season_count; ++s)
      results.season_modulus[at(k)][s] = static_cast<float>(state.season_modulus[at(k)][s] /
                                                            modulus * static_cast<double>(0.001f));
  results.strain_new_ac = state.strain_new_ac;
  results.strain_old_ac = state.strain_old_ac;
  results.strain_subgrade = state.strain_subgrade;
  for (std::size_t s = 0; s < season_count; ++s)
    results.surface_deflection[s] = static_cast<float>(state.surface_deflection[s] / deflection);
  results.overlay_thickness = static_cast<float>(state.layer_thickness[0] / length);
  results.damage = outcome.damage;
  results.damage_limit_reached = outcome.damage_limit_reached;
  return results;
}

}  // namespace overlay
