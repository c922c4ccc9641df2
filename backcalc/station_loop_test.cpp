// End-to-end runs of the real korvadin: the station and drop loop as its reports and
// its log show it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "backcalc/backcalc_state.h"
#include "backcalc/basin_test_fixture.h"
#include "backcalc/compute_responses.h"
#include "runtime/program_test_support.h"

namespace backcalc {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path() / "examples" / "korvadin";

std::vector<std::string> lines_of(const fs::path& path) {
  return runtime::testing::lines_of(runtime::testing::read_file(path));
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
  return out;
}

// The numbers after the label of a TAB-separated report line.
std::vector<double> values(const std::string& line) {
  std::vector<double> out;
  const auto f = fields(line);
  for (std::size_t i = 1; i < f.size(); ++i) out.push_back(std::atof(f[i].c_str()));
  return out;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

class KorvadinRun : public testing::Test {
 protected:
  void copy_example() { folder_.copy_from(examples); }
  void write(const std::string& name, const std::string& text) { folder_.write(name, text); }
  int run(const std::string& command_file) {
    return folder_.run(KORVADIN_EXE, command_file).exit_code;
  }
  std::vector<std::string> file(const std::string& name) { return folder_.lines(name); }

  runtime::testing::RunFolder folder_{"korvadin_loop"};
  const fs::path& dir_ = folder_.dir();
};

// Where each station's drop blocks start in the detail output.
std::map<std::string, std::vector<std::size_t>> drop_lines(const std::vector<std::string>& detail) {
  std::map<std::string, std::vector<std::size_t>> drops;
  std::string station;
  for (std::size_t i = 0; i < detail.size(); ++i) {
    if (starts_with(detail[i], "Station: ")) station = detail[i].substr(9, 10);
    if (starts_with(detail[i], "Drop No:")) drops[station].push_back(i);
  }
  return drops;
}

TEST_F(KorvadinRun, ExampleDetailAndSummaryReports) {
  copy_example();
  ASSERT_EQ(run("batch.cmd"), 0);
  const auto detail = file("detail.out");
  const auto summary = file("summary.out");
  ASSERT_GT(detail.size(), 20u);

  const std::vector<std::string> header = {
      "Route: Route 12 northbound, outer wheel path, km 4+000 to 4+400",
      "Plate Radius (cm): 15.0\tNo of Layers: 4",
      "No of Sensors:  8\tStiff Layer: No",
      "Offsets (cm):     .0   20.0   30.0   45.0   60.0   90.0  120.0  150.0\tP-Ratio: .350 .350 "
      ".400 .450",
  };
  EXPECT_EQ(detail[0], "Backcalculation by Korvadin 5.0 - Detail Output");
  EXPECT_EQ(summary[0], "Backcalculation by Korvadin 5.0 - Summary Output");
  for (std::size_t i = 0; i < header.size(); ++i) {
    EXPECT_EQ(detail[i + 1], header[i]);
    EXPECT_EQ(summary[i + 1], header[i]);
  }
  EXPECT_TRUE(
      starts_with(detail[5], "Station: KM4+000   \tNo of Drops:  3\tAverage RMS Error(%): "));
  EXPECT_EQ(detail[6],
            "Thickness (cm):   12.50   25.00   30.00\tPavement Temperature (C):  24.0  19.5");
  EXPECT_TRUE(starts_with(detail[7], "Drop No:  1\tLoad (N):  30100.0\tNo of Iterations: "));
  EXPECT_EQ(detail[9], "Sensor No:\t 1\t 2\t 3\t 4\t 5\t 6\t 7\t 8");
  EXPECT_EQ(detail[10],
            "Measured Deflections (microns):\t 324.000\t 265.000\t 229.000\t 187.000\t 156.000\t "
            "115.000\t  89.000\t  71.000");
  EXPECT_EQ(detail[13], "Layer No:\t 1\t 2\t 3\t 4\t1-(adj)");
  EXPECT_EQ(detail[14], "Seed Moduli (MPa):\t 3000.00\t  250.00\t  140.00\t   80.00\tN/A");
  EXPECT_EQ(detail[16], "Layer No:\t1\t2\t4\t4");
  EXPECT_EQ(detail[17], "Radial Distance (cm):\t   .00\t   .00\t   .00\t 30.00");
  EXPECT_EQ(detail[18], "Position:\tBottom\tMiddle\tTop\tTop");

  // EAdj over the fitted top modulus: the temperature factor of the station, with the
  // pavement temperature at half the asphalt thickness in inches and Tref 70 F.
  const std::map<std::string, double> factor = {
      {"KM4+000   ", 1.286047}, {"KM4+200   ", 1.591804}, {"KM4+400   ", 1.649890}};
  const auto drops = drop_lines(detail);
  ASSERT_EQ(drops.size(), 3u);
  std::vector<double> previous_moduli;
  std::vector<double> first_drop_moduli;
  std::size_t summary_row = 6;
  for (const auto& [station, starts] : drops) {
    SCOPED_TRACE(station);
    EXPECT_TRUE(starts_with(summary[summary_row++], station + "\tThickness (cm)\t-\t"));
    double rms_sum = 0.0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      SCOPED_TRACE(k + 1);
      const std::size_t at = starts[k];
      const auto measured = values(detail[at + 3]);
      const auto calculated = values(detail[at + 4]);
      const auto difference = values(detail[at + 5]);
      double sum = 0.0;
      for (std::size_t j = 0; j < measured.size(); ++j) {
        const double relative = (measured[j] - calculated[j]) / measured[j];
        // From deflections printed to three decimals and a difference to two.
        EXPECT_NEAR(difference[j], 100.0 * relative, 0.006 + 1e-4 * std::fabs(difference[j]));
        sum += relative * relative;
      }
      const double rms = std::atof(fields(detail[at + 1])[1].substr(15).c_str());
      EXPECT_NEAR(rms, 100.0 * std::sqrt(sum / 8), 0.006);
      rms_sum += rms;
      EXPECT_TRUE(starts_with(detail[at + 1], "Convergence: RMS Error Tolerance Satisfied\t"));

      auto seeds = values(detail[at + 7]);
      const auto moduli = values(detail[at + 8]);
      ASSERT_EQ(moduli.size(), 5u);
      EXPECT_EQ(moduli[2], 140.0);  // the fixed layer
      EXPECT_NEAR(moduli[4] / moduli[0], factor.at(station),
                  2e-5 * factor.at(station) + 0.005 / moduli[0]);
      // Each drop starts where the drop before it ended; a station's first drop where
      // the previous station's first drop ended.
      const auto& start = k == 0 ? first_drop_moduli : previous_moduli;
      if (!start.empty()) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(seeds[i], start[i], 0.0051);
      }
      previous_moduli = moduli;
      if (k == 0) first_drop_moduli = moduli;

      // The summary row carries the same drop to one decimal.
      const auto row = fields(summary[summary_row++]);
      ASSERT_EQ(row.size(), 8u);
      EXPECT_EQ(row[0], station);
      EXPECT_NEAR(std::atof(row[2].c_str()), moduli[4], 0.051);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::atof(row[3 + i].c_str()), moduli[i], 0.051);
      EXPECT_NEAR(std::atof(row[7].c_str()), rms, 1e-9);
    }
    const auto norm = fields(summary[summary_row++]);
    EXPECT_EQ(norm[0] + "\t" + norm[1], station + "\tNorm.");
    EXPECT_NEAR(std::atof(norm[7].c_str()), rms_sum / starts.size(), 0.0051);
  }
  EXPECT_EQ(summary_row, summary.size());
  // KM4+400's loads of 40200 N and 50400 N do not bracket the standard 40000 N.
  EXPECT_TRUE(starts_with(summary.back(),
                          "KM4+400   \tNorm.\t     .0\t     .0\t     .0\t     .0\t     .0\t"));
  EXPECT_EQ(detail[detail.size() - 7], "Layer No:\t 1\t 2\t 3\t 4\t1-(adj)");
  EXPECT_EQ(detail[detail.size() - 5],
            "Normalized Moduli (MPa):\t     .00\t     .00\t     .00\t     .00\t     .00");
  EXPECT_EQ(detail[detail.size() - 4].substr(0, 14), "K1 (MPa):\tN/A\t");
  // The fixed layer never gets a regression.
  EXPECT_EQ(fields(detail[detail.size() - 1])[3], "N/A");

  const auto log = file("korvadin.log");
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(starts_with(log[0], "  Starting Drop No  1 of  3 drops at Station KM4+000    at "));
  EXPECT_EQ(log[1], "      Seed Moduli:         3000.      250.      140.       80.");
}

