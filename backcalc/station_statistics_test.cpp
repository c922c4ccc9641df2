#include "backcalc/station_statistics.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "backcalc/backcalc_state.h"

namespace backcalc {
namespace {

constexpr double pa = 14.696;

class StationStatisticsTest : public ::testing::Test {
 protected:
  void TearDown() override { fedisableexcept(FE_ALL_EXCEPT); }
  void SetUp() override {
    // The programs run with these traps on; the statistics must not raise them.
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    state = BackcalcState{};
    statistics = StationStatistics{};
    BackcalcState& s = state;
    s.unit_factor = {1.0f, 1.0f, 1.0f, 1.0f};
    s.atmospheric_pressure = 14.696f;
    s.layer_count = 3;
    s.layer_poisson = {0.35f, 0.4f, 0.45f, 0.45f, 0.45f};
    // No overburden, so that the regression sees the stresses as set.
    s.layer_thickness = {0.0f, 0.0f, 0.0f, 0.0f};
  }

  // Layer `layer` over the drops: the vertical and radial stresses that give these
  // bulk and deviator stresses (radial above vertical), and the moduli.
  void set_layer(int layer, std::vector<double> bulk, std::vector<double> deviator,
                 std::vector<double> moduli) {
    for (std::size_t d = 0; d < moduli.size(); ++d) {
      const double vertical = (bulk[d] - 2.0 * deviator[d]) / 3.0;
      state.vertical_stress[d][layer - 1] = static_cast<float>(vertical);
      state.radial_stress[d][layer - 1] = static_cast<float>(vertical + deviator[d]);
      state.moduli[d][layer - 1] = static_cast<float>(moduli[d]);
    }
  }

