/*
 * Compares the whole summary text for two fixtures: English units with three layers, two drops and
 * temperature adjustment, and metric units with one layer, one drop and no adjustment. summary_of
 * writes the header and then the station to one unit, the order the writer needs, and returns the
 * lines written. The run description lines come from write_run_description and sit between the
 * title and the column names.
 */
#include "backcalc/summary_output.h"

#include <gtest/gtest.h>

#include "backcalc/report_test_fixture.h"

namespace backcalc {
namespace {

using test::expect_lines;
using test::written_lines;

std::vector<std::string> summary_of(const test::ReportFixture& f) {
  // Every line written to the unit inside the lambda is collected, so header and station come back
  // as one list.
  return written_lines([&](int unit) {
    write_summary_header(unit, f.state, f.values);
    write_summary_station(unit, f.state, f.values, f.station, f.report);
  });
}

TEST(SummaryOutput, EnglishThreeLayersTwoDropsWithTemperatureAdjustment) {
  // The station name is padded to ten characters by a10, loads take eight characters (f8.1) and
  // moduli seven (f7.1). Three layers give only two thicknesses, so "-" stands under E(3) and
  // under RMS Error.
  expect_lines(summary_of(test::english_three_layers()),
               {
                   "Backcalculation by Korvadin 5.0 - Summary Output",
                   "Route: I-80 East",
                   "Plate Radius (in):  5.9\tNo of Layers: 3",
                   "No of Sensors:  3\tStiff Layer: No",
                   "Offsets (in):     .0   12.0   24.0\tP-Ratio: .350 .400 .450",
                   "Station\tLoad (lbf)\tEAdj(ksi)\tE(1)(ksi)\tE(2)(ksi)\tE(3)(ksi)\tRMS Error",
                   "A12       \tThickness (in)\t-\t   4.00\t  10.00\t-\t-",
                   "A12       \t  9000.0\t  520.5\t  450.0\t   40.0\t   12.0\t 1.50",
                   "A12       \t 12000.0\t  531.2\t  460.0\t   42.0\t   13.0\t 1.00",
                   "A12       \tNorm.\t  523.1\t  452.5\t   40.5\t   12.2\t 1.25",
               });
}

// One layer: the thickness row has no value and its two "-" go on a line of their
// own; one drop gives no "Norm." row; no adjustment, no EAdj column.
TEST(SummaryOutput, MetricOneLayerOneDropWithoutAdjustment) {
  expect_lines(summary_of(test::metric_one_layer()),
               {
                   "Backcalculation by Korvadin 5.0 - Summary Output",
                   "Route: ",
                   "Plate Radius (cm): 15.0\tNo of Layers: 1",
                   "No of Sensors:  2\tStiff Layer: No",
                   "Offsets (cm):     .0   30.0\tP-Ratio: .350",
                   "Station\tLoad (N)\tE(1)(MPa)\tRMS Error",
                   "B         \tThickness (cm)",
                   "\t-\t-",
                   "B         \t 40000.0\t  200.0\t 2.00",
               });
}

}  // namespace
}  // namespace backcalc
