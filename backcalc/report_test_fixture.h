// Small stations for the report writers' tests: a three-layer English station with
// two drops and a one-layer metric station with one drop.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backcalc/backcalc_state.h"
#include "backcalc/detail_output.h"
#include "runtime/units.h"

namespace backcalc::test {

// The four inputs a report writer takes; each builder fills one and returns it by value.
struct ReportFixture {
  BackcalcState state{};
  DriverValues values{};
  StationData station{};
  StationReport report{};
};

// Pads or cuts the text to exactly `length` characters, as for the 10-character station name and
// the 79-character route line.
inline std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

// English, three layers, two drops, temperature adjustment with mode 1, default
// critical points.
inline ReportFixture english_three_layers() {
  ReportFixture f;
  BackcalcState& s = f.state;
  s.unit_factor = {1.0f, 1.0f, 1.0f, 1.0f};
  s.layer_count = 3;
  s.sensor_count = 3;
  s.plate_radius = 5.9f;
  s.sensor_offset = {0.0f, 12.0f, 24.0f};
  s.layer_poisson = {0.35f, 0.4f, 0.45f};
  // Default critical-point labels for three layers with no stiff layer: layer 1 position 2, layer
  // 2 position 1, layer 3 position 0. eval_count stays 0 to mark them as defaults.
  s.eval_layer = {1, 2, 3};
  s.eval_position = {2, 1, 0};
  DriverValues& v = f.values;
  v.unit_switch = 1;
  v.temperature_adjustment = 1;
  v.temperature_mode = 1;
  v.route_line = padded("I-80 East", 79);
  StationData& d = f.station;
  d.station_name = padded("A12", 10);
  d.drop_count = 2;
  d.station_thickness = {4.0f, 10.0f, 0.0f, 0.0f};
  d.station_temperature = {60.0f, 80.0f};
  d.station_load = {9000.0f, 12000.0f};
  d.station_deflection[0] = {20.0f, 10.0f, 5.0f};
  d.station_deflection[1] = {26.0f, 13.0f, 0.005f};
  StationReport& r = f.report;
  // One stop code, iteration count and RMS error per drop; drop 2 has 0 iterations.
  r.stop_codes = {14, 2};
  r.iteration_counts = {5, 0};
  r.rms_errors = {1.5f, 1.0f};
  // The mean of the two drops' errors: (1.5 + 1.0) / 2 = 1.25.
  r.average_rms_error = 1.25f;
  r.seed_moduli[0] = {500.0f, 50.0f, 15.0f};
  r.seed_moduli[1] = {450.0f, 40.0f, 12.0f};
  // moduli holds one row per drop, distinct from each drop's seed moduli.
  s.moduli[0] = {450.0f, 40.0f, 12.0f};
  s.moduli[1] = {460.0f, 42.0f, 13.0f};
  s.calculated_deflection[0] = {19.8f, 10.1f, 5.0f};
  s.calculated_deflection[1] = {26.0f, 13.0f, 0.2f};
  // Positive in compression, as the analysis gives them.
  for (int k = 0; k < 2; ++k) {
    s.vertical_stress[k] = {30.5f, 10.25f, 3.0f};
    s.radial_stress[k] = {-120.0f, -2.5f, 0.5f};
    s.bulk_stress[k] = {-209.5f, 5.25f, 4.0f};
    s.deviator_stress[k] = {150.5f, 12.75f, 2.5f};
    s.vertical_strain[k] = {250.0f, 400.0f, 600.0f};
    s.radial_strain[k] = {-180.0f, -150.0f, -210.0f};
  }
  s.adjusted_modulus = {520.5f, 531.24f};
  StationStatistics& t = r.statistics;
  t.mean_moduli = {455.0f, 41.0f, 12.5f};
  t.normalized_moduli = {452.5f, 40.5f, 12.24f};
  t.mean_adjusted = 525.87f;
  t.normalized_adjusted = 523.1f;
  // Only the first entry of each statistics pair is set; the second stays 0.
  t.K1 = {12.34f, 0.0f};
  t.K2 = {0.45f, 0.0f};
  t.r_squared = {98.7f, 0.0f};
  t.material_class = {1, 0};
  return f;
}

// Metric, one layer, one drop without a free layer, no temperature adjustment, one
// user evaluation point.
inline ReportFixture metric_one_layer() {
  ReportFixture f;
  BackcalcState& s = f.state;
  // The same metric factors the general data reader derives for a metric run.
  s.unit_factor = {0.3937f, 0.2248f, 0.03937f, 0.145f};
  s.layer_count = 1;
  s.sensor_count = 2;
  s.plate_radius = 15.0f;
  s.sensor_offset = {0.0f, 30.0f};
  s.layer_poisson = {0.35f};
  // A user point: eval_count 1 and one label at layer 1, distance 30, position 0.
  s.eval_count = 1;
  s.eval_layer = {1};
  s.eval_distance = {30.0f};
  s.eval_position = {0};
  f.values.unit_switch = 0;
  f.values.route_line = std::string(79, ' ');
  StationData& d = f.station;
  d.station_name = padded("B", 10);
  d.drop_count = 1;
  d.station_temperature = {20.0f, 25.0f};
  d.station_load = {40000.0f};
  d.station_deflection[0] = {300.0f, 100.0f};
  StationReport& r = f.report;
  r.stop_codes = {76};
  r.rms_errors = {2.0f};
  // With one drop, the average equals that drop's error.
  r.average_rms_error = 2.0f;
  r.seed_moduli[0] = {200.0f};
  s.moduli[0] = {200.0f};
  s.calculated_deflection[0] = {294.0f, 102.0f};
  s.vertical_stress[0] = {12.0f};
  s.radial_stress[0] = {-1.5f};
  s.bulk_stress[0] = {9.0f};
  s.deviator_stress[0] = {13.5f};
  s.vertical_strain[0] = {55.5f};
  s.radial_strain[0] = {-20.25f};
  return f;
}

// Runs `write` on a unit connected to a fresh file and returns the file's lines.
template <typename Write>
std::vector<std::string> written_lines(Write write) {
  // A fixed unit and a file named by process id; removing the file first keeps content from an
  // earlier run out of the result.
  constexpr int unit = 70;
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("korvadin_report_" + std::to_string(::getpid()) + ".txt");
  std::filesystem::remove(path);
  runtime::open_file_unit(unit, path.string(), runtime::FileStatus::unknown);
  write(unit);
  // Closing before reading puts all written lines on disk.
  runtime::close_unit(unit);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  return lines;
}

inline void expect_lines(const std::vector<std::string>& actual,
                         const std::vector<std::string>& expected) {
  // Runs to the longer list and fills the gap with placeholders, so a difference in line count
  // fails at the first line number it affects.
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const std::string a = i < actual.size() ? actual[i] : "<missing>";
    const std::string e = i < expected.size() ? expected[i] : "<none>";
    EXPECT_EQ(a, e) << "line " << i + 1;
  }
}

}  // namespace backcalc::test
