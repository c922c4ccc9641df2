/*
 * Checks the detail output line by line: each test writes the header and one station through
 * write_detail_header and write_detail_station into a captured unit and compares the written lines
 * with expected text. The fixtures from report_test_fixture supply the state, the driver values,
 * the station and its StationReport, and single tests change a few driver or state values to reach
 * other branches. One test checks stop_code_text on its own, without a fixture.
 */
#include "backcalc/detail_output.h"

#include <gtest/gtest.h>

#include "backcalc/report_test_fixture.h"

namespace backcalc {
namespace {

using test::expect_lines;
using test::written_lines;

// The header must be written before the station, as a run does, so that the line indexes used
// below count from the title line.
std::vector<std::string> detail_of(const test::ReportFixture& f) {
  return written_lines([&](int unit) {
    write_detail_header(unit, f.state, f.values);
    write_detail_station(unit, f.state, f.values, f.station, f.report);
  });
}

std::vector<std::string> evaluation_rows_of_fixture() {
  return {
      "Layer No:\t1\t2\t3",
      "Radial Distance (in):\t   .00\t   .00\t   .00",
      "Position:\tBottom\tMiddle\tTop",
      "Vertical Stress (psi):\t  -30.50\t  -10.25\t   -3.00",
      "Radial Stress (psi):\t  120.00\t    2.50\t    -.50",
      "Bulk Stress (psi):\t  209.50\t   -5.25\t   -4.00",
      "Deviator Stress (psi):\t -150.50\t  -12.75\t   -2.50",
      "Vertical Strain (10^-6):\t -250.00\t -400.00\t -600.00",
      "Radial Strain (10^-6):\t  180.00\t  150.00\t  210.00",
  };
}

TEST(DetailOutput, EnglishThreeLayersTwoDropsWithTemperatureAdjustment) {
  std::vector<std::string> expected = {
      "Backcalculation by Korvadin 5.0 - Detail Output",
      "Route: I-80 East",
      "Plate Radius (in):  5.9\tNo of Layers: 3",
      "No of Sensors:  3\tStiff Layer: No",
      "Offsets (in):     .0   12.0   24.0\tP-Ratio: .350 .400 .450",
      "Station: A12       \tNo of Drops:  2\tAverage RMS Error(%):   1.25",
      "Thickness (in):    4.00   10.00\tPavement Temperature (F):  60.0  80.0",
      "Drop No:  1\tLoad (lbf):   9000.0\tNo of Iterations: 5",
      "Convergence: Close to Optimum (4)\tRMS Error (%):  1.50",
      "Sensor No:\t 1\t 2\t 3",
      "Measured Deflections (mils):\t  20.000\t  10.000\t   5.000",
      "Calculated Deflection (mils):\t  19.800\t  10.100\t   5.000",
      "Difference (%):\t    1.00\t   -1.00\t     .00",
      "Layer No:\t 1\t 2\t 3\t1-(adj)",
      "Seed Moduli (ksi):\t  500.00\t   50.00\t   15.00\tN/A",
      "Calculated Moduli (ksi):\t  450.00\t   40.00\t   12.00\t  520.50",
  };
  // The evaluation rows of drop 1 come right after its moduli and before the next drop's block.
  for (const auto& row : evaluation_rows_of_fixture()) expected.push_back(row);
  for (const char* line : {
           "Drop No:  2\tLoad (lbf):  12000.0\tNo of Iterations: 0",
           "Convergence: RMS Error Tolerance Satisfied\tRMS Error (%):  1.00",
           "Sensor No:\t 1\t 2\t 3",
           "Measured Deflections (mils):\t  26.000\t  13.000\t    .005",
           "Calculated Deflection (mils):\t  26.000\t  13.000\t    .200",
           // A measured deflection of 0.01 or less has no difference.
           "Difference (%):\t     .00\t     .00\t     .00",
           "Layer No:\t 1\t 2\t 3\t1-(adj)",
           "Seed Moduli (ksi):\t  450.00\t   40.00\t   12.00\tN/A",
           "Calculated Moduli (ksi):\t  460.00\t   42.00\t   13.00\t  531.24",
       })
    expected.push_back(line);
  // The evaluation rows of drop 2 close its drop block.
  for (const auto& row : evaluation_rows_of_fixture()) expected.push_back(row);
  // Two drops give a statistics block. Its means are the drops' means, for example (450 + 460) / 2
  // = 455.00 and (520.50 + 531.24) / 2 = 525.87. K1, K2, R-Squared and Soil Type have a value only
  // in layer 2's column.
  for (const char* line : {
           "Layer No:\t 1\t 2\t 3\t1-(adj)",
           "Mean Moduli (ksi):\t  455.00\t   41.00\t   12.50\t  525.87",
           "Normalized Moduli (ksi):\t  452.50\t   40.50\t   12.24\t  523.10",
           "K1 (ksi):\tN/A\t   12.34\tN/A",
           "K2:\tN/A\t     .45\tN/A",
           "R-Squared:\tN/A\t   98.70\tN/A",
           "Soil Type:\tN/A\tCoarse\tN/A",
       })
    expected.push_back(line);
  // expect_lines compares the whole written output with the expected lines.
  expect_lines(detail_of(test::english_three_layers()), expected);
}

// One layer leaves the thickness line without values; one drop has no statistics
// block; a fit without a free layer prints its error code.
TEST(DetailOutput, MetricOneLayerOneDropWithoutAdjustment) {
  // Here 1x-style spacing is checked: (300 - 294) / 300 gives 2.00 and (100 - 102) / 100 gives
  // -2.00, and bulk -12.00 + 2·1.50 = -9.00. Code 76 has no text, so it prints as "Error (76)".
  expect_lines(detail_of(test::metric_one_layer()),
               {
                   "Backcalculation by Korvadin 5.0 - Detail Output",
                   "Route: ",
                   "Plate Radius (cm): 15.0\tNo of Layers: 1",
                   "No of Sensors:  2\tStiff Layer: No",
                   "Offsets (cm):     .0   30.0\tP-Ratio: .350",
                   "Station: B         \tNo of Drops:  1\tAverage RMS Error(%):   2.00",
                   // The line ends after the label: the 1x before the first missing
                   // value has nothing after it.
                   "Thickness (cm):",
                   "\tPavement Temperature (C): N/A",
                   "Drop No:  1\tLoad (N):  40000.0\tNo of Iterations: 0",
                   "Convergence: Error (76)\tRMS Error (%):  2.00",
                   "Sensor No:\t 1\t 2",
                   "Measured Deflections (microns):\t 300.000\t 100.000",
                   "Calculated Deflection (microns):\t 294.000\t 102.000",
                   "Difference (%):\t    2.00\t   -2.00",
                   "Layer No:\t 1",
                   "Seed Moduli (MPa):\t  200.00",
                   "Calculated Moduli (MPa):\t  200.00",
                   "Layer No:\t1",
                   "Radial Distance (cm):\t 30.00",
                   "Position:\tTop",
                   "Vertical Stress (kPa):\t  -12.00",
                   "Radial Stress (kPa):\t    1.50",
                   "Bulk Stress (kPa):\t   -9.00",
                   "Deviator Stress (kPa):\t  -13.50",
                   "Vertical Strain (10^-6):\t  -55.50",
                   "Radial Strain (10^-6):\t   20.25",
               });
}

TEST(DetailOutput, PavementTemperatureVariants) {
  struct Case {
    int unit_switch, adjustment, mode;
    const char* line;
  };
  const std::vector<Case> cases = {
      {1, 1, 2, "Thickness (in):    4.00   10.00\tPavement Temperature (F):  60.0"},
      {0, 1, 2, "Thickness (cm):    4.00   10.00\tPavement Temperature (C):  60.0"},
      {0, 1, 1, "Thickness (cm):    4.00   10.00\tPavement Temperature (C):  60.0  80.0"},
      {1, 0, 1, "Thickness (in):    4.00   10.00\tPavement Temperature (F): N/A"},
      {0, 0, 1, "Thickness (cm):    4.00   10.00\tPavement Temperature (C): N/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto f = test::english_three_layers();
    f.values.unit_switch = c.unit_switch;
    f.values.temperature_adjustment = c.adjustment;
    f.values.temperature_mode = c.mode;
    const auto lines = detail_of(f);
    // Guards the index below, so a short output fails here instead of reading past the end.
    ASSERT_GT(lines.size(), 7u);
    EXPECT_EQ(lines[6], c.line);
  }
}

// Without the temperature adjustment no "1-(adj)" column and no EAdj value appear;
// with it, EAdj of 10000 MPa and more still fits its field.
TEST(DetailOutput, AdjustedModulusColumn) {
  // unit_switch 0 switches the labels to MPa. The values 12345.67 and 10500.25 take all eight
  // characters of their field with no leading blank.
  auto f = test::english_three_layers();
  f.values.unit_switch = 0;
  f.state.adjusted_modulus[0] = 12345.67f;
  f.report.statistics.normalized_adjusted = 10500.25f;
  auto lines = detail_of(f);
  ASSERT_GT(lines.size(), 15u);
  EXPECT_EQ(lines[15], "Calculated Moduli (MPa):\t  450.00\t   40.00\t   12.00\t12345.67");
  // The statistics block ends with seven lines, Layer No down to Soil Type, so size - 5 is the
  // Normalized Moduli line.
  EXPECT_EQ(lines[lines.size() - 5],
            "Normalized Moduli (MPa):\t  452.50\t   40.50\t   12.24\t10500.25");

  // Without the adjustment only the column is dropped and no line is, so the same indexes still
  // find the same lines.
  f.values.temperature_adjustment = 0;
  lines = detail_of(f);
  EXPECT_EQ(lines[13], "Layer No:\t 1\t 2\t 3");
  EXPECT_EQ(lines[14], "Seed Moduli (MPa):\t  500.00\t   50.00\t   15.00");
  EXPECT_EQ(lines[15], "Calculated Moduli (MPa):\t  450.00\t   40.00\t   12.00");
  EXPECT_EQ(lines[lines.size() - 6], "Mean Moduli (MPa):\t  455.00\t   41.00\t   12.50");
}

// Codes 2 to 4 come from Korvadin's own rules. Codes 13 to 21 print the solver's code, the stop
// code minus 10, in parentheses. Codes 75 and 92 give empty text and print as "Error (" code ")".
TEST(DetailOutput, StopCodeTexts) {
  struct Case {
    std::int16_t code;
    std::string_view text;
  };
  for (const Case& c : std::vector<Case>{{2, "RMS Error Tolerance Satisfied"},
                                         {3, "Modulus Tolerance Satisfied"},
                                         {4, "RMS Error and Modulus Tolerance Satisfied"},
                                         {13, "Close to Optimum (3)"},
                                         {16, "Close to Optimum (6)"},
                                         {17, "Singular Convergence (7)"},
                                         {18, "False Convergence (8)"},
                                         {19, "Function Evaluation Limit (9)"},
                                         {20, "Iteration Limit (10)"},
                                         {21, "User Terminated (11)"},
                                         {75, ""},
                                         {92, ""}}) {
    EXPECT_EQ(stop_code_text(c.code), c.text) << c.code;
  }
}

}  // namespace
}  // namespace backcalc
