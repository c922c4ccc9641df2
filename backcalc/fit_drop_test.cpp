#include "backcalc/fit_drop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backcalc/backcalc_state.h"
#include "backcalc/basin_test_fixture.h"
#include "backcalc/compute_responses.h"
#include "runtime/units.h"

namespace backcalc {
namespace {

constexpr int log_unit = 71;
constexpr int drop = 2;
constexpr std::array<float, 3> true_moduli{400.0f, 40.0f, 12.0f};  // ksi

// An English three-layer station whose measured basin of drop 2 is the analysis'
// basin for `true_moduli`; progress lines go to a log file.
class FitDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BackcalcState& s = test::reset_to_english_three_layers(state);
    s.drop_load[drop - 1] = 9000.0f;
    s.sensor_weight.fill(1.0f);
    const std::array<float, 3> low{50.0f, 5.0f, 1.0f}, high{5000.0f, 500.0f, 100.0f};
    for (int i = 0; i < 3; ++i) {
      s.log_min[i] = static_cast<float>(std::log10(double{low[i]}));
      s.log_max[i] = static_cast<float>(std::log10(double{high[i]}));
    }
    set_measured_basin(true_moduli);
    log_path = std::filesystem::temp_directory_path() /
               ("korvadin_fit_" + std::to_string(::getpid()) + ".log");
    runtime::open_file_unit(log_unit, log_path.string(), runtime::FileStatus::unknown);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  }
  void TearDown() override {
    fedisableexcept(FE_ALL_EXCEPT);
    if (runtime::is_connected(log_unit)) runtime::close_unit(log_unit);
    std::filesystem::remove(log_path);
  }

  void set_measured_basin(const std::array<float, 3>& moduli) {
    BackcalcState& s = state;
    for (int i = 0; i < 3; ++i) s.moduli[drop - 1][i] = moduli[i];
    compute_responses(s, drop, sensor_points);
    s.measured_deflection[drop - 1] = s.calculated_deflection[drop - 1];
  }

