#include "backcalc/input_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "backcalc/backcalc_main.h"
#include "backcalc/backcalc_run.h"
#include "backcalc/fit_drop.h"
#include "backcalc/messages.h"
#include "backcalc/station_line.h"
#include "runtime/process.h"
#include "runtime/record_reader.h"
#include "runtime/units.h"

namespace backcalc {
namespace {

constexpr const char* general_data_error =
    "Error in General Data File! Press <Enter> to Continue...";
constexpr std::size_t title_length = 79;

std::string at_line(const std::string& file, int line) {
  return file + ", line " + std::to_string(line);
}

std::string not_in_range(std::string_view label, std::int32_t value, std::string_view range) {
  return std::string(label) + " " + std::to_string(value) + " is not " + std::string(range);
}

std::string layer_range(const BackcalcState& s) { return "1 to " + std::to_string(s.layer_count); }

// The last line read from the unit, for a message that names it.
int line_read(int unit) { return static_cast<int>(runtime::last_line_number(unit)); }

// The end of a file inside or before `record` ("the layer record"): where the record
// began, or the last line before it.
std::string file_ends(const std::string& file, std::string_view record, std::size_t first_line,
                      int last_line) {
  if (first_line > 0)
    return at_line(file, static_cast<int>(first_line)) + ": the file ends before " +
           std::string(record) + ", which begins there, is complete";
  if (last_line == 0) return file + ": the file is empty";
  return file + ": the file ends after line " + std::to_string(last_line) + ", before " +
         std::string(record);
}

// Ranges of what a pavement and a deflection test can have, in the run's length unit
// (metric: cm, English: in). Outside them the analysis has nothing real to compute,
// and its run time grows with the ratio of the distances to the top layer's thickness.
struct LengthRange {
  float low, high;
  const char* unit;
};
struct LengthLimits {
  LengthRange thickness, distance, plate_radius;
};
const LengthLimits& length_limits(const DriverValues& values) {
  static constexpr LengthLimits metric{
      {0.25f, 2540.0f, "cm"}, {0.0f, 1270.0f, "cm"}, {1.27f, 127.0f, "cm"}};
  static constexpr LengthLimits english{
      {0.1f, 1000.0f, "in"}, {0.0f, 500.0f, "in"}, {0.5f, 50.0f, "in"}};
  return values.unit_switch == 0 ? metric : english;
}

// Six digits, or the fewest that give the value back, so that a value just beyond a
// limit does not print as the limit (0.5000001 is no 0.5).
std::string number_text(float value) {
  if (!std::isfinite(value)) return "(not a number)";
  char text[32];
  std::snprintf(text, sizeof text, "%g", double{value});
  if (std::strtof(text, nullptr) == value) return text;
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Empty when low <= `value` <= high, else the message, ending with `after`.
std::string outside_range(std::string_view label, float value, float low, float high,
                          std::string_view after) {
  if (std::isfinite(value) && value >= low && value <= high) return {};
  return std::string(label) + " " + number_text(value) + " is outside " + number_text(low) +
         " to " + number_text(high) + std::string(after);
}

// Empty when `value` lies in the range, else the message, ending with what the range
// belongs to.
std::string outside(std::string_view label, float value, const LengthRange& range,
                    std::string_view beyond) {
  std::string after = " ";
  after.append(range.unit).append(", ").append(beyond);
  return outside_range(label, value, range.low, range.high, after);
}

// Temperatures of the station line and the reference temperature: deg F, or deg C
// for the station line of a metric run.
std::string temperature_outside(std::string_view label, float value, bool celsius) {
  return outside_range(label, value, celsius ? -73.0f : -100.0f, celsius ? 93.0f : 200.0f,
                       celsius ? " deg C, beyond any pavement temperature"
                               : " deg F, beyond any pavement temperature");
}

// The layered analysis holds for Poisson's ratios from 0 to 0.5 only, where the terms
// it divides by stay positive; beyond, its basins are no deflections (0.9 bends the
// far sensors upward). The limits are 4-byte values, as the ratio is stored, so that
// 0 and 0.5 themselves pass.
constexpr float smallest_poisson = 0.0f;
constexpr float largest_poisson = 0.5f;

// The bounds of log10 of a free layer's modulus as the fit uses them: a minimum of
// 0.1 or less stands for 0.1, a maximum of 1.0 or less for 1000000.
constexpr float replaced_minimum = 0.1f;
constexpr float replaced_maximum = 1.0f;
float log_lower_bound(float minimum) {
  return minimum > replaced_minimum ? static_cast<float>(std::log10(double{minimum})) : -1.0f;
}
float log_upper_bound(float maximum) {
  return maximum > replaced_maximum ? static_cast<float>(std::log10(double{maximum})) : 6.0f;
}

// Empty when the fit has room between the bounds of `layer`, else why not: with the
// maximum below the minimum every drop would end at the solver's bound check, the
// moduli left at a bound.
std::string check_modulus_bounds(int layer, float minimum, float maximum) {
  if (!(log_upper_bound(maximum) < log_lower_bound(minimum))) return {};
  return "Layer " + std::to_string(layer) + " Maximum Modulus " + number_text(maximum) +
         (maximum > replaced_maximum ? "" : " (taken as 1000000)") +
         " is below its Minimum Modulus " + number_text(minimum) +
         (minimum > replaced_minimum ? "" : " (taken as 0.1)");
}

// The next whole line, blank-padded or cut to `length`; false at the end of the file.
bool read_whole_line(int unit, std::string& text, std::size_t length) {
  return runtime::read_line(unit, text, length, {.on_end = true}) == runtime::ReadResult::ok;
}

// A message about the record `trail` read last, which ends on `line`: the line, and
// where the record began when it ran onto later lines; then `what`, and the earlier
// record that ran on when this one did not.
std::string about_record(const std::string& file, int line, const runtime::RecordTrail& trail,
                         std::string_view what) {
  return at_line(file, line) + trail.begins() + ": " + std::string(what) + trail.earlier();
}

// A value of the general data file that the later steps cannot work with, in the
// record read last.
void report_general_value(const BackcalcRun& run, const std::int32_t& log_unit,
                          std::string_view what) {
  report_input_error(log_unit,
                     "Error in General Data File " + about_record(run.files.general_data,
                                                                  line_read(general_data_unit),
                                                                  run.trails.general_data, what));
}

void report_station_value(const BackcalcRun& run, const std::int32_t& log_unit, int line,
                          std::string_view what) {
  report_input_error(
      log_unit, "Error in Deflection Data File " + about_record(run.files.deflection_data, line,
                                                                run.trails.deflection_data, what));
}

// One record of the general data file; after a read error or the end of the file
// the file's message and where it happened, and false.
bool read_general(BackcalcRun& run, const std::int32_t& log_unit, std::string_view record,
                  std::initializer_list<runtime::ReadTarget> targets) {
  runtime::RecordTrail& trail = run.trails.general_data;
  const runtime::FreeFormatOutcome outcome = read_record(general_data_unit, targets, trail);
  if (outcome.result == runtime::ReadResult::ok) return true;
  report_input_error(log_unit, general_data_error);
  const std::string& file = run.files.general_data;
  if (outcome.result == runtime::ReadResult::end) {
    write_error(log_unit, file_ends(file, "the " + std::string(record), trail.first_line,
                                    line_read(general_data_unit)) +
                              trail.earlier());
  } else {
    write_error(log_unit, about_record(file, line_read(general_data_unit), trail,
                                       std::string(record) + ": " + outcome.message));
  }
  return false;
}

bool check_system_record(const BackcalcRun& run, const std::int32_t& log_unit) {
  const BackcalcState& s = run.state;
  const DriverValues& dv = run.values;
  std::string what;
  if (s.layer_count < 1 || s.layer_count > max_layers) {
    what = not_in_range("Number of Layers", s.layer_count, "1 to 5");
  } else if (dv.unit_switch != 0 && dv.unit_switch != 1) {
    what = not_in_range("Unit Switch", dv.unit_switch, "0 or 1");
  } else if (s.sensor_count < 1 || s.sensor_count > max_sensors) {
    what = not_in_range("Number of Sensors", s.sensor_count, "1 to 10");
  } else if (dv.weighting_option < 0 || dv.weighting_option > 2) {
    what = not_in_range("Weighting Option", dv.weighting_option, "0, 1 or 2");
  } else {
    what = outside("Plate Radius", s.plate_radius, length_limits(dv).plate_radius,
                   "beyond any load plate");
  }
  if (what.empty()) return true;
  report_general_value(run, log_unit, what);
  return false;
}

// Given weights of which none is above 0 leave every sensor out of the RMS test: each
// drop would meet the RMS tolerance at its seeds, with nothing fitted.
bool check_sensor_weights(const BackcalcRun& run, const std::int32_t& log_unit) {
  const BackcalcState& s = run.state;
  const auto weights =
      std::span<const float>(s.sensor_weight.data(), static_cast<std::size_t>(s.sensor_count));
  if (std::any_of(weights.begin(), weights.end(), [](float w) { return w > 0.0f; })) return true;
  report_general_value(run, log_unit,
                       "no Sensor Weight is greater than 0, no sensor that the fit can use");
  return false;
}

// Offsets beyond the basin of any deflection test.
bool check_sensor_offsets(const BackcalcRun& run, const std::int32_t& log_unit) {
  const BackcalcState& s = run.state;
  for (int j = 1; j <= s.sensor_count; ++j) {
    const std::string what =
        outside("Sensor " + std::to_string(j) + " Offset", s.sensor_offset[j - 1],
                length_limits(run.values).distance, "beyond any deflection basin");
    if (!what.empty()) {
      report_general_value(run, log_unit, what);
      return false;
    }
  }
  return true;
}

bool check_option_record(const BackcalcRun& run, const std::int32_t& log_unit) {
  const BackcalcState& s = run.state;
  std::string what;
  if (s.stiff_layer != 0 && s.stiff_layer != 1) {
    what = not_in_range("Stiff Layer", s.stiff_layer, "0 or 1");
  } else if (s.stiff_layer == 1 && s.layer_count < 2) {
    what = "a Stiff Layer needs a layer above it";
  } else {
    return true;
  }
  report_general_value(run, log_unit, what);
  return false;
}

// Each layer record is read twice: a fixed layer has four values, a free one six,
// and only the fixed flag of the first pass tells which.
bool read_layer_records(BackcalcRun& run, const std::int32_t& log_unit) {
  BackcalcState& s = run.state;
  std::array<bool, max_layers> given{};
  for (int record = 1; record <= s.layer_count; ++record) {
    std::int32_t layer = 0;
    std::int32_t fixed = 0;
    float poisson = 0.0f;
    float modulus = 0.0f;
    if (!read_general(run, log_unit, "layer record", {&layer, &fixed, &poisson, &modulus}))
      return false;

    // A value the later steps cannot work with ends the reading, naming the line.
    const auto refused = [&](const std::string& what) {
      if (what.empty()) return false;
      report_general_value(run, log_unit, what);
      return true;
    };
    std::string what;
    if (layer < 1 || layer > s.layer_count) {
      what = not_in_range("Layer Number", layer, layer_range(s));
    } else if (given[layer - 1]) {
      what = "Layer " + std::to_string(layer) + " is given twice";
    } else if (fixed != 0 && fixed != 1) {
      what = not_in_range("Fixed Flag", fixed, "0 or 1");
    } else if (!(modulus > 0.0f)) {
      what = "the Seed Modulus must be greater than 0";
    } else {
      what = outside_range("Layer " + std::to_string(layer) + " Poisson's Ratio", poisson,
                           smallest_poisson, largest_poisson, ", where the analysis holds");
    }
    if (refused(what)) return false;
    given[layer - 1] = true;
    const int i = layer - 1;
    s.fixed_flag[i] = fixed;
    s.layer_poisson[i] = poisson;
    s.moduli[0][i] = modulus;
    if (fixed == 0) {
      runtime::backspace_unit(general_data_unit);
      // The bounds hold the plain moduli until the derived values take their logs.
      if (!read_general(
              run, log_unit, "layer record",
              {&layer, &fixed, &s.layer_poisson[i], &s.moduli[0][i], &s.log_min[i], &s.log_max[i]}))
        return false;
      if (refused(check_modulus_bounds(layer, s.log_min[i], s.log_max[i]))) return false;
    }
  }
  return true;
}

void derive_values(BackcalcRun& run) {
  BackcalcState& s = run.state;
  if (run.values.unit_switch == 0) {
    s.unit_factor = {0.3937f, 0.2248f, 0.03937f, 0.145f};
  } else {
    s.unit_factor = {1.0f, 1.0f, 1.0f, 1.0f};
  }
  s.atmospheric_pressure = static_cast<float>(14.696f / double{s.unit_factor[3]});
  for (int i = 0; i < s.layer_count; ++i) {
    if (s.fixed_flag[i] != 0) continue;
    s.log_min[i] = log_lower_bound(s.log_min[i]);
    s.log_max[i] = log_upper_bound(s.log_max[i]);
  }
}

// Up to ten records; the end of the file ends them. A record cut by the end of the
// file is dropped, the complete ones before it count.
bool read_evaluation_points(BackcalcRun& run, const std::int32_t& log_unit) {
  BackcalcState& s = run.state;
  s.eval_count = 0;
  for (int k = 1; k <= max_eval_points; ++k) {
    const int j = k - 1;
    const runtime::FreeFormatOutcome outcome =
        read_record(general_data_unit, {&s.eval_distance[j], &s.eval_layer[j], &s.eval_position[j]},
                    run.trails.general_data);
    if (outcome.result == runtime::ReadResult::error) {
      report_input_error(log_unit, general_data_error);
      write_error(log_unit, about_record(run.files.general_data, line_read(general_data_unit),
                                         run.trails.general_data,
                                         "evaluation point record: " + outcome.message));
      return false;
    }
    if (outcome.result == runtime::ReadResult::end) {
      s.eval_distance[j] = 0.0f;
      s.eval_layer[j] = 0;
      s.eval_position[j] = 0;
      break;
    }
    std::string what;
    if (s.eval_layer[j] < 1 || s.eval_layer[j] > s.layer_count) {
      what = not_in_range("Layer", s.eval_layer[j], layer_range(s));
    } else {
      what = outside("Distance", s.eval_distance[j], length_limits(run.values).distance,
                     "beyond any deflection basin");
    }
    if (!what.empty()) {
      report_general_value(run, log_unit, "evaluation point " + std::to_string(k) + ": " + what);
      return false;
    }
    s.eval_count = k;
  }
  return true;
}

// After a blank station line: true when only blank lines follow up to the end of
// the file. Whole lines: a line with text past column 80 is no blank one.
bool only_blank_lines_follow() {
  std::string line;
  while (read_whole_line(deflection_data_unit, line, runtime::whole_line)) {
    if (!is_blank_line(line)) return false;
  }
  return true;
}

bool check_station(const BackcalcRun& run, const std::int32_t& log_unit, int line) {
  const StationData& d = run.station;
  std::string what;
  if (d.drop_count < 1 || d.drop_count > max_drops) {
    what = not_in_range("Number of Drops", d.drop_count, "1 to 16");
  } else {
    for (int i = 1; i < run.state.layer_count && what.empty(); ++i) {
      what = outside("Layer " + std::to_string(i) + " Thickness", d.station_thickness[i - 1],
                     length_limits(run.values).thickness, "beyond any pavement layer");
    }
  }
  // The temperatures that the adjustment uses: both with temperature mode 1.
  const DriverValues& dv = run.values;
  if (what.empty() && dv.temperature_adjustment == 1) {
    const bool celsius = dv.unit_switch == 0;
    what = temperature_outside("First Temperature", d.station_temperature[0], celsius);
    if (what.empty() && dv.temperature_mode == 1)
      what = temperature_outside("Second Temperature", d.station_temperature[1], celsius);
  }
  if (what.empty()) return true;
  report_station_value(run, log_unit, line, what);
  return false;
}

// A station line that is not one may be a drop line read a line late, after a drop
// record that took its last value from the line below it: the message names that
// record too.
[[noreturn]] void station_line_refused(const BackcalcRun& run, int line, std::string_view what) {
  runtime::run_time_error_box(
      about_record(run.files.deflection_data, line, run.trails.deflection_data, what));
}

// The weight that the fit of a drop with these deflections gives sensor j.
double drop_weight(const BackcalcRun& run, std::span<const float> deflections, std::size_t j) {
  if (run.values.weighting_option != 1) return run.state.sensor_weight[j];
  // Without a deflection at sensor 1 there are no weights, and the station check
  // refuses the drop for that; until then every sensor counts as weighted.
  if (deflections[0] == 0.0f) return 1.0;
  return deflection_ratio(deflections[j], deflections[0]);
}

// Whether any sensor of the drop gives the fit something to match.
bool drop_can_be_fitted(const BackcalcRun& run, std::span<const float> deflections) {
  for (std::size_t j = 0; j < deflections.size(); ++j) {
    if (fitted_sensor(deflections[j], drop_weight(run, deflections, j))) return true;
  }
  return false;
}

// A drop that the fit cannot use: without a positive load the analysis has no pressure
// to make a basin of (a negative one drives every layer to a bound), and without a
// fitted deflection at a weighted sensor the fit has nothing to match and would
// report its seeds as fitted.
bool check_drop(const BackcalcRun& run, const std::int32_t& log_unit, int drop, int station_line) {
  const StationData& d = run.station;
  const float load = d.station_load[drop - 1];
  const auto deflections = std::span<const float>(d.station_deflection[drop - 1].data(),
                                                  static_cast<std::size_t>(run.state.sensor_count));
  std::string what;
  if (!(load > 0.0f)) {
    what = "Load " + number_text(load) + " must be greater than 0";
  } else if (!drop_can_be_fitted(run, deflections)) {
    // The weights are named where the input gives them, or has them follow from
    // the deflections.
    what = std::string("no deflection of 0.01 or more") +
           (run.values.weighting_option == 0 ? "" : " at a sensor of weight greater than 0") +
           ", none that the fit can use";
  } else {
    return true;
  }
  report_station_value(run, log_unit, line_read(deflection_data_unit),
                       "the drop record " + std::to_string(drop) + " of the station at line " +
                           std::to_string(station_line) + ": " + what);
  return false;
}

[[noreturn]] void deflection_read_failed(const BackcalcRun& run,
                                         const runtime::FreeFormatOutcome& outcome,
                                         std::string_view record) {
  const std::string& file = run.files.deflection_data;
  const runtime::RecordTrail& trail = run.trails.deflection_data;
  if (outcome.result == runtime::ReadResult::end) {
    runtime::run_time_error_box(
        file_ends(file, record, trail.first_line, line_read(deflection_data_unit)) +
        trail.earlier());
  }
  runtime::run_time_error_box(about_record(file, line_read(deflection_data_unit), trail,
                                           std::string(record) + ": " + outcome.message));
}

}  // namespace

bool read_standard_value_file(BackcalcRun& run, const std::int32_t& log_unit) {
  const RunFiles& files = run.files;
  DriverValues& dv = run.values;
  std::int32_t record_id = 0;
  runtime::RecordTrail trail;
  const runtime::FreeFormatOutcome outcome =
      read_record(standard_value_unit, {&record_id, &dv.reference_temperature}, trail);
  const int record_line = line_read(standard_value_unit);
  const std::string& file = files.standard_value;
  if (outcome.result != runtime::ReadResult::ok) {
    runtime::run_time_error_box(outcome.result == runtime::ReadResult::end
                                    ? file_ends(file, "record 1", trail.first_line, record_line)
                                    : about_record(file, record_line, trail, outcome.message));
  }
  runtime::close_unit(standard_value_unit);
  if (record_id != 1) {
    report_input_error(log_unit, "Error Standard Value File");
    write_error(log_unit, about_record(file, record_line, trail,
                                       "record id " + std::to_string(record_id) + ", expected 1"));
    return false;
  }
  const std::string what =
      temperature_outside("Reference Temperature", dv.reference_temperature, false);
  if (what.empty()) return true;
  report_input_error(
      log_unit, "Error in Standard Value File " + about_record(file, record_line, trail, what));
  return false;
}

bool read_general_data_file(BackcalcRun& run, const std::int32_t& log_unit) {
  BackcalcState& s = run.state;
  DriverValues& dv = run.values;
  const RunFiles& files = run.files;
  if (!read_whole_line(general_data_unit, dv.route_line, title_length)) {
    report_input_error(log_unit, general_data_error);
    write_error(log_unit, files.general_data + ": the file is empty");
    return false;
  }
  if (!read_general(run, log_unit, "system record",
                    {&s.layer_count, &dv.unit_switch, &s.plate_radius, &s.sensor_count,
                     &dv.weighting_option}))
    return false;
  if (!check_system_record(run, log_unit)) return false;

  const auto sensors = static_cast<std::size_t>(s.sensor_count);
  const std::span<float> offsets(s.sensor_offset.data(), sensors);
  const std::span<float> weights(s.sensor_weight.data(), sensors);
  // With given weights the offsets and weights form one record and may share lines.
  const bool sensors_read = dv.weighting_option == 2
                                ? read_general(run, log_unit, "sensor record", {offsets, weights})
                                : read_general(run, log_unit, "sensor record", {offsets});
  if (!sensors_read || !check_sensor_offsets(run, log_unit)) return false;
  if (dv.weighting_option == 2 && !check_sensor_weights(run, log_unit)) return false;
  if (dv.weighting_option == 0) std::fill(weights.begin(), weights.end(), 1.0f);

  if (!read_general(run, log_unit, "option record",
                    {&dv.temperature_adjustment, &dv.temperature_mode, &dv.seed_moduli_option,
                     &s.stiff_layer}))
    return false;
  const int option_line = line_read(general_data_unit);
  const runtime::RecordTrail option_trail = run.trails.general_data;
  if (!check_option_record(run, log_unit)) return false;
  if (!read_layer_records(run, log_unit)) return false;
  derive_values(run);
  if (!read_general(run, log_unit, "tolerance record",
                    {&dv.iteration_limit, &dv.rms_tolerance, &dv.modulus_tolerance}))
    return false;
  if (!read_evaluation_points(run, log_unit)) return false;
  if (s.eval_count == 0) fill_default_evaluation_labels(s);

  // The automatic seeds have regression equations for up to three layers only.
  if (s.layer_count > 3 && dv.seed_moduli_option == 0) {
    report_input_error(log_unit, "Number of Layers more than 3, Wrong Seed Moduli Option");
    write_error(log_unit, about_record(files.general_data, option_line, option_trail,
                                       "Seed Moduli Option 0 with " +
                                           std::to_string(s.layer_count) + " layers"));
    return false;
  }
  return true;
}

void fill_default_evaluation_labels(BackcalcState& s) {
  const int n = s.layer_count - s.stiff_layer;
  for (int j = 1; j <= n; ++j) {
    s.eval_layer[j - 1] = j;
    s.eval_distance[j - 1] = 0.0f;
    if (j == 1) {
      s.eval_position[j - 1] = 2;  // bottom
    } else if (j == n) {
      s.eval_position[j - 1] = 0;  // top
    } else {
      s.eval_position[j - 1] = 1;  // middle
    }
  }
}

StationRead read_station(BackcalcRun& run, const std::int32_t& log_unit) {
  StationData& d = run.station;
  // Whole, to see what stands past column 80.
  std::string line;
  if (!read_whole_line(deflection_data_unit, line, runtime::whole_line)) return StationRead::end;
  const int station_line = line_read(deflection_data_unit);
  runtime::RecordTrail& trail = run.trails.deflection_data;
  trail.line_read(static_cast<std::size_t>(station_line));

  std::string_view values;
  switch (split_station_line(line, d.station_name, values)) {
    case StationLine::blank:
      if (only_blank_lines_follow()) return StationRead::end;
      station_line_refused(run, station_line, "a blank line where a station line belongs");
    case StationLine::past_column_80:
      station_line_refused(run, station_line,
                           "no station name by column 80, to which a station line is read");
    case StationLine::no_separator:
      report_station_value(run, log_unit, station_line,
                           "no blank, comma or TAB ends the station name within the first 80 "
                           "characters");
      return StationRead::failed;
    case StationLine::no_values:
      station_line_refused(run, station_line,
                           past_column_80(line) ? "no values after the station name by column "
                                                  "80, to which a station line is read"
                                                : "no values after the station name");
    case StationLine::station:
      break;
  }

  std::string_view cut;
  const std::string_view readable = values_to_column_80(line, values, cut);
  bool given = false;
  const runtime::FreeFormatOutcome station_values =
      runtime::read_free_format({&d.drop_count, std::span<float>(d.station_thickness),
                                 std::span<float>(d.station_temperature)},
                                [&given, readable](std::string_view& text) {
                                  if (given) return false;
                                  given = true;
                                  text = readable;
                                  return true;
                                });
  if (station_values.result == runtime::ReadResult::end) {
    if (!cut.empty())
      station_line_refused(run, station_line,
                           "the value '" + std::string(cut) +
                               "' runs across column 80, to which a station line is read");
    if (past_column_80(line))
      station_line_refused(
          run, station_line,
          station_values.message + " by column 80, to which a station line is read");
    station_line_refused(run, station_line, "end of the text: " + station_values.message);
  }
  if (station_values.result == runtime::ReadResult::error)
    station_line_refused(run, station_line, station_values.message);
  if (!check_station(run, log_unit, station_line)) return StationRead::failed;

  const auto sensors = static_cast<std::size_t>(run.state.sensor_count);
  for (int k = 0; k < d.drop_count; ++k) {
    const runtime::FreeFormatOutcome outcome = read_record(
        deflection_data_unit,
        {&d.station_load[k], std::span<float>(d.station_deflection[k].data(), sensors)}, trail);
    if (outcome.result != runtime::ReadResult::ok) {
      deflection_read_failed(run, outcome,
                             "the drop record " + std::to_string(k + 1) +
                                 " of the station at line " + std::to_string(station_line));
    }
    if (!check_drop(run, log_unit, k + 1, station_line)) return StationRead::failed;
  }
  return StationRead::station;
}

void read_route_line(BackcalcRun& run) {
  if (!read_whole_line(deflection_data_unit, run.values.route_line, title_length)) {
    runtime::run_time_error_box(run.files.deflection_data + ": the file is empty");
  }
}

}  // namespace backcalc
