#include "backcalc/seed_moduli.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "backcalc/backcalc_state.h"

namespace backcalc {
namespace {

struct Basin {
  std::vector<double> offset;      // run's length unit
  std::vector<double> deflection;  // run's deflection unit
};

// Area (in^2) out to 36 in and the deflection there (in), by plain trapezoids over
// the basin cut at 36 in: an independent reading of the area rule.
void area_to_36_inches(const Basin& basin, double length, double deflection, double& area,
                       double& d36) {
  const double r36 = 36.0 / length;
  area = 0.0;
  for (std::size_t j = 1; j < basin.offset.size(); ++j) {
    const double o0 = basin.offset[j - 1], o1 = basin.offset[j];
    const double m0 = basin.deflection[j - 1], m1 = basin.deflection[j];
    if (o1 >= r36) {
      const double at = m0 + (m1 - m0) * (r36 - o0) / (o1 - o0);
      area += 0.5 * (r36 - o0) * (m0 + at);
      d36 = at * deflection * 0.001;
      break;
    }
    area += 0.5 * (o1 - o0) * (m0 + m1);
  }
  area *= length * deflection * 0.001;
}

class SeedModuliTest : public ::testing::Test {
 protected:
  // The programs run with these traps on; the estimate must not raise them.
  void SetUp() override {
    state = BackcalcState{};
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  }
  void TearDown() override { fedisableexcept(FE_ALL_EXCEPT); }

  void set_run(bool metric, const Basin& basin, float load, std::vector<float> thickness,
               std::vector<float> seeds) {
    BackcalcState& s = state;
    s.unit_factor = metric ? std::array<float, 4>{0.3937f, 0.2248f, 0.03937f, 0.145f}
                           : std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f};
    s.sensor_count = static_cast<int>(basin.offset.size());
    for (std::size_t j = 0; j < basin.offset.size(); ++j) {
      s.sensor_offset[j] = static_cast<float>(basin.offset[j]);
      s.measured_deflection[0][j] = static_cast<float>(basin.deflection[j]);
    }
    s.drop_load[0] = load;
    for (std::size_t i = 0; i < thickness.size(); ++i) s.layer_thickness[i] = thickness[i];
    s.layer_count = static_cast<int>(seeds.size());
    for (std::size_t i = 0; i < seeds.size(); ++i) s.moduli[0][i] = seeds[i];
  }