  std::vector<std::string> log_lines() {
    runtime::close_unit(log_unit);
    std::ifstream in(log_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The fixture's run record; a test's fit works on it.
  BackcalcState state{};
  std::filesystem::path log_path;
};

std::string test_padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// Plays the solver's part in one call of the residual routine.
struct Evaluation {
  bool new_point;
  std::int32_t iteration;
  std::array<float, 3> moduli;
};

std::array<float, 3> logs_of(const std::array<float, 3>& moduli) {
  std::array<float, 3> x{};
  for (int i = 0; i < 3; ++i) x[i] = static_cast<float>(std::log10(double{moduli[i]}));
  return x;
}

std::int32_t run_script(BackcalcState& state, const std::vector<Evaluation>& script,
                        float rms_tolerance, float modulus_tolerance, std::array<float, 10>& r) {
  std::array<std::int32_t, 5> ui{0, 0, 0, log_unit, drop};
  std::array<float, 2> ur{rms_tolerance, modulus_tolerance};
  const std::int32_t n = state.sensor_count, p = 3;
  DropFit fit{state};
  for (const Evaluation& e : script) {
    if (e.new_point) ui[0] = 1, ui[1] = e.iteration;
    std::array<float, 3> x = logs_of(e.moduli);
    std::int32_t nf = 1;
    basin_residuals(fit, n, p, x, nf, r, ui, ur, null_user_routine);
    EXPECT_EQ(ui[0], 0);
    EXPECT_EQ(nf, 1);
  }
  return ui[2];
}

TEST_F(FitDropTest, OwnStoppingRulesAtNewPointEvaluations) {
  const std::array<float, 3> off{480.0f, 40.0f, 12.0f};
  const std::array<float, 3> other{420.0f, 38.0f, 12.5f};
  struct Case {
    const char* what;
    std::vector<Evaluation> script;
    float rms_tolerance, modulus_tolerance;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"RMS met at the start", {{true, 0, true_moduli}}, 1.0f, 0.5f, 2},
      {"both rules at iteration 1",
       {{true, 0, true_moduli}, {true, 1, true_moduli}},
       1.0f,
       0.5f,
       4},
      {"modulus rule only", {{true, 0, off}, {true, 1, off}}, 1.0f, 0.5f, 3},
      {"RMS met, moduli still moving", {{true, 0, other}, {true, 1, true_moduli}}, 1.0f, 0.5f, 2},
      {"neither rule", {{true, 0, off}, {true, 1, other}}, 1.0f, 0.5f, 0},
      // Finite-difference evaluations neither test nor refresh the previous moduli.
      {"difference columns in between",
       {{true, 0, off}, {false, 0, other}, {false, 0, true_moduli}, {true, 1, off}},
       0.0f,
       0.0f,
       3},
      {"RMS tolerance 0 needs an exact basin", {{true, 0, other}}, 0.0f, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<float, 10> r{};
    EXPECT_EQ(run_script(state, c.script, c.rms_tolerance, c.modulus_tolerance, r), c.expected);
  }
}

// Residuals are weighted relative errors; the RMS error of the progress line is
// the unweighted one over all sensors, and deflections below 0.01 take no part.
TEST_F(FitDropTest, ResidualsAndProgressLines) {
  BackcalcState& s = state;
  const std::array<float, 3> off{480.0f, 40.0f, 12.0f};
  for (int j = 0; j < 7; ++j) s.measured_deflection[drop - 1][j] *= 1.1f;
  s.measured_deflection[drop - 1][6] = 0.005f;
  s.sensor_weight[1] = 2.0f;
  std::array<float, 10> r{};
  run_script(state, {{true, 0, off}, {true, 1, off}}, 0.0f, 0.0f, r);

  double sum = 0.0;
  for (int j = 0; j < 7; ++j) {
    const double m = s.measured_deflection[drop - 1][j];
    const double relative = m >= 0.01 ? (m - s.calculated_deflection[drop - 1][j]) / m : 0.0;
    EXPECT_NEAR(r[j], relative * s.sensor_weight[j], 1e-6) << "sensor " << j + 1;
    sum += relative * relative;
  }
  EXPECT_EQ(r[6], 0.0f);
  const double rms = 100.0 * std::sqrt(sum / 7);
  char rms_text[16];
  std::snprintf(rms_text, sizeof rms_text, "%7.2f", rms);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      std::string("      Percent RMS Relative Error at the Start of Backanalysis =") + rms_text);
  EXPECT_EQ(lines[1], "      Current Moduli:       480.       40.       12.");
  EXPECT_EQ(
      lines[2],
      std::string("      Percent RMS Relative Error at the End of Iteration   1   =") + rms_text);
}

TEST_F(FitDropTest, RealSolverRecoversTheModuli) {
  BackcalcState& s = state;
  s.moduli[drop - 1] = {700.0f, 20.0f, 20.0f};
  std::int32_t stop_code = 0, iterations = 0;
  fit_drop(s, "A1        ", drop, 100, 0.0f, 0.0f, log_unit, stop_code, iterations);
  EXPECT_GE(stop_code, 13);
  EXPECT_LE(stop_code, 16);
  EXPECT_GT(iterations, 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(s.moduli[drop - 1][i], true_moduli[i], 0.01 * true_moduli[i]) << "layer " << i + 1;
  // The final basin and the critical-point responses belong to the fitted moduli.
  for (int j = 0; j < 7; ++j) {
    EXPECT_NEAR(s.calculated_deflection[drop - 1][j], s.measured_deflection[drop - 1][j],
                0.002 * s.measured_deflection[drop - 1][j]);
  }
  EXPECT_GT(s.vertical_stress[drop - 1][0], 0.0f);
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "      Seed Moduli:          700.       20.       20.");
  EXPECT_EQ(lines.back().substr(0, 22), "      Final Moduli:   ");
}

// A seed on or beyond a bound starts just inside it; a start that already meets the
// RMS tolerance ends the fit there with stop code 2.
TEST_F(FitDropTest, ClampedStartMeetingTheTolerance) {
  BackcalcState& s = state;
  const float inside = static_cast<float>(
      std::pow(10.0, double{static_cast<float>(double{s.log_min[0]} + double{0.01f})}));
  set_measured_basin({inside, 40.0f, 12.0f});
  s.moduli[drop - 1] = {40.0f, 40.0f, 12.0f};
  std::int32_t stop_code = 0, iterations = -1;
  fit_drop(s, "A1        ", drop, 100, 1.0f, 0.5f, log_unit, stop_code, iterations);
  EXPECT_EQ(stop_code, 2);
  EXPECT_EQ(iterations, 0);
  EXPECT_FLOAT_EQ(s.moduli[drop - 1][0], inside);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "      Seed Moduli:           40.       40.       12.");
  EXPECT_EQ(lines[1], "      Percent RMS Relative Error at the Start of Backanalysis =    .00");
  EXPECT_EQ(lines[2], "      Final Moduli:          51.       40.       12.");
}

