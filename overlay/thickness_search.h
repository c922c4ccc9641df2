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

// The largest thickness (in or cm) that the report's and the window's thickness
// fields can print; the search tries nothing thicker.
inline constexpr double largest_printed_thickness = 99.99;

// The thickness in the station's units, as the report and the window print it.
inline float thickness_as_printed(float h1, const SearchLimits& limits) {
  return static_cast<float>(h1 / static_cast<double>(limits.length_factor));
}
inline bool prints(float h1, const SearchLimits& limits) {
  // F5.2 rounds to two decimals: 99.99 is the last value that fits.
  return thickness_as_printed(h1, limits) < largest_printed_thickness + 0.005;
}

// An increase of `step` cut back to the largest whole number of increments whose
// thickness still prints; no move at all (increments 0) when none does.
ThicknessStep within_printed_range(const ThicknessStep& step, float h1, const SearchLimits& limits);

// Trial thicknesses as whole increments above the minimum, each marked once tried.
// Every thickness the search can reach prints, so the marks need a fixed number of
// slots per station.
class TriedThicknesses {
 public:
  explicit TriedThicknesses(const SearchLimits& limits);
  bool contains(std::int32_t position) const {
    return position >= 0 && static_cast<std::size_t>(position) < marks_.size() &&
           marks_[static_cast<std::size_t>(position)] != 0;
  }
  void add(std::int32_t position);

 private:
  std::vector<char> marks_;
};

struct SearchOutcome {
  TrialDamage damage;
  // False when the search stopped at the largest thickness the report can print with
  // the largest damage still above 1.
  bool damage_limit_reached = true;
};

// Runs trials from the thickness in state.layer_thickness[0] until the search ends
// and leaves the ending trial's results in `state`. run_trial(state) runs one trial
// at state.layer_thickness[0] and returns its damage. A search that comes back to a
// thickness it has tried ends at the thinnest tried thickness whose largest damage is
// at most 1, or at the thickest tried when none is; one that would go beyond the
// largest printed thickness ends there the same way, and when no trial had a damage
// of at most 1 its outcome says that the damage limit was not reached.
template <typename RunTrial>
SearchOutcome search_thickness(OverlayState& state, const SearchLimits& limits,
                               RunTrial&& run_trial) {
  TriedThicknesses tried(limits);
  TrialRecord thinnest_passing, thickest;
  bool any_passing = false;
  bool any_tried = false;
  std::int32_t position = 0;
  const auto end_at_a_tried_trial = [&] {
    const TrialRecord& chosen = any_passing ? thinnest_passing : thickest;
    restore_trial(chosen, state);
    return SearchOutcome{chosen.damage, any_passing};
  };
  for (;;) {
    const TrialDamage damage = run_trial(state);
    const float h1 = state.layer_thickness[0];
    if (damage.dmax <= 1.0f && (!any_passing || h1 < thinnest_passing.thickness)) {
      thinnest_passing = keep_trial(state, damage);
      any_passing = true;
    }
    if (!any_tried || h1 > thickest.thickness) thickest = keep_trial(state, damage);
    any_tried = true;
    tried.add(position);

    ThicknessStep step = thickness_search_step(damage.dmax, h1, limits);
    if (step.ends) return {damage, true};
    if (step.increments > 0) step = within_printed_range(step, h1, limits);
    if (step.increments == 0) return end_at_a_tried_trial();
    const std::int32_t next = std::max(0, position + step.increments);
    if (tried.contains(next)) return end_at_a_tried_trial();
    state.layer_thickness[0] = step.thickness;
    position = next;
  }
}

}  // namespace overlay