  BackcalcState state{};
  StationStatistics statistics{};
};

std::vector<double> power_law(double k1, double k2, const std::vector<double>& stress) {
  std::vector<double> moduli;
  for (double s : stress) moduli.push_back(k1 * std::pow(s / pa, k2));
  return moduli;
}

// Moduli that follow the model exactly give back its K1 and K2 and an "R-Squared"
// of 100 (the root of explained over total variation).
TEST_F(StationStatisticsTest, ExactPowerLawsGiveBackTheirCoefficients) {
  const std::vector<double> bulk{20, 40, 60, 80};
  const std::vector<double> deviator{2, 4, 6, 8};
  set_layer(2, bulk, deviator, power_law(10.0, 0.5, bulk));
  // Softening with the deviator while the bulk stress rises: fine-grained.
  set_layer(3, {10, 20, 30, 40}, deviator, power_law(5.0, -0.3, deviator));
  station_statistics(state, 4, statistics);
  const StationStatistics& s = statistics;
  EXPECT_EQ(s.material_class[0], 1);
  EXPECT_NEAR(s.K1[0], 10.0, 1e-4);
  EXPECT_NEAR(s.K2[0], 0.5, 1e-5);
  EXPECT_NEAR(s.r_squared[0], 100.0, 1e-3);
  EXPECT_EQ(s.material_class[1], 2);
  EXPECT_NEAR(s.K1[1], 5.0, 1e-4);
  EXPECT_NEAR(s.K2[1], -0.3, 1e-5);
  EXPECT_NEAR(s.r_squared[1], 100.0, 1e-3);
}

TEST_F(StationStatisticsTest, LayersWithoutAModelAreNotApplicable) {
  struct Case {
    const char* what;
    std::vector<double> bulk, deviator, moduli;
    int expected_class;
  };
  const std::vector<double> rising{10, 20, 30, 40};
  const std::vector<double> falling{40, 30, 20, 10};
  const std::vector<Case> cases = {
      {"fine layer stiffening with the deviator",
       falling,
       {2, 4, 6, 8},
       power_law(5.0, 0.3, {2, 4, 6, 8}),
       0},
      {"same modulus in every drop", rising, {2, 4, 6, 8}, {30, 30, 30, 30}, 0},
      {"a bulk stress of 0 makes the layer fine",
       {10, 0, 30, 40},
       {2, 4, 6, 8},
       power_law(5.0, -0.3, {2, 4, 6, 8}),
       2},
      // The deviator has no logarithm at 0: no regression instead of a trap.
      {"bulk and deviator stress of 0", {10, -5, 30, 40}, {2, 0, 6, 8}, {40, 35, 30, 25}, 0},
      {"coarse layer with a zero deviator", rising, {0, 0, 0, 0}, power_law(8.0, 0.4, rising), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    set_layer(2, c.bulk, c.deviator, c.moduli);
    statistics.K1[0] = 7.0f;
    station_statistics(state, 4, statistics);
    EXPECT_EQ(statistics.material_class[0], c.expected_class);
    if (c.expected_class == 0) {
      EXPECT_EQ(statistics.K1[0], 0.0f);
      EXPECT_EQ(statistics.K2[0], 0.0f);
      EXPECT_EQ(statistics.r_squared[0], 0.0f);
    } else {
      EXPECT_GT(statistics.K1[0], 0.0f);
    }
  }
}

// A layer with fixed flag 1 is left out; a free stiff last layer has no default
// critical point of its own and gets no class either.
TEST_F(StationStatisticsTest, FixedAndStiffLayersAreLeftOut) {
  BackcalcState& s = state;
  s.layer_count = 4;
  s.stiff_layer = 1;
  s.fixed_flag = {0, 1, 0, 0, 0};
  const std::vector<double> bulk{20, 40, 60};
  set_layer(2, bulk, {2, 4, 6}, power_law(10.0, 0.5, bulk));
  set_layer(3, bulk, {2, 4, 6}, power_law(10.0, 0.5, bulk));
  set_layer(4, bulk, {2, 4, 6}, power_law(10.0, 0.5, bulk));
  statistics.K1 = {7.0f, 7.0f, 7.0f, 7.0f};
  station_statistics(state, 3, statistics);
  EXPECT_EQ(statistics.material_class[0], 0);
  EXPECT_EQ(statistics.K1[0], 7.0f);  // not written
  EXPECT_EQ(statistics.material_class[1], 1);
  EXPECT_EQ(statistics.material_class[2], 0);
  EXPECT_EQ(statistics.K1[2], 0.0f);
}

// Geostatic stress at the bottom of layer 1, the middles of the layers between and
// the top of the last non-stiff layer; its horizontal part scales by nu/(1-nu).
TEST_F(StationStatisticsTest, OverburdenAtTheDefaultCriticalPoints) {
  struct Case {
    const char* what;
    bool metric;
    int layers, stiff;
    std::vector<double> expected;  // psi (x c in a metric run) at points 1..n
  };
  const double w1 = 0.0839f, w2 = 0.0752f;
  const double ob1 = 4 * w1, ob2 = ob1 + 0.5 * 10 * w2;
  const std::vector<Case> cases = {
      {"stiff fourth layer", false, 4, 1, {ob1, ob2, ob2 + 0.5 * 10 * w2}},
      {"metric, kPa", true, 4, 1, {ob1, ob2, ob2 + 0.5 * 10 * w2}},
      {"two layers: the last-point rule", false, 2, 0, {ob1, 1.5 * ob1, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    BackcalcState& s = state;
    if (c.metric) s.unit_factor = {0.3937f, 0.2248f, 0.03937f, 0.145f};
    const double to_run = c.metric ? double{0.3937f} / double{0.145f} : 1.0;
    s.layer_count = c.layers;
    s.stiff_layer = c.stiff;
    s.layer_thickness = {4.0f, 10.0f, 12.0f, 8.0f};
    for (int d = 0; d < 2; ++d) {
      for (int k = 0; k < 3; ++k) s.radial_stress[d][k] = 1.0f;
      s.moduli[d] = {1000.0f, 100.0f, 50.0f, 500.0f, 0.0f};
    }
    const BackcalcState computed = s;
    station_statistics(state, 2, statistics);
    // The state keeps the stresses as computed; the statistics hold them loaded.
    EXPECT_EQ(s.vertical_stress, computed.vertical_stress);
    EXPECT_EQ(s.radial_stress, computed.radial_stress);
    const LoadedStresses& loaded = statistics.stresses;
    for (int k = 0; k < 3; ++k) {
      const double ob = c.expected[k] * to_run;
      const double nu = s.layer_poisson[k];
      const double radial = 1.0 + ob * nu / (1.0 - nu);
      for (int d = 0; d < 2; ++d) {
        EXPECT_NEAR(loaded.vertical[d][k], ob, 1e-5) << "point " << k + 1;
        EXPECT_NEAR(loaded.radial[d][k], radial, 1e-5) << "point " << k + 1;
        if (k < c.layers - c.stiff) {
          EXPECT_NEAR(loaded.bulk[d][k], ob + 2 * radial, 1e-5);
          EXPECT_NEAR(loaded.deviator[d][k], std::fabs(radial - ob), 1e-5);
        }
      }
    }
  }
}

// Means over the drops; moduli at the standard load from a drop at exactly that
// load (the first of two), else interpolated between the nearest drops around it.
TEST_F(StationStatisticsTest, MeansAndStandardLoad) {
  struct Case {
    const char* what;
    bool metric;
    std::vector<float> loads;
    double expected_top;  // modulus of layer 1 at the standard load
  };
  // Layer 1 modulus of drop d is 1000 + 100 d; EAdj is twice it.
  const std::vector<Case> cases = {
      {"exact match wins over bracketing drops", false, {8000, 9000, 10000, 9000}, 1100.0},
      {"nearest drops around the load",
       false,
       {7000, 8500, 9600, 11000},
       1100.0 + 100.0 * 500 / 1100},
      {"all drops below", false, {7000, 8000}, 0.0},
      {"metric standard load 40000 N", true, {38000, 42000}, 1050.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    BackcalcState& s = state;
    if (c.metric) s.unit_factor = {0.3937f, 0.2248f, 0.03937f, 0.145f};
    const int drops = static_cast<int>(c.loads.size());
    double sum = 0.0;
    for (int d = 0; d < drops; ++d) {
      s.drop_load[d] = c.loads[d];
      s.moduli[d] = {1000.0f + 100.0f * d, 200.0f, 50.0f, 0.0f, 0.0f};
      s.adjusted_modulus[d] = 2.0f * s.moduli[d][0];
      sum += s.moduli[d][0];
    }
    station_statistics(state, drops, statistics);
    const StationStatistics& r = statistics;
    EXPECT_NEAR(r.mean_moduli[0], sum / drops, 1e-3);
    EXPECT_NEAR(r.mean_moduli[1], 200.0, 1e-4);
    EXPECT_NEAR(r.mean_adjusted, 2.0 * sum / drops, 1e-3);
    EXPECT_NEAR(r.normalized_moduli[0], c.expected_top, 1e-3);
    EXPECT_NEAR(r.normalized_moduli[1], c.expected_top > 0 ? 200.0 : 0.0, 1e-4);
    EXPECT_NEAR(r.normalized_adjusted, 2.0 * c.expected_top, 2e-3);
  }
}

}  // namespace
}  // namespace backcalc
