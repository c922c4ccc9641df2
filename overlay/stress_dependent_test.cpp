/*
 * Tests the overburden rules, the two stress models, the clamp on trial moduli, and the full
 * modulus solution on a five-layer station with a granular base and a silty subgrade. The solution
 * tests run with floating-point traps enabled, so an overflow, division by zero or invalid
 * operation during a trial step stops the run with a signal instead of passing silently.
 */
#include "overlay/stress_dependent.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <cmath>

#include "overlay/responses.h"

namespace overlay {
namespace {

using layered_elastic::ResponseColumn;

TEST(Overburden, RulesForTheLastFirstSecondAndMiddleLayers) {
  struct Case {
    const char* what;
    std::int32_t layers;
    std::array<float, 4> thickness;
    std::array<float, 5> weight;
    std::array<double, 5> expected;
  };
  // Three layers: 0.08 × 2 = 0.16, then 0.16 + 0.07 × 6 / 2 = 0.37 for layer 2, and another 0.21
  // for the half-space, giving 0.58.
  const Case cases[] = {
      {"two layers: 1.5 W1 H1", 2, {3, 0, 0, 0}, {0.08f, 0.07f}, {0.24, 0.36}},
      {"three layers", 3, {2, 6, 0, 0}, {0.08f, 0.07f, 0.06f}, {0.16, 0.37, 0.58}},
      {"five layers",
       5,
       {2, 4, 6, 8},
       {0.08f, 0.07f, 0.06f, 0.05f, 0.09f},
       {0.16, 0.30, 0.62, 1.00, 1.20}},
  };
  for (const Case& c : cases) {
    OverlayState s;
    s.layer_count = c.layers;
    s.layer_thickness = c.thickness;
    s.unit_weight = c.weight;
    std::array<float, max_layers> overburden{};
    compute_overburden(s, overburden);
    for (int k = 0; k < c.layers; ++k)
      EXPECT_NEAR(overburden[k], c.expected[k], 1e-6) << c.what << " layer " << k + 1;
  }
}

TEST(StressModel, ResidualBranches) {
  const double pa = 14.696f;
  struct Case {
    const char* what;
    std::int32_t code;
    double sx, sy, sz;
    float k1, k2;
    double modulus, expected;
  };
  // The no-compression case sums to -12 - 12 + 20 = -4 psi and the zero case to 0, and both give
  // -modulus. In the fine case the deviator is |5 - 20| = 15, the largest of 2, 15 and 13.
  const Case cases[] = {
      {"coarse: bulk stress", 1, 5.0, 6.0, 20.0, 30000.0f, 0.5f, 25000.0,
       30000.0 * std::pow(31.0f / pa, 0.5) - 25000.0},
      {"coarse: no compression", 1, -12.0, -12.0, 20.0, 30000.0f, 0.5f, 25000.0, -25000.0},
      {"coarse: zero bulk stress", 1, -10.0, -10.0, 20.0, 30000.0f, 0.5f, 25000.0, -25000.0},
      {"fine: largest difference", 2, 5.0, 7.0, 20.0, 6000.0f, -0.2f, 8000.0,
       6000.0 * std::pow(15.0f / pa, -0.2) - 8000.0},
      {"fine: K2 = 0 keeps K1", 2, 5.0, 7.0, 20.0, 6000.0f, 0.0f, 8000.0, -2000.0},
  };
  for (const Case& c : cases) {
    // The tolerance is 0.1 % of each expected value.
    EXPECT_NEAR(stress_model_residual(c.code, c.sx, c.sy, c.sz, c.k1, c.k2, c.modulus), c.expected,
                1e-3 * std::fabs(c.expected))
        << c.what;
  }
}

TEST(StressModel, ModulusRangeOfTheAnalysis) {
  // 10^4 lies within range; 60 and infinity clamp to 1e10, and -50 clamps to 10^0 = 1.
  EXPECT_FLOAT_EQ(modulus_from_log(4.0f), 10000.0f);
  EXPECT_FLOAT_EQ(modulus_from_log(60.0f), 1.0e10f);
  EXPECT_FLOAT_EQ(modulus_from_log(-50.0f), 1.0f);
  EXPECT_FLOAT_EQ(modulus_from_log(std::numeric_limits<float>::infinity()), 1.0e10f);
}

// The example's second station in computing units: a granular base (code 1) and a
// silty subgrade (code 2) over bedrock.
OverlayState stress_station(float base_k1, float subgrade_k1, float tolerance) {
  // Layers 3 and 4 are the unknowns. The 120 subgrade rests on a code 6 bottom, with stiff_bottom
  // set directly.
  OverlayState s;
  s.layer_count = 5;
  s.material = {0, 0, 1, 2, 6};
  s.layer_modulus = {500000.0f, 350000.0f, 25000.0f, 8000.0f, 1.0e6f};
  s.layer_poisson = {0.35f, 0.35f, 0.40f, 0.45f, 0.30f};
  s.layer_thickness = {4.0f, 3.0f, 10.0f, 120.0f};
  s.unit_weight = {0.0839f, 0.0839f, 0.0781f, 0.0694f, 0.0868f};
  s.k1 = {0.0f, 0.0f, base_k1, subgrade_k1, 0.0f};
  s.k2 = {0.0f, 0.0f, 0.5f, -0.2f, 0.0f};
  s.stiff_bottom = 1;
  // Two 4500 wheels 13.5 apart, each at 100 psi on a 3.785 radius, so pi × 3.785² × 100 gives
  // about 4500.
  s.wheel_load = {4500.0f, 4500.0f};
  s.tire_pressure = {100.0f, 100.0f};
  s.contact_radius = {3.785f, 3.785f};
  s.wheel_x = {-6.75f, 6.75f};
  s.solver_iteration_limit = 50;
  s.solver_tolerance = tolerance;
  return s;
}

// Traps on, as in the programs: a trial step must not end the run in one.
struct TrapsOn {
  // feenableexcept is a glibc extension; the destructor turns every trap off again, so later tests
  // run without them.
  TrapsOn() { feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
  ~TrapsOn() { fedisableexcept(FE_ALL_EXCEPT); }
};

TEST(StressDependentModuli, SolutionMatchesTheModelAtItsOwnStresses) {
  TrapsOn traps;
  // A solver tolerance of 0.01 % becomes a relative error of 0.0001, well inside the 1 % checked
  // below.
  OverlayState s = stress_station(30000.0f, 6000.0f, 0.01f);
  ASSERT_EQ(solve_stress_dependent_moduli(s), "");
  const float base = s.layer_modulus[2];
  const float subgrade = s.layer_modulus[3];
  EXPECT_EQ(s.layer_modulus[0], 500000.0f);  // other layers keep their moduli
  EXPECT_EQ(s.layer_modulus[4], 1.0e6f);

  // Independently: the stresses at the stress points with the solved moduli, the
  // overburden added, give back the same moduli through the model.
  evaluate_responses(s, stress_point_mode);
  std::array<float, max_layers> ob{};
  compute_overburden(s, ob);
  const auto& r = s.responses;
  const double pa = 14.696f;
  const double k0_base = 0.40 / 0.60;
  // Adding the overburden to all three stresses gives ob × (1 + 2 K0), with K0 = 0.4 / 0.6.
  const double bulk = r.at(ResponseColumn::sigma_x, 3) + r.at(ResponseColumn::sigma_y, 3) +
                      r.at(ResponseColumn::sigma_z, 3) + ob[2] * (1.0 + 2.0 * k0_base);
  EXPECT_NEAR(base, 30000.0 * std::pow(bulk / pa, 0.5), 0.01 * base);
  const double k0_sub = 0.45f / (1.0 - 0.45f);
  const double sx = r.at(ResponseColumn::sigma_x, 4) + k0_sub * ob[3];
  const double sz = r.at(ResponseColumn::sigma_z, 4) + ob[3];
  const double sy = r.at(ResponseColumn::sigma_y, 4) + k0_sub * ob[3];
  const double deviator = std::max({std::fabs(sx - sy), std::fabs(sx - sz), std::fabs(sy - sz)});
  EXPECT_NEAR(subgrade, 6000.0 * std::pow(deviator / pa, -0.2), 0.01 * subgrade);
}

// The residual adds the overburden to the stresses it reads, not to the table: the
// table keeps what the analysis gave at the trial moduli.
TEST(StressDependentModuli, TheResidualLeavesTheAnalysisStressesInTheTable) {
  TrapsOn traps;
  OverlayState s = stress_station(30000.0f, 6000.0f, 0.01f);
  // Trial moduli of 10^4.4, about 25119 psi, and 10^3.9, about 7943 psi, both inside the analysis
  // range.
  const float x[2] = {4.4f, 3.9f};
  float f[2] = {};
  moduli_residual(s, x, f, 2);
  const BralvineResponseTable after = s.responses;
  // Running again at the moduli the residual left gives the same table only if the residual did
  // not add the overburden into it.
  evaluate_responses(s, stress_point_mode);
  std::array<float, max_layers> ob{};
  compute_overburden(s, ob);
  for (int k = 1; k <= 4; ++k)
    for (int column : {ResponseColumn::sigma_x, ResponseColumn::sigma_y, ResponseColumn::sigma_z})
      EXPECT_EQ(after.at(column, k), s.responses.at(column, k)) << k << " " << column;
  const auto& r = s.responses;
  for (const int k : {3, 4}) {
    const double nu = s.layer_poisson[k - 1];
    const double k0 = nu / (1.0 - nu);
    const double residual =
        stress_model_residual(s.material[k - 1], r.at(ResponseColumn::sigma_x, k) + k0 * ob[k - 1],
                              r.at(ResponseColumn::sigma_y, k) + k0 * ob[k - 1],
                              r.at(ResponseColumn::sigma_z, k) + ob[k - 1], s.k1[k - 1],
                              s.k2[k - 1], s.layer_modulus[k - 1]);
    // f holds layers 3 and 4 in that order, narrowed to float as the residual's output is.
    EXPECT_EQ(f[k - 3], static_cast<float>(residual)) << k;
  }
}

TEST(StressDependentModuli, OneEquationWhenOnlyLayerFourDepends) {
  TrapsOn traps;
  OverlayState s = stress_station(30000.0f, 6000.0f, 0.01f);
  // Code coarse_seasonal is not stress-dependent, so only layer 4 is solved and layer 3 keeps
  // 25000 psi.
  s.material[2] = coarse_seasonal;
  ASSERT_EQ(solve_stress_dependent_moduli(s), "");
  EXPECT_EQ(s.layer_modulus[2], 25000.0f);
  EXPECT_GT(s.layer_modulus[3], 1000.0f);
  EXPECT_LT(s.layer_modulus[3], 20000.0f);
}

TEST(StressDependentModuli, VeryStiffAndVerySoftLayersRaiseNoTrap) {
  TrapsOn traps;
  // K1 values from 1e9 down to 2 push the solutions toward both ends of the range; a tolerance of
  // 1 % becomes 0.01.
  for (const float k1 : {1.0e9f, 1.0e7f, 50.0f, 2.0f}) {
    OverlayState s = stress_station(k1, k1, 1.0f);
    ASSERT_EQ(solve_stress_dependent_moduli(s), "") << k1;
    // Indices 2 and 3 are layers 3 and 4, which the write-back through modulus_from_log keeps
    // between 1 and 1e10.
    for (int k = 2; k <= 3; ++k) {
      EXPECT_GE(s.layer_modulus[k], 1.0f) << k1;
      EXPECT_LE(s.layer_modulus[k], 1.0e10f) << k1;
    }
  }
}

}  // namespace
}  // namespace overlay