// Temperature mode 2 in a metric run takes the first temperature, in deg F: 24.0 C
// and 26.5 C of the example's stations give 75.2 F and 79.7 F.
TEST_F(KorvadinRun, FirstTemperatureAsPavementTemperature) {
  copy_example();
  auto general = lines_of(dir_ / "gendata.dat");
  ASSERT_EQ(general[3], "1, 1, 1, 0");
  general[3] = "1, 2, 1, 0";
  std::string text;
  for (const auto& line : general) text += line + "\n";
  write("gendata.dat", text);
  ASSERT_EQ(run("batch.cmd"), 0);
  const auto detail = file("detail.out");
  EXPECT_EQ(detail[6], "Thickness (cm):   12.50   25.00   30.00\tPavement Temperature (C):  24.0");
  const auto factor = [](double tp) { return std::pow(10.0, 0.000147362 * (tp * tp - 4900.0)); };
  const std::map<std::string, double> expected = {{"KM4+000   ", factor(1.8 * 24.0 + 32)},
                                                  {"KM4+200   ", factor(1.8 * 26.5 + 32)}};
  for (const auto& [station, starts] : drop_lines(detail)) {
    if (!expected.count(station)) continue;
    const auto moduli = values(detail[starts[0] + 8]);
    EXPECT_NEAR(moduli[4] / moduli[0], expected.at(station),
                1e-5 * expected.at(station) + 0.005 / moduli[0])
        << station;
  }
}

