/*
 * Tests the input readers against small files written to a fresh temporary directory per test.
 * SetUp clears the BackcalcRun and opens the log on test.log. TearDown closes whichever of the
 * general data, deflection data and log units are still connected, then removes the directory.
 * Tests that loop over cases call TearDown and SetUp themselves, so each case starts from empty
 * state and unconnected units. log_text closes the log unit before reading it, so a test can call
 * it only once, after its last read.
 */
#include "backcalc/input_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "backcalc/backcalc_main.h"
#include "backcalc/backcalc_run.h"
#include "runtime/units.h"

namespace backcalc {
namespace {

namespace fs = std::filesystem;
// Non-zero, so messages go to the log file rather than the text window, and the test can read them
// back.
constexpr std::int32_t log_unit = 9;

class InputFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel test processes and successive tests from
    // sharing files.
    dir_ =
        fs::temp_directory_path() / ("korvadin_input_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // Resets the run so that a case in a looping test sees nothing left by the case before.
    run = BackcalcRun{};
    runtime::open_file_unit(log_unit, (dir_ / "test.log").string(), runtime::FileStatus::unknown);
  }
  void TearDown() override {
    // Only connected units are closed: a test may never open the data units, and log_text may
    // already have closed the log.
    for (int unit : {general_data_unit, deflection_data_unit, log_unit})
      if (runtime::is_connected(unit)) runtime::close_unit(unit);
    fs::remove_all(dir_);
  }

  void open(int unit, const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    // The temporary stream flushes and closes at the end of this statement, so the file is
    // complete on disk before the unit opens it as old.
    std::ofstream(path) << content;
    runtime::open_file_unit(unit, path.string(), runtime::FileStatus::old);
  }

  bool read_general(const std::string& content) {
    // The name is set to the one the file is written under, alongside the connected unit the
    // reader uses.
    run.files.general_data = "gendata.dat";
    open(general_data_unit, "gendata.dat", content);
    return read_general_data_file(run, log_unit);
  }

