/*
 * Fits one drop's free-layer moduli to its measured basin. fit_drop puts the tolerances, log unit
 * and drop number into the ui and ur slots and starts each free layer at the log10 of its seed,
 * kept inside its bounds. It then runs the bounded solver with basin_residuals as the residual
 * routine. basin_residuals shares a DropFit with fit_drop: it turns trial x back into moduli in
 * state row k, runs the layered analysis, keeps recent evaluations, and on new points logs
 * progress and sets Korvadin's stop codes. Afterwards fit_drop restores the moduli from the final
 * x, reuses a kept basin made at exactly those moduli or recomputes it, optionally plots it, and
 * ends with the responses at the default critical points.
 */
#include "backcalc/fit_drop.h"

#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "backcalc/basin_plot.h"
#include "backcalc/compute_responses.h"
#include "backcalc/messages.h"
#include "lsq_solver/slots.h"
#include "runtime/units.h"

namespace backcalc {
namespace {

using lsq_solver::at;
namespace ui_slot = lsq_solver::ui_slot;

// This is the width of each progress line and of the plot title.
constexpr std::size_t text_length = 80;

// k is 1-based, so drop k is row k - 1, and only the first layer_count entries are used.
std::span<const float> layer_moduli(const BackcalcState& s, int k) {
  return std::span<const float>(s.moduli[k - 1].data(), static_cast<std::size_t>(s.layer_count));
}

// The 5f10.0 format prints up to five moduli per line.
void write_moduli_line(const BackcalcState& s, const std::int32_t& log_unit, const char* label,
                       int k) {
  write_progress(log_unit,
                 runtime::write_internal(text_length, "(5x,a,5f10.0)",
                                         runtime::FormatItems(label, layer_moduli(s, k))));
}

// Free layers take the moduli 10^x(q), in layer order.
void moduli_from_x(BackcalcState& s, int k, std::span<const float> values) {
  // q counts only the free layers, so x holds one entry per free layer and fixed layers keep their
  // values. With fixed_flag {0,1,0}, x[0] goes to layer 1 and x[1] to layer 3.
  int q = 0;
  for (int i = 0; i < s.layer_count; ++i) {
    if (s.fixed_flag[i] != 0) continue;
    s.moduli[k - 1][i] = static_cast<float>(std::pow(10.0, double{values[q]}));
    ++q;
  }
}

}  // namespace

std::string basin_plot_title(std::string_view station_name, std::int32_t k) {
  return runtime::write_internal(
      text_length, "(a, a, a, i2)",
      runtime::FormatItems("Station: ", runtime::trim_trailing_blanks(station_name),
                           " - Drop No: ", k));
}

void null_user_routine() {}

void basin_residuals(DropFit& fit, const std::int32_t& n, const std::int32_t& /*p*/,
                     std::span<float> x_trial, std::int32_t& /*nf*/, std::span<float> r,
                     std::span<std::int32_t> ui, std::span<float> ur,
                     lsq_solver::UserFunction /*uf*/) {
  BackcalcState& s = fit.state;
  const std::int32_t k = at(ui, ui_drop);
  const std::int32_t log_unit = at(ui, ui_log_unit);
  const bool new_point = at(ui, ui_slot::new_point) == 1;
  const std::int32_t iteration = at(ui, ui_slot::iteration);
  std::int32_t& stop_code = at(ui, ui_slot::stop_code);

  moduli_from_x(s, k, x_trial);
  // The seeds are already logged by fit_drop, so iteration 0 logs nothing here.
  if (new_point && iteration >= 1) write_moduli_line(s, log_unit, "Current Moduli: ", k);
  compute_responses(s, k, sensor_points);
  ++fit.analyses;
  // new_points is a ring of four entries: next_new_point runs 0 to 3 and then wraps back to 0.
  fit.last_evaluation = {true, s.moduli[k - 1], s.calculated_deflection[k - 1]};
  if (new_point) {
    fit.new_points[fit.next_new_point] = fit.last_evaluation;
    fit.next_new_point = (fit.next_new_point + 1) % kept_new_points;
  }

  const auto& measured = s.measured_deflection[k - 1];
  const auto& calculated = s.calculated_deflection[k - 1];
  // r = (m - c) / m · w. For m = 20, c = 19.8 and w = 1 this gives 0.01. A measured value below
  // 0.01 gives 0.
  for (int j = 0; j < n; ++j) {
    r[j] = fitted_deflection(measured[j])
               ? static_cast<float>((double{measured[j]} - calculated[j]) / measured[j] *
                                    s.sensor_weight[j])
               : 0.0f;
  }

  if (new_point) {
    // The plain relative errors, whatever the weights did to the residuals.
    double sum = 0.0;
    for (int j = 0; j < s.sensor_count; ++j) {
      // The test !(w > 0) also skips a NaN weight. Dividing by w undoes the weighting of the
      // residual.
      if (!(s.sensor_weight[j] > 0.0f)) continue;
      const double relative = double{r[j]} / s.sensor_weight[j];
      sum += relative * relative;
    }
    // n counts every sensor, skipped ones included. Relative errors of 0.01 and -0.01 give
    // 100·sqrt(0.0002 / 2) = 1.00 percent.
    const float rms = static_cast<float>(100.0 * std::sqrt(sum / n));
    if (rms <= at(ur, ur_rms_tolerance)) stop_code = stop_rms_tolerance;
    // The modulus test needs a previous new point, so iteration 0 only logs the starting error.
    if (iteration == 0) {
      write_progress(
          log_unit,
          runtime::write_internal(
              text_length, "(5X,'Percent RMS Relative Error at the Start of Backanalysis =',F7.2)",
              runtime::FormatItems(rms)));
    } else {
      write_progress(
          log_unit, runtime::write_internal(
                        text_length,
                        "(5X,'Percent RMS Relative Error at the End of Iteration ',I3,'   =',F7.2)",
                        runtime::FormatItems(iteration, rms)));
      // The percent tolerance becomes a fraction: 1 gives 0.01. A move from 450 to 452 is 2/450 ≈
      // 0.0044, which counts as settled. A previous value of 0 gives NaN or infinity, and the
      // negated test then counts that layer as unsettled.
      const double limit = double{at(ur, ur_modulus_tolerance)} * double{0.01f};
      bool settled = true;
      for (int i = 0; i < s.layer_count; ++i) {
        const double previous = fit.previous_trial_moduli[i];
        if (!(std::fabs(s.moduli[k - 1][i] - previous) / previous <= limit)) settled = false;
      }
      if (settled) {
        // If the RMS test also passed at this point, the code becomes 4.
        stop_code = stop_code == stop_rms_tolerance ? stop_both_tolerances : stop_modulus_tolerance;
      }
    }
    for (int i = 0; i < s.layer_count; ++i) fit.previous_trial_moduli[i] = s.moduli[k - 1][i];
  }
  // Clearing the flag means a later call, such as a difference point, is not treated as a new
  // point until the slot is set to 1 again.
  at(ui, ui_slot::new_point) = 0;
}

std::int32_t fit_drop(BackcalcState& state, std::string_view station_name, const std::int32_t& k,
                      const std::int32_t& iteration_limit, const float& rms_tolerance,
                      const float& modulus_tolerance, const std::int32_t& log_unit,
                      std::int32_t& stop_code, std::int32_t& iteration_count) {
  BackcalcState& s = state;
  std::array<std::int32_t, ui_size> ui_values{};
  std::array<float, ur_size> ur_values{};
  const std::span<std::int32_t> ui(ui_values);
  const std::span<float> ur(ur_values);
  // This is the same slot that basin_residuals reads as new_point; here it is loaded with the
  // iteration limit before the solve.
  at(ui, ui_slot::new_point) = iteration_limit;
  at(ui, ui_log_unit) = log_unit;
  at(ui, ui_drop) = k;
  at(ur, ur_rms_tolerance) = rms_tolerance;
  at(ur, ur_modulus_tolerance) = modulus_tolerance;

  // Start a seed that lies on or beyond a bound just inside it.
  std::int32_t p = 0;
  std::array<float, max_layers> x{};
  std::array<float, 2 * max_layers> bounds{};  // bounds(1,q), bounds(2,q) column-major
  for (int i = 0; i < s.layer_count; ++i) {
    if (s.fixed_flag[i] != 0) continue;
    float start = static_cast<float>(std::log10(double{s.moduli[k - 1][i]}));
    // A seed at or beyond a bound moves 0.01 inside it in log10: with log_min 1.0, a seed of 10
    // starts at 1.01.
    if (start <= s.log_min[i]) {
      start = static_cast<float>(double{s.log_min[i]} + double{0.01f});
    } else if (start >= s.log_max[i]) {
      start = static_cast<float>(double{s.log_max[i]} - double{0.01f});
    }
    x[p] = start;
    // Bounds are stored as lower and upper pairs for each free variable q.
    bounds[2 * p] = s.log_min[i];
    bounds[2 * p + 1] = s.log_max[i];
    ++p;
  }
  write_moduli_line(s, log_unit, "Seed Moduli:    ", k);

  DropFit fit{s};
  // The lambda adapts basin_residuals to the solver's callback and captures the local fit by
  // reference, so fit must outlive the solve.
  const auto residuals = [&fit](const std::int32_t& n, const std::int32_t& p_, std::span<float> x_,
                                std::int32_t& nf, std::span<float> r, std::span<std::int32_t> ui_,
                                std::span<float> ur_, lsq_solver::UserFunction uf) {
    basin_residuals(fit, n, p_, x_, nf, r, ui_, ur_, uf);
  };
  std::array<std::int32_t, fit_liv> iv{};
  std::array<float, fit_lv> v{};
  lsq_solver::solve_bounded_fit(s.sensor_count, p, x, bounds, residuals, iv, fit_liv, fit_lv, v, ui,
                                ur, null_user_routine);
  // The solver leaves its results in these ui slots, and they are read back into the out
  // parameters.
  iteration_count = at(ui, ui_slot::iteration);
  stop_code = at(ui, ui_slot::stop_code);

  // The moduli end at the solver's final x, whatever point it evaluated last.
  moduli_from_x(s, k, x);
  write_moduli_line(s, log_unit, "Final Moduli:   ", k);
  // The final basin: that of a kept evaluation made at exactly these moduli (the fit
  // changes nothing else the analysis reads), else a new analysis.
  const auto same_moduli = [&](const BasinEvaluation& e) {
    return e.made && std::memcmp(e.moduli.data(), s.moduli[k - 1].data(), sizeof e.moduli) == 0;
  };
  const BasinEvaluation* kept = same_moduli(fit.last_evaluation) ? &fit.last_evaluation : nullptr;
  for (const BasinEvaluation& e : fit.new_points) {
    if (kept == nullptr && same_moduli(e)) kept = &e;
  }
  if (kept != nullptr) {
    s.calculated_deflection[k - 1] = kept->deflection;
  } else {
    compute_responses(s, k, sensor_points);
    // A recomputed basin is counted like any other analysis.
    ++fit.analyses;
  }

  // The basin is plotted only when the log unit is 0.
  if (log_unit == 0) {
    const auto nd = static_cast<std::size_t>(s.sensor_count);
    plot_basin(basin_plot_title(station_name, k), s.sensor_count,
               std::span<const float>(s.sensor_offset.data(), nd),
               std::span<const float>(s.measured_deflection[k - 1].data(), nd),
               std::span<const float>(s.calculated_deflection[k - 1].data(), nd));
  }
  // This analysis overwrites the responses with those at the default critical points, which the
  // reports read, and it is not counted in fit.analyses.
  compute_responses(s, k, default_critical_points);
  // The + 1 counts the critical-point analysis above.
  return fit.analyses + 1;
}

}  // namespace backcalc
