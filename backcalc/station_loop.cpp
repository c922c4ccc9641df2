/*
 * Runs one station. It copies the station's thicknesses, loads and deflections into the
 * backcalculation state and checks them, then may estimate seed moduli and a temperature factor.
 * It then fits each drop in turn, each from the moduli the drop before it ended with. Afterwards
 * it averages the report's RMS errors, takes statistics over two or more drops, recomputes
 * responses at user evaluation points and writes the detail and summary outputs. An input error is
 * logged with the file, station number and name, and returns false before anything is written.
 */
#include "backcalc/station_loop.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "backcalc/backcalc_main.h"
#include "backcalc/compute_responses.h"
#include "backcalc/detail_output.h"
#include "backcalc/fit_drop.h"
#include "backcalc/messages.h"
#include "backcalc/seed_moduli.h"
#include "backcalc/station_statistics.h"
#include "backcalc/summary_output.h"
#include "runtime/process.h"
#include "runtime/text_bytes.h"
#include "runtime/units.h"

namespace backcalc {
namespace {

float fahrenheit(float celsius) { return static_cast<float>(double{1.8f} * celsius + 32.0f); }

// The station number is the counter process_station has already raised, so the first station is 1.
// The name appears in parentheses only when it is not blank, as in ", station 2 (BAD): ".
void station_error(const BackcalcRun& run, const std::int32_t& log_unit, std::string_view what) {
  std::string text = "Error in Deflection Data File " + run.files.deflection_data + ", station " +
                     std::to_string(run.loop.station_number);
  const std::string_view name = runtime::trim_trailing_blanks(run.station.station_name);
  if (!name.empty()) text += " (" + std::string(name) + ")";
  report_input_error(log_unit, text + ": " + std::string(what));
}

// Checks what the weights and the seed estimate divide by or take logarithms of.
bool station_inputs_usable(const BackcalcRun& run, const std::int32_t& log_unit, int drop_count) {
  const BackcalcState& s = run.state;
  if (run.values.weighting_option == 1) {
    // Only weighting option 1 is checked, because each weight passes sensor 1's deflection as the
    // second argument of deflection_ratio. The first drop with 0 there is named, and the check
    // stops.
    for (int k = 1; k <= drop_count; ++k) {
      if (s.measured_deflection[k - 1][0] == 0.0f) {
        station_error(run, log_unit,
                      "Weighting Option 1 needs a deflection at sensor 1, drop " +
                          std::to_string(k) + " has 0");
        return false;
      }
    }
  }
  return true;
}

void take_temperature_adjustment(BackcalcRun& run, const std::array<float, 2>& temperatures) {
  const DriverValues& dv = run.values;
  const BackcalcState& s = run.state;
  StationLoopValues& loop = run.loop;
  const bool metric = dv.unit_switch == 0;
  std::array<float, 2> working = temperatures;
  // Mode 1 uses both temperatures and the layer-1 thickness. Any other mode takes the first
  // temperature as the pavement temperature. The relations are in deg F, so a metric run converts
  // from Celsius first.
  if (dv.temperature_mode == 1) {
    if (metric) working = {fahrenheit(working[0]), fahrenheit(working[1])};
    // The depth-wise relations are in inches, also in a metric run.
    std::array<float, max_thicknesses> thickness_in{};
    for (int i = 0; i < max_thicknesses; ++i)
      thickness_in[i] = static_cast<float>(double{s.layer_thickness[i]} * s.unit_factor[0]);
    estimate_pavement_temperature(thickness_in, working[0], working[1], loop.pavement_temperature);
  } else {
    loop.pavement_temperature = metric ? fahrenheit(working[0]) : working[0];
  }
  // Tref is used as stored, unconverted. For example, Tp 75.2 F (24 C) against Tref 70 F gives
  // 10^(0.000147362 x 755.04) = 10^0.1113, about 1.29.
  const double tp = loop.pavement_temperature;
  const double tref = dv.reference_temperature;
  loop.adjustment_factor =
      static_cast<float>(std::pow(10.0, double{0.000147362f} * (tp * tp - tref * tref)));
}

void write_clock_line(const BackcalcRun& run, const std::int32_t& log_unit, const char* what,
                      std::int32_t k, std::int32_t drop_count) {
  const runtime::ClockTime time = runtime::clock_time();
  // A progress line is no report: a station name's bytes that are not text are named.
  const std::string name = runtime::shown_text(run.station.station_name);
  write_progress(log_unit,
                 runtime::write_internal(
                     80, "(1x,a,1x,i2,1x,a,1x,i2,3(1x,a),3(1x,i2,a))",
                     runtime::FormatItems(what, k, "of", drop_count, "drops at Station", name, "at",
                                          time.hour, ":", time.minute, ":", time.second)));
}

// The report's fit error: plain relative errors at the sensors that deflected
// measurably, whatever the weights.
float drop_rms_error(const BackcalcState& s, int k) {
  double sum = 0.0;
  for (int j = 0; j < s.sensor_count; ++j) {
    const double measured = s.measured_deflection[k - 1][j];
    // The negated test also skips a NaN. Sensors below 0.1 add nothing, yet the divisor stays the
    // full sensor count: relative errors of 0.01 and 0.03 at two of seven sensors give 100 x
    // sqrt(0.001/7), about 1.20 percent.
    if (!(measured >= double{0.1f})) continue;
    const double relative = (measured - s.calculated_deflection[k - 1][j]) / measured;
    sum += relative * relative;
  }
  return static_cast<float>(100.0 * std::sqrt(sum / s.sensor_count));
}

}  // namespace

bool process_station(BackcalcRun& run, const std::int32_t& log_unit) {
  BackcalcState& s = run.state;
  const StationData& station = run.station;
  const DriverValues& dv = run.values;
  StationReport& report = run.loop.report;
  // The counter is raised first, so every error message of this station carries its number.
  ++run.loop.station_number;

  s.layer_thickness = station.station_thickness;
  s.drop_load = station.station_load;
  s.measured_deflection = station.station_deflection;
  const std::int32_t drop_count = station.drop_count;

  if (!station_inputs_usable(run, log_unit, drop_count)) return false;
  // Only seed option 0 estimates the seeds. Otherwise row 1 of the moduli is left as it stands,
  // carried over from the previous station.
  if (dv.seed_moduli_option == 0) {
    const SeedEstimate estimate = estimate_seed_moduli(s);
    if (estimate != SeedEstimate::ok) {
      station_error(run, log_unit, seed_estimate_problem(estimate));
      return false;
    }
  }
  if (dv.temperature_adjustment == 1) take_temperature_adjustment(run, station.station_temperature);

  for (std::int32_t k = 1; k <= drop_count; ++k) {
    // Each drop starts from the moduli the drop before it was fitted to.
    for (int i = 0; i < s.layer_count; ++i) {
      if (k >= 2) s.moduli[k - 1][i] = s.moduli[k - 2][i];
      // The report's seed moduli are recorded before fit_drop works on the row.
      report.seed_moduli[k - 1][i] = s.moduli[k - 1][i];
    }
    write_clock_line(run, log_unit, "Starting Drop No", k, drop_count);
    // The weights are recomputed for every drop from that drop's own basin.
    if (dv.weighting_option == 1) {
      const auto& measured = s.measured_deflection[k - 1];
      for (int j = 0; j < s.sensor_count; ++j)
        s.sensor_weight[j] = static_cast<float>(deflection_ratio(measured[j], measured[0]));
    }
    std::int32_t stop_code = 0;
    std::int32_t iteration_count = 0;
    fit_drop(s, station.station_name, k, dv.iteration_limit, dv.rms_tolerance, dv.modulus_tolerance,
             log_unit, stop_code, iteration_count);
    write_clock_line(run, log_unit, "Finished Drop No", k, drop_count);
    // EAdj is the fitted top-layer modulus times the station's temperature factor.
    s.adjusted_modulus[k - 1] =
        static_cast<float>(double{s.moduli[k - 1][0]} * run.loop.adjustment_factor);
    // Stop codes and iteration counts are kept as 16-bit values for the report.
    report.stop_codes[k - 1] = static_cast<std::int16_t>(stop_code);
    report.iteration_counts[k - 1] = static_cast<std::int16_t>(iteration_count);
  }

  // The errors are taken after all fits, from each drop's final calculated deflections.
  double rms_sum = 0.0;
  for (int k = 1; k <= drop_count; ++k) {
    report.rms_errors[k - 1] = drop_rms_error(s, k);
    rms_sum += report.rms_errors[k - 1];
  }
  report.average_rms_error = static_cast<float>(rms_sum / drop_count);
  // The statistics work on the default critical points' stresses with the overburden
  // added, in a result of their own; the state keeps the responses as computed.
  if (drop_count >= 2) station_statistics(s, drop_count, report.statistics);
  // With user evaluation points the reports show those instead.
  if (s.eval_count > 0) {
    // This runs after the statistics, so the statistics still read the default points' responses
    // before compute_responses replaces them.
    for (std::int32_t k = 1; k <= drop_count; ++k) compute_responses(s, k, user_evaluation_points);
  }

  // Both outputs are written only when the station succeeds, so a failing station leaves the
  // earlier stations' lines last.
  write_detail_station(detail_output_unit, s, dv, station, report);
  write_summary_station(summary_output_unit, s, dv, station, report);
  return true;
}

}  // namespace backcalc