  std::string log_text() {
    // Closing first puts every logged line on disk; TearDown then skips the disconnected log unit.
    runtime::close_unit(log_unit);
    std::ifstream in(dir_ / "test.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  BackcalcRun run{};
};

TEST_F(InputFiles, LayerRecordsInAnyOrderWithFixedAndFreeLayers) {
  // Layer records come as 3, 1, 2: layer 3 is fixed with only a modulus, and layers 1 and 2 are
  // free with a minimum and maximum. The last record gives the iteration limit and the two
  // tolerances.
  ASSERT_TRUE(
      read_general("Three layers, English units\n"
                   "3, 1, 5.9, 4, 0\n"
                   "0 12 24 36\n"
                   "1 1 1 0\n"
                   "3, 1, 0.45, 30\n"
                   "1 0 0.35 500 0.05 0.5\n"
                   "2 0 0.40 40 10 200\n"
                   "50 1.0 0.5\n"));
  const BackcalcState& s = run.state;
  EXPECT_EQ(s.layer_count, 3);
  EXPECT_EQ(s.fixed_flag, (std::array<std::int32_t, 5>{0, 0, 1, 0, 0}));
  EXPECT_EQ(s.layer_poisson, (std::array<float, 5>{0.35f, 0.40f, 0.45f, 0.0f, 0.0f}));
  // Moduli land in layer order whatever the order of the records.
  EXPECT_EQ(s.moduli[0], (std::array<float, 5>{500.0f, 40.0f, 30.0f, 0.0f, 0.0f}));
  // A minimum of 0.1 or less and a maximum of 1.0 or less fall back to wide bounds.
  EXPECT_EQ(s.log_min[0], -1.0f);
  EXPECT_EQ(s.log_max[0], 6.0f);
  // A minimum of 10 gives log 1 and a maximum of 200 gives log10(200), about 2.301.
  EXPECT_EQ(s.log_min[1], 1.0f);
  EXPECT_EQ(s.log_max[1], static_cast<float>(std::log10(200.0)));
  EXPECT_EQ(s.log_min[2], 0.0f);  // fixed layers keep no bounds
  EXPECT_EQ(s.log_max[2], 0.0f);
  // The second field of the second record is 1 here, and 0 in the metric test below; with 1, every
  // factor is 1 and the pressure is 14.696.
  EXPECT_EQ(s.unit_factor, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(s.atmospheric_pressure, 14.696f);
  // Weighting option 0 (last field of the second record) gives weight 1 to each of the 4 sensors
  // and 0 to the rest.
  EXPECT_EQ(s.sensor_weight, (std::array<float, 10>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(run.values.iteration_limit, 50);
  EXPECT_EQ(run.values.rms_tolerance, 1.0f);
  EXPECT_EQ(run.values.modulus_tolerance, 0.5f);
  EXPECT_EQ(run.values.route_line.substr(0, 27), "Three layers, English units");
  // The title is padded with blanks to 79 characters.
  EXPECT_EQ(run.values.route_line.size(), 79u);
  // The file ends after the tolerance record: the default points are labelled.
  EXPECT_EQ(s.eval_count, 0);
  // Three layers and no stiff layer give default labels for layers 1, 2 and 3.
  EXPECT_EQ(s.eval_layer[2], 3);
  EXPECT_EQ(log_text(), "");
}

TEST_F(InputFiles, GivenWeightsMayShareLinesWithTheOffsets) {
  const std::vector<std::string> sensor_records = {
      "0 8 12 18 1 1 0.5 0.25\n",
      "0 8\n12 18\n1 1\n0.5 0.25\n",
      "0 8 12\n18 1 1 0.5 0.25 99\n",
  };
  for (const std::string& sensors : sensor_records) {
    SCOPED_TRACE(sensors);
    TearDown();
    SetUp();
    // One layer, four sensors and weighting option 2: the four weights follow the four offsets in
    // the same record, whatever the line breaks.
    ASSERT_TRUE(read_general("t\n1 1 6.0 4 2\n" + sensors + "1 1 1 0\n1 0 0.4 30 5 300\n20 1 1\n"));
    EXPECT_EQ(run.state.sensor_offset, (std::array<float, 10>{0, 8, 12, 18}));
    EXPECT_EQ(run.state.sensor_weight, (std::array<float, 10>{1, 1, 0.5f, 0.25f}));
    // The layer record is still read correctly after the trailing 99, because a record skips the
    // rest of its last line.
    EXPECT_EQ(run.state.log_max[0], static_cast<float>(std::log10(300.0)));
  }
}

TEST_F(InputFiles, MetricRunDerivesUnitFactorsAndPressure) {
  ASSERT_TRUE(
      read_general("t\n2 0 15 3 1\n0 30 60\n0 1 1 1\n1 0 0.35 3000 500 15000\n"
                   "2 1 0.45 1000\n30 1 1\n"));
  EXPECT_EQ(run.state.unit_factor, (std::array<float, 4>{0.3937f, 0.2248f, 0.03937f, 0.145f}));
  // The pressure is 14.696 divided by the float factor 0.145 widened to double, then rounded to
  // float.
  EXPECT_EQ(run.state.atmospheric_pressure, static_cast<float>(14.696f / double{0.145f}));
  // Weighting option 1 leaves the weights to the station loop.
  EXPECT_EQ(run.state.sensor_weight[0], 0.0f);
  // Two layers, the last stiff: one default point, at the bottom of layer 1.
  EXPECT_EQ(run.state.eval_layer[0], 1);
  EXPECT_EQ(run.state.eval_position[0], 2);
  EXPECT_EQ(run.state.eval_layer[1], 0);
}

TEST_F(InputFiles, EvaluationPointRecords) {
  // Two fixed layers: each evaluation point record after the tolerance record holds a distance, a
  // layer and a position code.
  const std::string head = "t\n2 1 6 2 0\n0 12\n1 1 1 0\n1 1 0.35 400\n2 1 0.45 20\n30 1 1\n";
  struct Case {
    std::string points;
    int count;
  };
  std::string twelve;
  // Twelve points alternating between layers 1 and 2; only the first 10 are kept.
  for (int k = 1; k <= 12; ++k) twelve += std::to_string(k) + ".0 " + (k % 2 ? "1" : "2") + " 1\n";
  const std::vector<Case> cases = {
      {"0 1 2\n12 2 0\n", 2},
      {twelve, 10},
      {"0 1 2\n12 2 0\n24 2\n", 2},  // a record cut by the end of the file is dropped
      {"0 1 2\n\n\n", 1},            // blank lines at the end end the records
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    TearDown();
    SetUp();
    ASSERT_TRUE(read_general(head + c.points));
    EXPECT_EQ(run.state.eval_count, c.count);
  }
  // After the loop, the last case's single point "0 1 2" is left, so its position code is 2.
  EXPECT_EQ(run.state.eval_position[0], 2);
}

// Layer 1 gets position 2, middle layers get 1 and the last non-stiff layer gets 0. A stiff layer
// takes one layer off the list, so four layers with a stiff one give three labels.
TEST_F(InputFiles, DefaultEvaluationLabelsPerLayerCount) {
  struct Case {
    int layer_count;
    int stiff_layer;
    std::vector<std::pair<int, int>> labels;  // layer, position code
  };
  const std::vector<Case> cases = {
      {1, 0, {{1, 2}}},
      {2, 0, {{1, 2}, {2, 0}}},
      {4, 1, {{1, 2}, {2, 1}, {3, 0}}},
      {5, 0, {{1, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer_count);
    // No SetUp between cases here, so the state is cleared by hand.
    run.state = BackcalcState{};
    run.state.layer_count = c.layer_count;
    run.state.stiff_layer = c.stiff_layer;
    fill_default_evaluation_labels(run.state);
    for (std::size_t j = 0; j < c.labels.size(); ++j) {
      EXPECT_EQ(run.state.eval_layer[j], c.labels[j].first);
      EXPECT_EQ(run.state.eval_position[j], c.labels[j].second);
      EXPECT_EQ(run.state.eval_distance[j], 0.0f);
    }
    // The entry after the last label stays 0, and eval_count stays 0 to mark the labels as
    // defaults.
    EXPECT_EQ(run.state.eval_layer[c.labels.size()], 0);
    EXPECT_EQ(run.state.eval_count, 0);
  }
}

// A name is cut to 10 characters and padded with blanks. Leading blanks and tabs are skipped, and
// commas, blanks or tabs between name and values are all skipped. A line starting with a comma
// gives an all-blank name.
TEST(StationLine, NamesAndValues) {
  struct Case {
    std::string line;
    StationLine result;
    std::string name;
    std::string values;
  };
  const std::vector<Case> cases = {
      {"A12,3 25.4 30.5 0 0 70 80", StationLine::station, "A12       ", "3 25.4 30.5 0 0 70 80"},
      {" \t STA1\t2 1 2 3 4 5 6", StationLine::station, "STA1      ", "2 1 2 3 4 5 6"},
      {"ABCDEFGHIJKL 2 1 2 3 4 5 6", StationLine::station, "ABCDEFGHIJ", "2 1 2 3 4 5 6"},
      {"S9 , ,\t 2 1 2 3 4 5 6", StationLine::station, "S9        ", "2 1 2 3 4 5 6"},
      {",3 1 2 3 4 5 6", StationLine::station, "          ", "3 1 2 3 4 5 6"},
      {"", StationLine::blank, "", ""},
      {" \t \r", StationLine::blank, "", ""},
      {std::string(120, ' '), StationLine::blank, "", ""},
      {std::string(81, ' ') + "STA1 1 2 3 4 5 6 7", StationLine::past_column_80, "", ""},
      {"STA5  \r", StationLine::no_values, "STA5      ", ""},
      {std::string(80, 'X') + " 3 1 2 3 4 5 6", StationLine::no_separator, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string name;
    std::string_view values;
    std::string padded = c.line;
    // Every case is padded with blanks to at least 80 characters before splitting.
    padded.resize(std::max<std::size_t>(padded.size(), 80), ' ');
    EXPECT_EQ(split_station_line(padded, name, values), c.result);
    if (c.result != StationLine::station) continue;
    EXPECT_EQ(name, c.name);
    // Only a prefix is compared, since the padding blanks follow the values.
    EXPECT_EQ(values.substr(0, c.values.size()), c.values);
  }
}

TEST_F(InputFiles, StationsAndDropRecordsAreRead) {
  run.state.layer_count = 3;
  run.state.sensor_count = 4;
  run.state.sensor_weight.fill(1.0f);  // as weighting option 0 sets them
  run.files.deflection_data = "deflect.dat";
  // The station line "A12,3 25.4 30.5 0 0 70 80" gives name A12, 3 drops, four thicknesses and two
  // temperatures. Each drop record is a load and then sensor_count deflections.
  open(deflection_data_unit, "deflect.dat",
       "A12,3 25.4 30.5 0 0 70 80\n"
       "9000 20.1 15.2 10.3 5.4\n"
       "12000 27.0\n20.5 13.9 7.2\n"  // a drop record may continue over lines
       "15000, 33.3, 25.6, 17.1, 9.0, 99\n"
       "\tB7 1 10 20 0 0 65 72\n"
       "9100 19 14 9 5\n"
       "\n  \n");
  ASSERT_EQ(read_station(run, log_unit), StationRead::station);
  const StationData& d = run.station;
  EXPECT_EQ(d.station_name, "A12       ");
  EXPECT_EQ(d.drop_count, 3);
  EXPECT_EQ(d.station_thickness, (std::array<float, 4>{25.4f, 30.5f, 0.0f, 0.0f}));
  EXPECT_EQ(d.station_temperature, (std::array<float, 2>{70.0f, 80.0f}));
  EXPECT_EQ(d.station_load[1], 12000.0f);
  EXPECT_EQ(d.station_deflection[1], (std::array<float, 10>{27.0f, 20.5f, 13.9f, 7.2f}));
  // Commas separate values as blanks do, and the fifth value 99 is left on its line.
  EXPECT_EQ(d.station_deflection[2][3], 9.0f);
  ASSERT_EQ(read_station(run, log_unit), StationRead::station);
  EXPECT_EQ(d.station_name, "B7        ");
  EXPECT_EQ(d.drop_count, 1);
  // The integer 5 reads as 5.0.
  EXPECT_EQ(d.station_deflection[0][3], 5.0f);
  // Blank lines at the end of the file end the data like the end itself.
  EXPECT_EQ(read_station(run, log_unit), StationRead::end);
}

}  // namespace
}  // namespace backcalc
