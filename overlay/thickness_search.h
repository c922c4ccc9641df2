// The thickness search: the step from a trial's largest damage to the next trial
// thickness, and the loop of trials that always ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "overlay/overlay_state.h"

namespace overlay {

struct TrialDamage {
  float dmax = 0.0f, dn = 0.0f, d_old = 0.0f, dr = 0.0f;
};

struct SearchLimits {
  float min_thickness = 0.0f;        // Hmin as read
  float thickness_increment = 0.0f;  // INC as read
  float length_factor = 1.0f;
};

// What the search does after a trial: end there, or move by `increments` (signed)
// to `thickness` (in).
struct ThicknessStep {
  bool ends = false;
  std::int32_t increments = 0;
  float thickness = 0.0f;
};

// step(x) in whole increments, NINT of x / h in 8-byte arithmetic.
std::int32_t step_increments(double x, float increment_inches);

// One step of the search at the trial thickness h1 (in). An increase moves at least
// one increment; a decrease at least one and never below the minimum thickness.
ThicknessStep thickness_search_step(float dmax, float h1, const SearchLimits& limits);

// The results of one trial, kept so that the search can end at an earlier trial.
struct TrialRecord {
  float thickness = 0.0f;
  TrialDamage damage;
  std::array<std::array<float, season_count>, max_layers> season_modulus{};
  std::array<float, season_count> strain_new_ac{}, strain_old_ac{}, strain_subgrade{},
      surface_deflection{};
};
TrialRecord keep_trial(const OverlayState& state, const TrialDamage& damage);
void restore_trial(const TrialRecord& record, OverlayState& state);

// Runs trials from the thickness in state.layer_thickness[0] until the search ends
// and leaves the ending trial's results in `state`. run_trial(state) runs one trial
// at state.layer_thickness[0] and returns its damage. A search that comes back to a
// thickness it has tried ends at the thinnest tried thickness whose largest damage is
// at most 1, or at the thickest tried when none is.
template <typename RunTrial>
TrialDamage search_thickness(OverlayState& state, const SearchLimits& limits,
                             RunTrial&& run_trial) {
  std::vector<std::int32_t> tried;  // trial thicknesses as increments above the minimum
  tried.reserve(64);
  TrialRecord thinnest_passing, thickest;
  bool any_passing = false;
  std::int32_t position = 0;
  for (;;) {
    const TrialDamage damage = run_trial(state);
    const float h1 = state.layer_thickness[0];
    if (damage.dmax <= 1.0f && (!any_passing || h1 < thinnest_passing.thickness)) {
      thinnest_passing = keep_trial(state, damage);
      any_passing = true;
    }
    if (tried.empty() || h1 > thickest.thickness) thickest = keep_trial(state, damage);
    tried.push_back(position);

    const ThicknessStep step = thickness_search_step(damage.dmax, h1, limits);
    if (step.ends) return damage;
    const std::int32_t next = std::max(0, position + step.increments);
    if (std::find(tried.begin(), tried.end(), next) != tried.end()) {
      const TrialRecord& chosen = any_passing ? thinnest_passing : thickest;
      restore_trial(chosen, state);
      return chosen.damage;
    }
    state.layer_thickness[0] = step.thickness;
    position = next;
  }
}

}  // namespace overlay
