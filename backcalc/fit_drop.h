// The fit of one drop: the moduli of the free layers that match the measured basin
// best, through the bounded least-squares solver.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "backcalc/backcalc_state.h"
#include "lsq_solver/solve_bounded_fit.h"

namespace backcalc {

// Solver work arrays for at most 5 free layers and 10 sensors.
inline constexpr std::int32_t fit_liv = 102;
inline constexpr std::int32_t fit_lv = 330;

// Stop codes of Korvadin's own rules; the solver's are its return code plus 10.
inline constexpr std::int32_t stop_rms_tolerance = 2;
inline constexpr std::int32_t stop_modulus_tolerance = 3;
inline constexpr std::int32_t stop_both_tolerances = 4;

// Korvadin's own slots of ui, after the solver's (lsq_solver::ui_slot), and of ur;
// 1-based, as lsq_solver::at() takes them.
inline constexpr std::int32_t ui_log_unit = 4;
inline constexpr std::int32_t ui_drop = 5;
inline constexpr std::int32_t ui_size = 5;
inline constexpr std::int32_t ur_rms_tolerance = 1;
inline constexpr std::int32_t ur_modulus_tolerance = 2;
inline constexpr std::int32_t ur_size = 2;

// One evaluation of the residuals: the drop's moduli it was made at and the basin it
// gave; `made` is false until there is one.
struct BasinEvaluation {
  bool made = false;
  std::array<float, max_layers> moduli{};
  std::array<float, max_sensors> deflection{};
};

// Whether a measured deflection takes part in the fit: those below 0.01 are noise at
// the far sensors and give no residual.
inline bool fitted_deflection(float measured) { return measured >= 0.01f; }

// Whether a sensor gives the fit something to match: a fitted deflection at a weight
// above 0. The RMS test leaves out a sensor of weight 0 or less, so a drop without such
// a sensor would meet the RMS tolerance at its seeds, with nothing fitted.
inline bool fitted_sensor(float measured, double weight) {
  return fitted_deflection(measured) && weight > 0.0;
}

// The weight of Weighting Option 1 before it is stored as a 4-byte value: a drop's
// deflection over its deflection at sensor 1, which must not be 0.
inline double deflection_ratio(float measured, float at_sensor_1) {
  return measured / double{at_sensor_1};
}

// New-point evaluations kept by a fit for its final basin.
inline constexpr int kept_new_points = 4;

// What the residual routine of one fit works on and keeps from call to call.
struct DropFit {
  BackcalcState& state;
  // Moduli of the drop at the previous new-point evaluation, for the modulus test.
  std::array<float, max_layers> previous_trial_moduli{};
  // The latest evaluation, and the latest new-point evaluations in turn: a fit ends
  // at the point of one of them as a rule (Korvadin's own stops at the last, the
  // solver's at the point of the last Jacobian, evaluated as a new point before its
  // difference points and perhaps before a last trial that gained nothing).
  BasinEvaluation last_evaluation{};
  std::array<BasinEvaluation, kept_new_points> new_points{};
  int next_new_point = 0;
  std::int32_t analyses = 0;  // layered analyses run by the fit so far
};

// Fits the moduli of drop k (row k of state.moduli holds the seeds); on return row k
// holds the fitted moduli, the final basin and the responses at the default critical
// points. Tolerances in percent. Returns the number of layered analyses it ran.
std::int32_t fit_drop(BackcalcState& state, std::string_view station_name, const std::int32_t& k,
                      const std::int32_t& iteration_limit, const float& rms_tolerance,
                      const float& modulus_tolerance, const std::int32_t& log_unit,
                      std::int32_t& stop_code, std::int32_t& iteration_count);

// The residual routine of `fit`: weighted relative deflection errors at the sensors
// for drop ui(5); on a new-point evaluation also the progress lines and the RMS and
// modulus tolerance tests.
void basin_residuals(DropFit& fit, const std::int32_t& n, const std::int32_t& p, std::span<float> x,
                     std::int32_t& nf, std::span<float> r, std::span<std::int32_t> ui,
                     std::span<float> ur, lsq_solver::UserFunction uf);

// Title of drop k's basin plot: "Station: ", the name without trailing blanks,
// " - Drop No: " and k in two digits, blank-padded to 80 characters.
std::string basin_plot_title(std::string_view station_name, std::int32_t k);

// Fills the solver's user-routine argument; never called.
void null_user_routine();

}  // namespace backcalc