// A basin computed for known moduli comes back from automatic seeds, with weights
// by deflection ratio, in an English run; the drop at the standard 9000 lbf gives
// the normalised moduli.
TEST_F(KorvadinRun, RecoversKnownModuliFromAComputedBasin) {
  BackcalcState state;
  BackcalcState& s = test::reset_to_english_three_layers(state);
  const std::array<float, 3> moduli{450.0f, 35.0f, 10.0f};
  const std::array<float, 2> loads{9000.0f, 12000.0f};
  std::string deflections;
  for (int k = 1; k <= 2; ++k) {
    s.drop_load[k - 1] = loads[k - 1];
    for (int i = 0; i < 3; ++i) s.moduli[k - 1][i] = moduli[i];
    compute_responses(s, k, sensor_points);
    char line[200];
    int used = std::snprintf(line, sizeof line, "%.0f", loads[k - 1]);
    for (int j = 0; j < 7; ++j)
      used += std::snprintf(line + used, sizeof line - used, " %.5f",
                            s.calculated_deflection[k - 1][j]);
    deflections += std::string(line) + "\n";
  }
  write("standard.dat", "1 70.0\n");
  write("gendata.dat",
        "Known moduli\n3, 1, 5.9, 7, 1\n0 8 12 18 24 36 60\n1, 2, 0, 0\n"
        "1 0 0.35 300 50 5000\n2 0 0.40 60 5 500\n3 0 0.45 20 1 100\n100 0.0 0.0\n");
  write("deflect.dat", "Known route\nSTA1 2 5.0 12.0 0 0 20 0\n" + deflections);
  write("run.cmd", "9\nstandard.dat\ngendata.dat\ndeflect.dat\ndetail.out\nsummary.out\nrun.log\n");
  ASSERT_EQ(run("run.cmd"), 0);

  const auto summary = file("summary.out");
  ASSERT_EQ(summary.size(), 10u);
  EXPECT_EQ(summary[5],
            "Station\tLoad (lbf)\tEAdj(ksi)\tE(1)(ksi)\tE(2)(ksi)\tE(3)(ksi)\tRMS Error");
  EXPECT_EQ(summary[6], "STA1      \tThickness (in)\t-\t   5.00\t  12.00\t-\t-");
  // Temperature mode 2 in an English run: 20 F as the pavement temperature.
  const double factor = std::pow(10.0, 0.000147362 * (20.0 * 20.0 - 70.0 * 70.0));
  for (std::size_t row = 7; row <= 9; ++row) {
    SCOPED_TRACE(summary[row]);
    const auto f = fields(summary[row]);
    ASSERT_EQ(f.size(), 7u);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(std::atof(f[3 + i].c_str()), moduli[i], 0.01 * moduli[i]);
    EXPECT_NEAR(std::atof(f[2].c_str()), std::atof(f[3].c_str()) * factor, 0.1);
    EXPECT_LT(std::atof(f[6].c_str()), 0.5);
  }
  EXPECT_EQ(fields(summary[9])[1], "Norm.");
  for (int i = 2; i < 6; ++i) EXPECT_EQ(fields(summary[9])[i], fields(summary[7])[i]);
  const auto detail = file("detail.out");
  EXPECT_EQ(detail[6], "Thickness (in):    5.00   12.00\tPavement Temperature (F):  20.0");
}

