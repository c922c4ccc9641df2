/*
 * Turns a trial's largest damage into the next trial thickness and cuts any increase back to a
 * thickness the report can print. It also marks trial positions already tried and copies one
 * trial's results out of and back into the overlay state. thickness_search_step proposes a signed
 * move in whole increments, and within_printed_range shortens an increase. TriedThicknesses
 * records positions, counted in increments above the minimum, so that a revisit can end the
 * search. keep_trial and restore_trial let the search end at an earlier trial.
 */
#include "overlay/thickness_search.h"

namespace overlay {

std::int32_t step_increments(double x, float increment_inches) {
  const double quotient = x / static_cast<double>(increment_inches);
  return static_cast<std::int32_t>(quotient < 0.0 ? quotient - 0.5 : quotient + 0.5);
}

ThicknessStep thickness_search_step(float dmax, float h1, const SearchLimits& limits) {
  const double length = limits.length_factor;
  // h and minimum are in inches: the increment and minimum as read, scaled by length_factor.
  const auto h = static_cast<float>(limits.thickness_increment * length);
  const double minimum = limits.min_thickness * length;

  // Largest damage above which each step size (in) applies, from the top down.
  struct Row {
    float above;
    double step_inches;
  };
  static constexpr Row rows[] = {{600.0f, 5.0}, {250.0f, 4.5}, {180.0f, 4.0}, {100.0f, 3.5},
                                 {30.0f, 3.0},  {25.0f, 2.5},  {15.0f, 2.0},  {10.0f, 1.5},
                                 {4.0f, 1.0},   {3.0f, 0.5}};
  std::int32_t increments = 0;
  for (const Row& row : rows) {
    // The bound is strict, so a dmax exactly on a bound uses the next row down: 600 with h 0.5
    // takes 4.5 in, 9 increments.
    if (dmax > row.above) {
      increments = std::max(1, step_increments(row.step_inches, h));
      break;
    }
  }
  // Damage above 1 always moves up at least one increment, from 0.6 to 1 it ends the search, and
  // below 0.6 it steps down 5 in unless h1 is already within 0.001 of the minimum.
  if (increments == 0 && dmax > 1.0f) increments = 1;
  if (increments == 0 && dmax >= 0.6f) return {true, 0, h1};
  if (increments == 0) {
    if (h1 <= minimum + static_cast<double>(0.001f)) return {true, 0, h1};
    increments = -std::max(1, step_increments(5.0, h));
  }

  // The move uses the double increment, not the float h, so within_printed_range computes the same
  // thickness for the same count. A decrease that would pass the minimum lands on it but keeps its
  // full increment count.
  const double moved = static_cast<double>(increments) * limits.thickness_increment * length;
  const double next = h1 + moved;
  if (increments < 0 && next < minimum + static_cast<double>(0.001f))
    return {false, increments, static_cast<float>(minimum)};
  return {false, increments, static_cast<float>(next)};
}

ThicknessStep within_printed_range(const ThicknessStep& step, float h1,
                                   const SearchLimits& limits) {
  const double length = limits.length_factor;
  const double increment = limits.thickness_increment * length;
  ThicknessStep cut = step;
  // Each pass lowers increments by at least one, so the loop ends; reaching 0 means that no
  // increase prints.
  while (cut.increments > 0) {
    // As thickness_search_step moves, so that a position has one thickness.
    cut.thickness = static_cast<float>(h1 + static_cast<double>(cut.increments) *
                                                limits.thickness_increment * length);
    if (prints(cut.thickness, limits)) return cut;
    // Straight to the last increment below the limit, then one by one for rounding.
    const double room = (largest_printed_thickness * length - h1) / increment;
    cut.increments = std::min(cut.increments - 1, static_cast<std::int32_t>(std::max(room, 0.0)));
  }
  return {false, 0, h1};
}

TriedThicknesses::TriedThicknesses(const SearchLimits& limits) {
  // The increment is at least 0.01 and the minimum above 0, so the largest printed
  // thickness lies at most about 10000 increments above the minimum.
  const double span = (largest_printed_thickness - limits.min_thickness) /
                      static_cast<double>(limits.thickness_increment);
  // The two extra slots cover rounding of span; add still grows the vector for a position beyond
  // it, and a negative position marks slot 0.
  marks_.assign(static_cast<std::size_t>(std::clamp(span, 0.0, 1.0e6)) + 2, 0);
}

void TriedThicknesses::add(std::int32_t position) {
  const auto slot = static_cast<std::size_t>(std::max(position, 0));
  if (slot >= marks_.size()) marks_.resize(slot + 1, 0);
  marks_[slot] = 1;
}

// Copies only the thickness and the per-season results; the damage is kept in the record alone,
// since restore_trial puts back exactly the state fields read here.
TrialRecord keep_trial(const OverlayState& state, const TrialDamage& damage) {
  TrialRecord record;
  record.thickness = state.layer_thickness[0];
  record.damage = damage;
  record.season_modulus = state.season_modulus;
  record.strain_new_ac = state.strain_new_ac;
  record.strain_old_ac = state.strain_old_ac;
  record.strain_subgrade = state.strain_subgrade;
  record.surface_deflection = state.surface_deflection;
  return record;
}

void restore_trial(const TrialRecord& record, OverlayState& state) {
  state.layer_thickness[0] = record.thickness;
  state.season_modulus = record.season_modulus;
  state.strain_new_ac = record.strain_new_ac;
  state.strain_old_ac = record.strain_old_ac;
  state.strain_subgrade = record.strain_subgrade;
  state.surface_deflection = record.surface_deflection;
}

}  // namespace overlay
