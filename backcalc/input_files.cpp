#include "backcalc/input_files.h"

#include <cmath>
#include <span>
#include <string>

#include "backcalc/backcalc_main.h"
#include "backcalc/backcalc_state.h"
#include "backcalc/messages.h"
#include "backcalc/station_processing.h"
#include "runtime/unit_io.h"

namespace backcalc {
namespace {

constexpr const char* general_data_error =
    "Error in General Data File! Press <Enter> to Continue...";
constexpr runtime::Branches both_branches{.on_error = true, .on_end = true};
constexpr std::size_t station_line_length = 80;
constexpr std::string_view station_separators = " ,\t";

std::string general_data_problem(std::string_view record, std::string_view what) {
  return "Error in General Data File " + run_files.general_data + ", " + std::string(record) +
         ": " + std::string(what);
}

std::string station_problem(int station_number, std::string_view what) {
  std::string text = "Error in Deflection Data File " + run_files.deflection_data + ", station " +
                     std::to_string(station_number);
  const auto last = station_data.station_name.find_last_not_of(' ');
  if (last != std::string::npos) text += " (" + station_data.station_name.substr(0, last + 1) + ")";
  return text + ": " + std::string(what);
}

std::string not_in_range(std::string_view label, std::int32_t value, std::string_view range) {
  return std::string(label) + " " + std::to_string(value) + " is not " + std::string(range);
}

// Reads one record of the general data file; false after writing the file's message.
bool read_general(const std::int32_t& log_unit,
                  std::initializer_list<runtime::ReadTarget> targets) {
  if (runtime::read_values(general_data_unit, targets, both_branches) == runtime::ReadResult::ok)
    return true;
  report_input_error(log_unit, general_data_error);
  return false;
}

bool check_system_record(const std::int32_t& log_unit, std::int32_t unit_switch,
                         std::int32_t weighting_option) {
  const BackcalcState& s = shared_state;
  std::string what;
  if (s.layer_count < 1 || s.layer_count > max_layers) {
    what = not_in_range("Number of Layers", s.layer_count, "1 to 5");
  } else if (unit_switch != 0 && unit_switch != 1) {
    what = not_in_range("Unit Switch", unit_switch, "0 or 1");
  } else if (!(s.plate_radius > 0.0f)) {
    what = "Plate Radius must be greater than 0";
  } else if (s.sensor_count < 1 || s.sensor_count > max_sensors) {
    what = not_in_range("Number of Sensors", s.sensor_count, "1 to 10");
  } else if (weighting_option < 0 || weighting_option > 2) {
    what = not_in_range("Weighting Option", weighting_option, "0, 1 or 2");
  } else {
    return true;
  }
  report_input_error(log_unit, general_data_problem("system record", what));
  return false;
}

bool check_option_record(const std::int32_t& log_unit) {
  const BackcalcState& s = shared_state;
  std::string what;
  if (s.stiff_layer != 0 && s.stiff_layer != 1) {
    what = not_in_range("Stiff Layer", s.stiff_layer, "0 or 1");
  } else if (s.stiff_layer == 1 && s.layer_count < 2) {
    what = "a Stiff Layer needs a layer above it";
  } else {
    return true;
  }
  report_input_error(log_unit, general_data_problem("option record", what));
  return false;
}

// Each layer record is read twice: a fixed layer has four values, a free one six,
// and only the fixed flag of the first pass tells which.
bool read_layer_records(const std::int32_t& log_unit) {
  BackcalcState& s = shared_state;
  std::array<bool, max_layers> given{};
  for (int record = 1; record <= s.layer_count; ++record) {
    std::int32_t layer = 0;
    std::int32_t fixed = 0;
    float poisson = 0.0f;
    float modulus = 0.0f;
    if (!read_general(log_unit, {&layer, &fixed, &poisson, &modulus})) return false;

    std::string what;
    const std::string range = "1 to " + std::to_string(s.layer_count);
    if (layer < 1 || layer > s.layer_count) {
      what = not_in_range("Layer Number", layer, range);
    } else if (given[layer - 1]) {
      what = "Layer " + std::to_string(layer) + " given twice";
    } else if (fixed != 0 && fixed != 1) {
      what = not_in_range("Fixed Flag", fixed, "0 or 1");
    } else if (!(modulus > 0.0f)) {
      what = "Seed Modulus must be greater than 0";
    } else if (!(poisson < 1.0f)) {
      what = "Poisson's Ratio must be below 1";
    }
    if (!what.empty()) {
      report_input_error(log_unit,
                         general_data_problem("layer record " + std::to_string(record), what));
      return false;
    }
    given[layer - 1] = true;
    const int i = layer - 1;
    s.fixed_flag[i] = fixed;
    s.layer_poisson[i] = poisson;
    s.moduli[0][i] = modulus;
    if (fixed == 0) {
      runtime::backspace_unit(general_data_unit);
      // The bounds are the plain moduli until the derived values turn them into logs.
      if (!read_general(log_unit, {&layer, &fixed, &s.layer_poisson[i], &s.moduli[0][i],
                                   &s.log_min[i], &s.log_max[i]}))
        return false;
    }
  }
  return true;
}

void derive_values(std::int32_t unit_switch) {
  BackcalcState& s = shared_state;
  if (unit_switch == 0) {
    s.unit_factor = {0.3937f, 0.2248f, 0.03937f, 0.145f};
  } else {
    s.unit_factor = {1.0f, 1.0f, 1.0f, 1.0f};
  }
  s.atmospheric_pressure = static_cast<float>(14.696f / static_cast<double>(s.unit_factor[3]));
  for (int i = 0; i < s.layer_count; ++i) {
    if (s.fixed_flag[i] != 0) continue;
    const float minimum = s.log_min[i];
    const float maximum = s.log_max[i];
    s.log_min[i] = minimum > 0.1f ? static_cast<float>(std::log10(double{minimum})) : -1.0f;
    s.log_max[i] = maximum > 1.0f ? static_cast<float>(std::log10(double{maximum})) : 6.0f;
  }
}

// Up to ten records; the end of the file ends them. A record cut by the end of the
// file is dropped, the complete ones before it count.
bool read_evaluation_points(const std::int32_t& log_unit) {
  BackcalcState& s = shared_state;
  s.eval_count = 0;
  for (int k = 1; k <= max_eval_points; ++k) {
    const int j = k - 1;
    const auto result = runtime::read_values(
        general_data_unit, {&s.eval_distance[j], &s.eval_layer[j], &s.eval_position[j]},
        both_branches);
    if (result == runtime::ReadResult::error) {
      report_input_error(log_unit, general_data_error);
      return false;
    }
    if (result == runtime::ReadResult::end) {
      s.eval_distance[j] = 0.0f;
      s.eval_layer[j] = 0;
      s.eval_position[j] = 0;
      break;
    }
    if (s.eval_layer[j] < 1 || s.eval_layer[j] > s.layer_count) {
      report_input_error(
          log_unit, general_data_problem("evaluation point record " + std::to_string(k),
                                         not_in_range("Layer", s.eval_layer[j],
                                                      "1 to " + std::to_string(s.layer_count))));
      return false;
    }
    s.eval_count = k;
  }
  return true;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

// After a blank station line: true when only blank lines follow up to the end of
// the file.
bool only_blank_lines_follow() {
  std::string line;
  while (runtime::read_line(deflection_data_unit, line, station_line_length, {.on_end = true}) ==
         runtime::ReadResult::ok) {
    if (!is_blank(line)) return false;
  }
  return true;
}

bool check_station(const std::int32_t& log_unit, int station_number) {
  const StationData& d = station_data;
  std::string what;
  if (d.drop_count < 1 || d.drop_count > max_drops) {
    what = not_in_range("Number of Drops", d.drop_count, "1 to 16");
  } else {
    for (int i = 1; i < shared_state.layer_count && what.empty(); ++i) {
      if (!(d.station_thickness[i - 1] > 0.0f))
        what = "Thickness of Layer " + std::to_string(i) + " must be greater than 0";
    }
  }
  if (what.empty()) return true;
  report_input_error(log_unit, station_problem(station_number, what));
  return false;
}

}  // namespace

bool read_standard_value_file(const std::int32_t& log_unit) {
  std::int32_t record_id = 0;
  runtime::read_values(standard_value_unit, {&record_id, &driver_values.reference_temperature});
  runtime::close_unit(standard_value_unit);
  if (record_id == 1) return true;
  report_input_error(log_unit, "Error Standard Value File");
  return false;
}

bool read_general_data_file(const std::int32_t& log_unit) {
  BackcalcState& s = shared_state;
  DriverValues& dv = driver_values;
  if (runtime::read_line(general_data_unit, dv.route_line, 79, both_branches) !=
      runtime::ReadResult::ok) {
    report_input_error(log_unit, general_data_error);
    return false;
  }
  if (!read_general(log_unit, {&s.layer_count, &dv.unit_switch, &s.plate_radius, &s.sensor_count,
                               &dv.weighting_option}))
    return false;
  if (!check_system_record(log_unit, dv.unit_switch, dv.weighting_option)) return false;

  const auto sensors = static_cast<std::size_t>(s.sensor_count);
  const std::span<float> offsets(s.sensor_offset.data(), sensors);
  const std::span<float> weights(s.sensor_weight.data(), sensors);
  // With given weights the offsets and weights form one record and may share lines.
  const bool read_ok = dv.weighting_option == 2 ? read_general(log_unit, {offsets, weights})
                                                : read_general(log_unit, {offsets});
  if (!read_ok) return false;
  if (dv.weighting_option == 0) {
    for (float& w : weights) w = 1.0f;
  }

  if (!read_general(log_unit, {&dv.temperature_adjustment, &dv.temperature_mode,
                               &dv.seed_moduli_option, &s.stiff_layer}))
    return false;
  if (!check_option_record(log_unit)) return false;
  if (!read_layer_records(log_unit)) return false;
  derive_values(dv.unit_switch);
  if (!read_general(log_unit, {&dv.iteration_limit, &dv.rms_tolerance, &dv.modulus_tolerance}))
    return false;
  if (!read_evaluation_points(log_unit)) return false;
  if (s.eval_count == 0) fill_default_evaluation_labels();

  // The automatic seeds have regression equations for up to three layers only.
  if (s.layer_count > 3 && dv.seed_moduli_option == 0) {
    report_input_error(log_unit, "Number of Layers more than 3, Wrong Seed Moduli Option");
    return false;
  }
  return true;
}

void fill_default_evaluation_labels() {
  BackcalcState& s = shared_state;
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

StationLine split_station_line(std::string_view line, std::string& name, std::string_view& values) {
  line = line.substr(0, station_line_length);
  if (is_blank(line)) return StationLine::blank;
  const auto start = line.find_first_not_of(" \t");
  const auto separator = line.find_first_of(station_separators, start);
  if (separator == std::string_view::npos) return StationLine::no_separator;

  name.assign(line.substr(start, std::min<std::size_t>(separator - start, 10)));
  name.resize(10, ' ');
  const auto rest = line.find_first_not_of(" ,\t\r", separator);
  values = rest == std::string_view::npos ? std::string_view{} : line.substr(rest);
  return values.empty() ? StationLine::no_values : StationLine::station;
}

StationRead read_station(const std::int32_t& log_unit, int station_number) {
  StationData& d = station_data;
  std::string line;
  if (runtime::read_line(deflection_data_unit, line, station_line_length, {.on_end = true}) ==
      runtime::ReadResult::end)
    return StationRead::end;
  for (char& c : line) {
    if (c == '\r') c = ' ';
  }

  std::string_view values;
  switch (split_station_line(line, d.station_name, values)) {
    case StationLine::blank:
      if (only_blank_lines_follow()) return StationRead::end;
      runtime::run_time_error_box(station_problem(station_number, "blank station line"));
    case StationLine::no_separator:
      d.station_name.assign(10, ' ');
      report_input_error(log_unit,
                         station_problem(station_number,
                                         "no blank, comma or TAB in the first 80 characters "
                                         "of the station line"));
      return StationRead::failed;
    case StationLine::no_values:
      runtime::run_time_error_box(
          station_problem(station_number, "no values after the station name"));
    case StationLine::station:
      break;
  }

  const std::string where = "station line of station " + std::to_string(station_number) + " of " +
                            run_files.deflection_data;
  runtime::read_internal(values,
                         {&d.drop_count, std::span<float>(d.station_thickness),
                          std::span<float>(d.station_temperature)},
                         where);
  if (!check_station(log_unit, station_number)) return StationRead::failed;

  const auto sensors = static_cast<std::size_t>(shared_state.sensor_count);
  for (int k = 0; k < d.drop_count; ++k) {
    runtime::read_values(
        deflection_data_unit,
        {&d.station_load[k], std::span<float>(d.station_deflection[k].data(), sensors)});
  }
  return StationRead::station;
}

void backcalculate_stations(const std::int32_t& log_unit) {
  if (!read_standard_value_file(log_unit)) return;
  if (!read_general_data_file(log_unit)) return;
  runtime::read_line(deflection_data_unit, driver_values.route_line, 79);
  write_report_headers();

  int station_number = 0;
  while (!runtime::end_of_file(deflection_data_unit)) {
    ++station_number;
    const StationRead read = read_station(log_unit, station_number);
    if (read != StationRead::station) return;
    process_station(log_unit);
  }
}

}  // namespace backcalc