// The report's RMS error counts the sensors that measured at least 0.1 (here the
// one that measured exactly 0.1, not the one that measured 0.05) and divides by all
// seven. Both far sensors have weight 0, so the fit itself is made on the others.
TEST_F(KorvadinRun, ReportRmsErrorLeavesOutDeflectionsBelowOneTenth) {
  BackcalcState state;
  BackcalcState& s = test::reset_to_english_three_layers(state);
  s.sensor_offset = {0.0f, 8.0f, 12.0f, 18.0f, 24.0f, 200.0f, 300.0f};
  s.drop_load[0] = 1000.0f;
  s.moduli[0] = {450.0f, 35.0f, 10.0f};
  compute_responses(s, 1, sensor_points);
  std::string drop = "1000";
  for (int j = 0; j < 5; ++j) {
    char value[32];
    std::snprintf(value, sizeof value, " %.5f", s.calculated_deflection[0][j]);
    drop += value;
  }
  drop += " 0.1 0.05\n";
  write("standard.dat", "1 70.0\n");
  write("gendata.dat",
        "Small far deflections\n3, 1, 5.9, 7, 2\n0 8 12 18 24 200 300\n1 1 1 1 1 0 0\n"
        "0, 1, 1, 0\n1 0 0.35 300 50 5000\n2 0 0.40 60 5 500\n3 0 0.45 20 1 100\n"
        "100 0.0 0.0\n");
  write("deflect.dat", "Far route\nSTA1 1 5.0 12.0 0 0 70 75\n" + drop);
  write("run.cmd", "9\nstandard.dat\ngendata.dat\ndeflect.dat\ndetail.out\nsummary.out\nrun.log\n");
  ASSERT_EQ(run("run.cmd"), 0);

  const auto detail = file("detail.out");
  const std::size_t at = drop_lines(detail).at("STA1      ").at(0);
  const auto measured = values(detail[at + 3]);
  const auto calculated = values(detail[at + 4]);
  ASSERT_EQ(measured.size(), 7u);
  EXPECT_EQ(measured[5], 0.1);
  EXPECT_EQ(measured[6], 0.05);
  double sum = 0.0;
  for (std::size_t j = 0; j < 6; ++j) {
    const double relative = (measured[j] - calculated[j]) / measured[j];
    sum += relative * relative;
  }
  const double expected = 100.0 * std::sqrt(sum / 7);
  // Sensor 6 alone makes the error: its calculated deflection is well above 0.1.
  ASSERT_GT(expected, 5.0);
  const double rms = std::atof(fields(detail[at + 1])[1].substr(15).c_str());
  // Deflections printed to three decimals: 0.0005 at sensor 6 moves the error by 0.19.
  EXPECT_NEAR(rms, expected, 0.25);
}

// Inputs the fit cannot use end the run with a message naming the file and the
// station, and exit code 1; the stations before keep their report lines.
TEST_F(KorvadinRun, UnusableStationIsAnInputError) {
  struct Case {
    const char* what;
    std::string weighting_option;
    std::string seed_option;
    std::string bad_drop;
    std::string message_end;
  };
  const std::vector<Case> cases = {
      {"weights by deflection ratio need a deflection at sensor 1", "1", "1", "9000 0 10.0 6.0 3.0",
       "Weighting Option 1 needs a deflection at sensor 1, drop 1 has 0"},
      {"automatic seeds from a basin without a deepest-layer modulus", "0", "0",
       "100 20.0 12.0 7.0 5.0",
       "the basin of drop 1 gives no positive modulus of the deepest layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("standard.dat", "1 70.0\n");
    write("gendata.dat",
          "Errors\n3, 1, 5.9, 4, " + c.weighting_option + "\n0 12 24 36\n0, 1, " + c.seed_option +
              ", 0" + "\n1 0 0.35 400 50 3000\n2 0 0.40 30 5 300\n3 0 0.45 15 1 100\n30 1.0 0.5\n");
    write("deflect.dat",
          "Route\nGOOD 1 4.0 10.0 0 0 70 75\n9000 20.1 12.3 7.1 4.6\nBAD 1 4.0 10.0 0 0 70 75\n" +
              c.bad_drop + "\n");
    write("run.cmd",
          "9\nstandard.dat\ngendata.dat\ndeflect.dat\ndetail.out\nsummary.out\nrun.log\n");
    EXPECT_EQ(run("run.cmd"), 1);
    const auto log = file("run.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(),
              " Error in Deflection Data File deflect.dat, station 2 (BAD): " + c.message_end);
    const auto summary = file("summary.out");
    ASSERT_FALSE(summary.empty());
    EXPECT_TRUE(starts_with(summary.back(), "GOOD      \t  9000.0\t"));
  }
}

}  // namespace
}  // namespace backcalc
