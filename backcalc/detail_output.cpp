/*
 * Writes the tab-separated detail report of a run through runtime's Fortran-style formatted
 * writes. write_detail_header gives the title and the run description once. write_detail_station
 * then writes a station block and one block per drop, covering convergence, deflections, moduli
 * and evaluation-point responses. It adds the station statistics when there are two drops or more.
 * unit_switch chooses metric or English labels, and temperature adjustment adds one column to each
 * moduli row. Many writes end in a backslash edit, so the next write continues the same line until
 * a later slash ends it.
 */
#include "backcalc/detail_output.h"

#include <span>
#include <string>

#include "runtime/units.h"

namespace backcalc {
namespace {

constexpr char tab = '\t';

// Labels in the run's units: the first form metric, the second English.
const char* label(const DriverValues& values, const char* metric, const char* english) {
  // unit_switch 0 picks the metric text; any other value picks the English one.
  return values.unit_switch == 0 ? metric : english;
}

template <typename T, std::size_t N>
std::span<const T> first(const std::array<T, N>& values, int count) {
  // count must not exceed N; with one layer the thickness span of layer_count - 1 entries is
  // empty.
  return std::span<const T>(values.data(), static_cast<std::size_t>(count));
}

// A label followed by TAB and one value per column.
template <typename T, std::size_t N>
runtime::FormatItems tabbed(const char* text, const std::array<T, N>& values, int count) {
  runtime::FormatItems items(text);
  // The format's colon stops output once the items run out, so fewer than ten columns print
  // without trailing tabs.
  for (int j = 0; j < count; ++j) items.add(tab), items.add(values[j]);
  return items;
}

// The same for a response that the reports print with tension positive.
runtime::FormatItems tabbed_negated(const char* text,
                                    const std::array<float, max_eval_points>& values, int count) {
  runtime::FormatItems items(text);
  for (int j = 0; j < count; ++j) items.add(tab), items.add(-values[j]);
  return items;
}

runtime::FormatItems tabbed_numbers(const char* text, int count) {
  runtime::FormatItems items(text);
  // Column numbers start at 1, matching the sensor and layer numbers used in the report.
  for (int j = 1; j <= count; ++j) items.add(tab), items.add(j);
  return items;
}

// Only the value 1 turns on the adjusted column and the temperature readings.
bool adjusted(const DriverValues& values) { return values.temperature_adjustment == 1; }

std::string_view position_text(std::int32_t code) {
  switch (code) {
    case 1:
      return "Middle";
    case 2:
      return "Bottom";
    default:
      // Any other code places the point at the top of its layer.
      return "Top";
  }
}

// Codes 1 and 2 name a class; every other value prints N/A.
std::string_view class_text(std::int32_t material_class) {
  switch (material_class) {
    case 1:
      return "Coarse";
    case 2:
      return "Fine";
    default:
      return "N/A";
  }
}

void write_station_block(int unit, const BackcalcState& state, const DriverValues& values,
                         const StationData& station, const StationReport& report) {
  runtime::write_line(unit, "(a,a10,a1,a,i2,a1,a,f6.2)", "Station: ", station.station_name, tab,
                      "No of Drops: ", station.drop_count, tab,
                      "Average RMS Error(%): ", report.average_rms_error);
  runtime::write_line(unit, "(a,4(1x,f7.2,\\,:))",
                      label(values, "Thickness (cm):", "Thickness (in):"),
                      first(station.station_thickness, state.layer_count - 1));
  // Without adjustment the temperature prints N/A. Mode 1 prints both readings, and otherwise only
  // the first prints; both single-value forms leave one blank before the number.
  const float t1 = station.station_temperature[0];
  const float t2 = station.station_temperature[1];
  if (!adjusted(values)) {
    runtime::write_line(
        unit, "(a1,a)", tab,
        label(values, "Pavement Temperature (C): N/A", "Pavement Temperature (F): N/A"));
  } else if (values.temperature_mode == 1) {
    runtime::write_line(unit, "(a1,a,2(1x,f5.1))", tab,
                        label(values, "Pavement Temperature (C):", "Pavement Temperature (F):"), t1,
                        t2);
  } else if (values.unit_switch == 0) {
    runtime::write_line(unit, "(a1,a,(1x,f5.1))", tab, "Pavement Temperature (C):", t1);
  } else {
    runtime::write_line(unit, "(a1,a,f5.1)", tab, "Pavement Temperature (F): ", t1);
  }
}

void write_evaluation_rows(int unit, const BackcalcState& state, const DriverValues& values,
                           int k) {
  // With no user points, one column is printed per layer above the stiff layer.
  const int columns =
      state.eval_count > 0 ? state.eval_count : state.layer_count - state.stiff_layer;
  const auto row = [&](const char* text, const DropPointTable& table) {
    runtime::write_formatted(unit, "(a,10(a1,f8.2,:))",
                             tabbed_negated(text, table[k - 1], columns));
  };
  runtime::write_formatted(unit, "(a,10(a1,i1,:))", tabbed("Layer No:", state.eval_layer, columns));
  runtime::write_formatted(unit, "(a,10(a1,f6.2,:))",
                           tabbed(label(values, "Radial Distance (cm):", "Radial Distance (in):"),
                                  state.eval_distance, columns));
  // Position codes print as text, the same split that sets point depth in compute_responses: 1
  // middle, 2 bottom.
  runtime::FormatItems positions("Position:");
  for (int j = 0; j < columns; ++j)
    positions.add(tab), positions.add(position_text(state.eval_position[j]));
  runtime::write_formatted(unit, "(a,10(a1,a,:))", positions);
  row(label(values, "Vertical Stress (kPa):", "Vertical Stress (psi):"), state.vertical_stress);
  row(label(values, "Radial Stress (kPa):", "Radial Stress (psi):"), state.radial_stress);
  row(label(values, "Bulk Stress (kPa):", "Bulk Stress (psi):"), state.bulk_stress);
  row(label(values, "Deviator Stress (kPa):", "Deviator Stress (psi):"), state.deviator_stress);
  row("Vertical Strain (10^-6):", state.vertical_strain);
  row("Radial Strain (10^-6):", state.radial_strain);
}

void write_drop_block(int unit, const BackcalcState& state, const DriverValues& values,
                      const StationData& station, const StationReport& report, int k) {
  const int nd = state.sensor_count;
  const int nl = state.layer_count;
  const auto& measured = station.station_deflection[k - 1];
  const auto& calculated = state.calculated_deflection[k - 1];

  runtime::write_line(unit, "(a, 1x,i2,a1,a,1x,f8.1,a1,a,i2)", "Drop No:", k, tab,
                      label(values, "Load (N):", "Load (lbf):"), station.station_load[k - 1], tab,
                      "No of Iterations:", report.iteration_counts[k - 1]);
  // The backslash keeps the line open, so the convergence text, or the numeric code when
  // stop_code_text has none, follows on the same line.
  runtime::write_line(unit, "(a,\\)", "Convergence: ");
  const std::int16_t stop_code = report.stop_codes[k - 1];
  const std::string_view text = stop_code_text(stop_code);
  if (!text.empty()) {
    runtime::write_line(unit, "(a,\\)", text);
  } else {
    runtime::write_line(unit, "(a,i2,a,\\)", "Error (", stop_code, ")");
  }
  runtime::write_line(unit, "(a1,a,f5.2)", tab, "RMS Error (%): ", report.rms_errors[k - 1]);

  runtime::write_formatted(unit, "(a,10(a1,i2,:))", tabbed_numbers("Sensor No:", nd));
  runtime::write_formatted(
      unit, "(a,10(a1,f8.3,:))",
      tabbed(label(values, "Measured Deflections (microns):", "Measured Deflections (mils):"),
             measured, nd));
  runtime::write_formatted(
      unit, "(a,10(a1,f8.3,:))",
      tabbed(label(values, "Calculated Deflection (microns):", "Calculated Deflection (mils):"),
             calculated, nd));
  runtime::write_line(unit, "(a,\\)", "Difference (%):");
  // A measurement of 0.01 or less prints 0 rather than a ratio; 20.1 measured and 19.0 calculated
  // print 100 × 1.1 / 20.1 = 5.47.
  for (int j = 0; j < nd; ++j) {
    const float difference =
        measured[j] > 0.01f
            ? static_cast<float>(100.0 * (double{measured[j]} - calculated[j]) / measured[j])
            : 0.0f;
    runtime::write_line(unit, "(a1,f8.2,\\)", tab, difference);
  }
  // Closes the line left open by the differences.
  runtime::write_line(unit, "(\\,/)");

  runtime::write_formatted(unit, "(a,5(a1,i2,\\,:))", tabbed_numbers("Layer No:", nl));
  // With adjustment, a heading column is added here, and each moduli row below gets one more
  // value: N/A for the seed row, adjusted_modulus for the calculated row.
  if (adjusted(values)) runtime::write_line(unit, "(a1,a,\\)", tab, "1-(adj)");
  // The leading slash starts the moduli on a new line after the open heading line.
  runtime::write_formatted(unit, "(/,a,5(a1,f8.2,\\,:))",
                           tabbed(label(values, "Seed Moduli (MPa):", "Seed Moduli (ksi):"),
                                  report.seed_moduli[k - 1], nl));
  if (adjusted(values)) runtime::write_line(unit, "(a1,a,\\)", tab, "N/A");
  runtime::write_formatted(
      unit, "(/,a,5(a1,f8.2,\\,:))",
      tabbed(label(values, "Calculated Moduli (MPa):", "Calculated Moduli (ksi):"),
             state.moduli[k - 1], nl));
  // f8.2 like the moduli beside it: f8.3 would overflow for 10000 MPa and more.
  if (adjusted(values))
    runtime::write_line(unit, "(a1,f8.2,\\)", tab, state.adjusted_modulus[k - 1]);
  runtime::write_line(unit, "(\\,/)");

  write_evaluation_rows(unit, state, values, k);
}

// One coefficient row of the regression: "N/A" for layer 1 and unclassed layers.
void write_coefficient_row(int unit, const BackcalcState& state,
                           const StationStatistics& statistics, const char* text,
                           const std::array<float, 4>& coefficient) {
  // The first column stands for layer 1 and always prints N/A; entry layer - 2 of each array
  // belongs to layers 2 to 5.
  runtime::write_line(unit, "(/,a,a1,a,\\)", text, tab, "N/A");
  for (int layer = 2; layer <= state.layer_count; ++layer) {
    // A layer whose material_class is 0 or below gets N/A instead of its coefficient.
    if (statistics.material_class[layer - 2] > 0) {
      runtime::write_line(unit, "(a1,f8.2,\\)", tab, coefficient[layer - 2]);
    } else {
      runtime::write_line(unit, "(a1,a,\\)", tab, "N/A");
    }
  }
}

void write_statistics_block(int unit, const BackcalcState& state, const DriverValues& values,
                            const StationStatistics& statistics) {
  const int nl = state.layer_count;
  runtime::write_formatted(unit, "(a,5(a1,i2,\\,:))", tabbed_numbers("Layer No:", nl));
  if (adjusted(values)) runtime::write_line(unit, "(a1,a,\\)", tab, "1-(adj)");
  runtime::write_formatted(unit, "(/,a,5(a1,f8.2,\\,:))",
                           tabbed(label(values, "Mean Moduli (MPa):", "Mean Moduli (ksi):"),
                                  statistics.mean_moduli, nl));
  if (adjusted(values)) runtime::write_line(unit, "(a1,f8.2,\\)", tab, statistics.mean_adjusted);
  runtime::write_formatted(
      unit, "(/,a,5(a1,f8.2,\\,:))",
      tabbed(label(values, "Normalized Moduli (MPa):", "Normalized Moduli (ksi):"),
             statistics.normalized_moduli, nl));
  // f8.2 like the moduli beside it: f8.3 would overflow for 10000 MPa and more.
  if (adjusted(values))
    runtime::write_line(unit, "(a1,f8.2,\\)", tab, statistics.normalized_adjusted);
  write_coefficient_row(unit, state, statistics, label(values, "K1 (MPa):", "K1 (ksi):"),
                        statistics.K1);
  write_coefficient_row(unit, state, statistics, "K2:", statistics.K2);
  write_coefficient_row(unit, state, statistics, "R-Squared:", statistics.r_squared);
  // Soil types use the same columns, with layer 1 again N/A.
  runtime::write_line(unit, "(/,a,a1,a,\\)", "Soil Type:", tab, "N/A");
  for (int layer = 2; layer <= nl; ++layer)
    runtime::write_line(unit, "(a1,a,\\)", tab, class_text(statistics.material_class[layer - 2]));
  runtime::write_line(unit, "(\\,/)");
}

}  // namespace

// Unknown codes give an empty view, which write_drop_block replaces with the number. For codes 13
// to 21 the parenthesised number is the code minus 10, so 17 prints "Singular Convergence (7)".
std::string_view stop_code_text(std::int16_t stop_code) {
  switch (stop_code) {
    case 2:
      return "RMS Error Tolerance Satisfied";
    case 3:
      return "Modulus Tolerance Satisfied";
    case 4:
      return "RMS Error and Modulus Tolerance Satisfied";
    case 13:
      return "Close to Optimum (3)";
    case 14:
      return "Close to Optimum (4)";
    case 15:
      return "Close to Optimum (5)";
    case 16:
      return "Close to Optimum (6)";
    case 17:
      return "Singular Convergence (7)";
    case 18:
      return "False Convergence (8)";
    case 19:
      return "Function Evaluation Limit (9)";
    case 20:
      return "Iteration Limit (10)";
    case 21:
      return "User Terminated (11)";
    default:
      return "";
  }
}

void write_run_description(int unit, const BackcalcState& state, const DriverValues& values) {
  // Trailing blanks of the route line are dropped before printing.
  runtime::write_line(unit, "(a,a)", "Route: ", runtime::trim_trailing_blanks(values.route_line));
  runtime::write_line(unit, "(a,f4.1,a1,a,i1)",
                      label(values, "Plate Radius (cm): ", "Plate Radius (in): "),
                      state.plate_radius, tab, "No of Layers: ", state.layer_count);
  runtime::write_line(unit, "(a,i2,a1,a)", "No of Sensors: ", state.sensor_count, tab,
                      state.stiff_layer == 1 ? "Stiff Layer: Yes" : "Stiff Layer: No");
  // Only the first sensor_count offsets and, below, the first layer_count Poisson's ratios are
  // printed.
  runtime::write_line(unit, "(a,10(1x,f6.1,\\,:))", label(values, "Offsets (cm):", "Offsets (in):"),
                      first(state.sensor_offset, state.sensor_count));
  runtime::write_line(unit, "(a1,a,5(1x,f4.3,:))", tab,
                      "P-Ratio:", first(state.layer_poisson, state.layer_count));
}

void write_detail_header(int unit, const BackcalcState& state, const DriverValues& values) {
  runtime::write_line(unit, "(a)", "Backcalculation by Korvadin 5.0 - Detail Output");
  write_run_description(unit, state, values);
}

void write_detail_station(int unit, const BackcalcState& state, const DriverValues& values,
                          const StationData& station, const StationReport& report) {
  write_station_block(unit, state, values, station, report);
  // Drops are numbered from 1; each block reads row k - 1 of the station, report and state arrays.
  for (int k = 1; k <= station.drop_count; ++k)
    write_drop_block(unit, state, values, station, report, k);
  // A single drop gets no statistics block.
  if (station.drop_count >= 2) write_statistics_block(unit, state, values, report.statistics);
}

}  // namespace backcalc