  BackcalcState state{};
};

const Basin english_basin{{0, 8, 12, 18, 24, 36, 60}, {20, 16, 14, 11, 8.5, 5, 2.5}};

double three_layer_e2(double q, double h1, double h2, double e3) {
  return std::pow(10.0, 0.25424 * q + 0.12541 * std::sqrt(5.9 / h2) - 0.09416 * std::sqrt(h1 / h2) +
                            0.51386 * std::log10(e3) + 0.03474 * 5.9 / h1 + 0.50634);
}
double three_layer_e1(double q, double h1, double h2, double e3) {
  return std::pow(10.0, 1.88298 * q + 0.92874 * std::sqrt(5.9 / h2) - 0.69727 * std::sqrt(h1 / h2) -
                            0.96687 * std::log10(e3) + 0.25726 * 5.9 / h1 - 4.13464);
}

// A sensor exactly at 36 in closes the area there, and its deflection is D36.
TEST_F(SeedModuliTest, ThreeLayersEnglishWithSensorAt36Inches) {
  set_run(false, english_basin, 9000.0f, {4.0f, 10.0f}, {500.0f, 50.0f, 15.0f});
  ASSERT_EQ(estimate_seed_moduli(state), SeedEstimate::ok);
  double area = 0.0, d36 = 0.0;
  area_to_36_inches(english_basin, 1.0, 1.0, area, d36);
  EXPECT_DOUBLE_EQ(d36, 0.005);
  const double e3 = 0.00877 * 9000.0 / d36 - 530.0;
  const double q = std::log10(9000.0 * area / (0.02 * 0.02));
  const auto& moduli = state.moduli[0];
  EXPECT_NEAR(moduli[2], e3 / 1000.0, 1e-5 * e3 / 1000.0);
  EXPECT_NEAR(moduli[1], three_layer_e2(q, 4, 10, e3) / 1000.0, 1e-4);  // about 32.9 ksi
  EXPECT_NEAR(moduli[0], three_layer_e1(q, 4, 10, e3) / 1000.0, 1e-3);  // about 402 ksi
}

// Sensors at 0 to 150 cm: the trapezoids end at 90 cm and a strip reaches 91.44 cm on
// the line through the sensors at 90 and 120 cm. A fixed third layer keeps its seed,
// which enters the equations of the layers above it.
TEST_F(SeedModuliTest, ThreeLayersMetricWithFixedBottomLayer) {
  const Basin basin{{0, 20, 30, 45, 60, 90, 120, 150}, {500, 400, 350, 280, 220, 130, 80, 50}};
  set_run(true, basin, 40000.0f, {10.0f, 25.0f}, {3000.0f, 300.0f, 120.0f});
  state.fixed_flag[2] = 1;
  ASSERT_EQ(estimate_seed_moduli(state), SeedEstimate::ok);
  double area = 0.0, d36 = 0.0;
  area_to_36_inches(basin, 0.3937, 0.03937, area, d36);
  const double e3 = 120.0 * 145.0;  // the fixed seed in psi
  const double q = std::log10(40000.0 * 0.2248 * area / std::pow(500 * 0.03937 * 0.001, 2));
  const double h1 = 10 * 0.3937, h2 = 25 * 0.3937;
  const auto& moduli = state.moduli[0];
  EXPECT_NEAR(moduli[2], 120.0f, 1e-4);
  double e2 = std::clamp(three_layer_e2(q, h1, h2, e3), 10000.0, 50000.0);
  double e1 = std::clamp(three_layer_e1(q, h1, h2, e3), 100000.0, 1000000.0);
  EXPECT_NEAR(moduli[1], e2 / 145.0, 1e-4 * e2 / 145.0);
  EXPECT_NEAR(moduli[0], e1 / 145.0, 1e-4 * e1 / 145.0);
}

// The regressions' validity ranges bound the asphalt and base estimates.
TEST_F(SeedModuliTest, LimitsOfTheEstimates) {
  struct Case {
    const char* what;
    float load;
    std::vector<float> thickness;
    std::vector<float> seeds;
    std::vector<int> fixed;
    std::vector<float> expected;  // ksi; negative: not checked
  };
  const std::vector<Case> cases = {
      // Soft subgrade from a heavy deflection at 36 in: E2 below 10000 psi rises to it.
      {"base at its lower limit",
       1000.0f,
       {4.0f, 10.0f},
       {500, 50, 15},
       {0, 0, 0},
       {-1, 10.0f, -1}},
      // A stiff fixed subgrade drives E2 above 50000 psi.
      {"base at its upper limit",
       9000.0f,
       {4.0f, 10.0f},
       {500, 50, 400},
       {0, 0, 1},
       {-1, 50.0f, 400}},
      // Two layers: E1 of about 1.08E6 psi is cut to 1E6.
      {"asphalt at its upper limit", 9000.0f, {4.0f}, {500, 15}, {0, 0}, {1000.0f, 13.25f}},
      // A fixed top layer keeps its seed, limits or not.
      {"fixed top layer", 9000.0f, {4.0f}, {2500, 15}, {1, 0}, {2500.0f, 13.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    set_run(false, english_basin, c.load, c.thickness, c.seeds);
    for (std::size_t i = 0; i < c.fixed.size(); ++i) state.fixed_flag[i] = c.fixed[i];
    ASSERT_EQ(estimate_seed_moduli(state), SeedEstimate::ok);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      if (c.expected[i] >= 0.0f) {
        EXPECT_NEAR(state.moduli[0][i], c.expected[i], 1e-3);
      }
    }
  }
}

TEST_F(SeedModuliTest, OneLayerIsNotLimited) {
  set_run(false, english_basin, 9000.0f, {}, {100.0f});
  ASSERT_EQ(estimate_seed_moduli(state), SeedEstimate::ok);
  EXPECT_NEAR(state.moduli[0][0], (0.00762 * 9000 / 0.005 - 466) / 1000.0, 1e-4);
}

TEST_F(SeedModuliTest, TwoLayersFollowTheirEquations) {
  set_run(false, english_basin, 9000.0f, {6.0f}, {500.0f, 15.0f});
  ASSERT_EQ(estimate_seed_moduli(state), SeedEstimate::ok);
  double area = 0.0, d36 = 0.0;
  area_to_36_inches(english_basin, 1.0, 1.0, area, d36);
  const double e2 = 0.00762 * 9000 / d36 - 466;
  const double q = std::log10(9000.0 * area / (0.02 * 0.02));
  const double e1 =
      std::pow(10.0, 1.78046 * q - 0.95144 * std::log10(e2) - 1.21181 * std::cbrt(6.0) - 0.5374);
  EXPECT_NEAR(state.moduli[0][1], e2 / 1000.0, 1e-4);
  EXPECT_NEAR(state.moduli[0][0], e1 / 1000.0, 1e-4 * e1 / 1000.0);
}

// Inputs that would take the logarithm of a non-positive number or divide by zero
// are reported and leave the seeds alone.
TEST_F(SeedModuliTest, UnusableBasinsAreReported) {
  struct Case {
    const char* what;
    Basin basin;
    float load;
    SeedEstimate expected;
  };
  const std::vector<Case> cases = {
      {"one sensor", {{0}, {20}}, 9000.0f, SeedEstimate::too_few_sensors},
      {"repeated offset",
       {{0, 8, 8, 36}, {20, 16, 15, 5}},
       9000.0f,
       SeedEstimate::offsets_not_increasing},
      {"no deflection under the load",
       {{0, 12, 36}, {0, 10, 5}},
       9000.0f,
       SeedEstimate::no_deflection_at_load},
      {"negative load", english_basin, -9000.0f, SeedEstimate::no_basin_area},
      // 0.00877 x 100 / 0.005 - 530 < 0
      {"light load, deep basin", english_basin, 100.0f, SeedEstimate::no_deepest_layer_modulus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    set_run(false, c.basin, c.load, {4.0f, 10.0f}, {500.0f, 50.0f, 15.0f});
    EXPECT_EQ(estimate_seed_moduli(state), c.expected);
    EXPECT_FALSE(seed_estimate_problem(c.expected).empty());
    EXPECT_EQ(state.moduli[0][0], 500.0f);
    EXPECT_EQ(state.moduli[0][2], 15.0f);
  }
}

// Each depth line is slope x (T1 + T2) + intercept; between depths the temperature
// is interpolated, outside 1 to 12 in the end lines hold.
TEST(PavementTemperature, DepthLinesAndInterpolation) {
  const double sum = 60.0 + 80.0;
  const auto line = [&](double slope, double intercept) { return slope * sum + intercept; };
  struct Case {
    float thickness;
    double expected;
  };
  const std::vector<Case> cases = {
      {2.0f, line(0.5972, -6.56)},                                // d = 1
      {1.0f, line(0.5972, -6.56)},                                // above 1 in
      {3.0f, 0.5 * (line(0.5972, -6.56) + line(0.5594, -3.52))},  // halfway 1 to 2
      {10.0f, 0.5 * (line(0.5082, -0.46) + line(0.4753, 1.88))},  // d = 5
      {20.0f, 0.5 * (line(0.4563, 4.04) + line(0.4331, 7.03))},   // d = 10
      {30.0f, line(0.4331, 7.03)},                                // below 12 in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thickness);
    float tp = 0.0f;
    estimate_pavement_temperature({c.thickness, 0, 0, 0}, 60.0f, 80.0f, tp);
    EXPECT_NEAR(tp, c.expected, 1e-4);
  }
}

}  // namespace
}  // namespace backcalc