// Seeds on either bound or beyond the upper one start 0.01 inside; a basin measured
// at that start meets the RMS tolerance there, so the fitted modulus is the start.
TEST_F(FitDropTest, SeedsOnOrBeyondABoundStartInsideIt) {
  BackcalcState& s = state;
  const auto modulus_at = [](double log_modulus) {
    return static_cast<float>(std::pow(10.0, double{static_cast<float>(log_modulus)}));
  };
  const float above_lower = modulus_at(double{s.log_min[0]} + double{0.01f});
  const float below_upper = modulus_at(double{s.log_max[0]} - double{0.01f});
  struct Case {
    float seed, start;
  };
  for (const Case& c :
       {Case{50.0f, above_lower}, Case{5000.0f, below_upper}, Case{9000.0f, below_upper}}) {
    SCOPED_TRACE(c.seed);
    set_measured_basin({c.start, 40.0f, 12.0f});
    s.moduli[drop - 1] = {c.seed, 40.0f, 12.0f};
    std::int32_t stop_code = 0, iterations = -1;
    fit_drop(s, "A1        ", drop, 100, 1.0f, 0.5f, log_unit, stop_code, iterations);
    EXPECT_EQ(stop_code, 2);
    EXPECT_EQ(iterations, 0);
    EXPECT_EQ(s.moduli[drop - 1][0], c.start);
  }
}

// The final basin is the basin of the final moduli, bit for bit: an evaluation's
// when the fit ended on its point (a start that meets the tolerance: one evaluation,
// then the critical points; an iteration limit of 0: the start and one difference
// point per free layer), a new analysis when there is none (no free layer).
TEST_F(FitDropTest, FinalBasinBelongsToTheFinalModuliFromAnEvaluationOrANewAnalysis) {
  struct Case {
    const char* what;
    std::array<std::int32_t, 5> fixed_flag;
    std::int32_t iteration_limit;
    float rms_tolerance;
    std::int32_t stop_code, analyses;
  };
  for (const Case& c : {Case{"ended at the last evaluation", {0, 0, 0, 0, 0}, 100, 100.0f, 2, 2},
                        Case{"ended at the start, after the difference points",
                             {0, 0, 0, 0, 0},
                             0,
                             0.0f,
                             20,
                             1 + 3 + 1},
                        Case{"no evaluation", {1, 1, 1, 0, 0}, 100, 0.0f, 76, 2}}) {
    SCOPED_TRACE(c.what);
    BackcalcState& s = state;
    s.fixed_flag = c.fixed_flag;
    s.moduli[drop - 1] = {480.0f, 40.0f, 12.0f};
    s.calculated_deflection[drop - 1].fill(-1.0f);
    std::int32_t stop_code = 0, iterations = -1;
    const std::int32_t analyses = fit_drop(s, "A1        ", drop, c.iteration_limit,
                                           c.rms_tolerance, 0.0f, log_unit, stop_code, iterations);
    EXPECT_EQ(stop_code, c.stop_code);
    EXPECT_EQ(analyses, c.analyses);
    BackcalcState fresh = s;
    fresh.calculated_deflection[drop - 1].fill(-2.0f);
    compute_responses(fresh, drop, sensor_points);
    EXPECT_EQ(std::memcmp(fresh.calculated_deflection[drop - 1].data(),
                          s.calculated_deflection[drop - 1].data(),
                          sizeof(float) * static_cast<std::size_t>(s.sensor_count)),
              0);
  }
}

// Without a free layer the solver rejects the fit (66); the moduli stay as seeded
// and the final basin is still computed.
TEST_F(FitDropTest, NoFreeLayer) {
  BackcalcState& s = state;
  s.fixed_flag = {1, 1, 1, 0, 0};
  s.moduli[drop - 1] = {480.0f, 40.0f, 12.0f};
  s.calculated_deflection[drop - 1].fill(0.0f);
  std::int32_t stop_code = 0, iterations = -1;
  fit_drop(s, "A1        ", drop, 100, 1.0f, 0.5f, log_unit, stop_code, iterations);
  EXPECT_EQ(stop_code, 76);
  EXPECT_EQ(iterations, 0);
  EXPECT_EQ(s.moduli[drop - 1][0], 480.0f);
  EXPECT_GT(s.calculated_deflection[drop - 1][0], 0.0f);
}

TEST(BasinPlotTitle, NameWithoutTrailingBlanksAndTwoDigitDrop) {
  EXPECT_EQ(basin_plot_title("KM4+000   ", 3), test_padded("Station: KM4+000 - Drop No:  3"));
  EXPECT_EQ(basin_plot_title("          ", 12), test_padded("Station:  - Drop No: 12"));
}

}  // namespace
}  // namespace backcalc
