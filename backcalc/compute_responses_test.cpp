/*
 * Checks compute_responses three ways: against closed-form half-space deflections, against a
 * direct analyze_layered_system call on a five-layer system completed here independently, and, for
 * metric input, against the same pavement in English units. Every test works on the one global
 * state. set_up_english resets that state and fills it for drop 3 only, and set_up_metric builds
 * on it.
 */
#include "backcalc/compute_responses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "backcalc/backcalc_state.h"
#include "layered_elastic/analyze_layered_system.h"

namespace backcalc {
namespace {

namespace le = layered_elastic;

// Five layers of constants, so every layer count from 1 to 5 can draw on them.
constexpr std::array<float, 5> english_moduli{500.0f, 60.0f, 25.0f, 12.0f, 100.0f};  // ksi
constexpr std::array<float, 5> poisson{0.35f, 0.40f, 0.40f, 0.45f, 0.30f};
constexpr std::array<float, 4> english_thickness{4.0f, 10.0f, 12.0f, 30.0f};  // in
constexpr std::array<float, 7> english_offsets{0.0f, 8.0f, 12.0f, 18.0f, 24.0f, 36.0f, 60.0f};
constexpr float english_radius = 5.91f;  // in
constexpr float english_load = 9000.0f;  // lbf
// Drop 3 fills row 2 of each per-drop table, so results written to another row would escape the
// checks.
constexpr int drop = 3;

// The state the tests compute on.
BackcalcState state;

// Resets the whole state first, so nothing from an earlier test leaks in; only row drop - 1 of
// moduli and drop_load is filled, and every unit factor is 1.
void set_up_english(int layer_count, int stiff_layer) {
  BackcalcState& s = state;
  s = BackcalcState{};
  s.unit_factor = {1.0f, 1.0f, 1.0f, 1.0f};
  s.layer_count = layer_count;
  s.stiff_layer = stiff_layer;
  s.sensor_count = static_cast<int>(english_offsets.size());
  std::copy(english_offsets.begin(), english_offsets.end(), s.sensor_offset.begin());
  s.layer_thickness = english_thickness;
  s.layer_poisson = poisson;
  s.moduli[drop - 1] = english_moduli;
  s.plate_radius = english_radius;
  s.drop_load[drop - 1] = english_load;
}

// The same pavement in metric input units; the crossing must undo the conversion.
void set_up_metric(int layer_count, int stiff_layer) {
  // Each input is divided by the factor that compute_responses multiplies it by, so the analysis
  // sees the English numbers again up to float rounding: offset 8 becomes about 20.32, and 20.32 ×
  // 0.3937 is about 8.
  set_up_english(layer_count, stiff_layer);
  BackcalcState& s = state;
  s.unit_factor = {0.3937f, 0.2248f, 0.03937f, 0.145f};
  for (auto& o : s.sensor_offset) o /= 0.3937f;
  for (auto& t : s.layer_thickness) t /= 0.3937f;
  for (auto& m : s.moduli[drop - 1]) m /= 0.145f;
  s.plate_radius /= 0.3937f;
  s.drop_load[drop - 1] /= 0.2248f;
}

struct ExpectedPoint {
  int layer;
  double y;
  double depth;
};

// Independent five-layer completion of the English fixture, in psi and inches.
le::LayerSystem completed_system(int layer_count) {
  le::LayerSystem system;
  const int nl = layer_count;
  for (int i = 0; i < 5; ++i) {
    const int source = std::min(i, nl - 1);
    system.modulus[i] = english_moduli[source] * 1000.0;
    system.poisson_ratio[i] = poisson[source];
  }
  for (int i = 0; i < 4; ++i) {
    system.thickness[i] = nl == 1 ? 10.0 : english_thickness[std::min(i, nl - 2)];
  }
  return system;
}

le::ResponseTable<10> analyse_directly(int layer_count, const std::vector<ExpectedPoint>& at) {
  const le::LayerSystem system = completed_system(layer_count);
  le::LoadSet<1> loads;
  loads.radius[0] = english_radius;
  // The float pi and float radius follow build_load's arithmetic, so the tight comparisons see the
  // same pressure.
  loads.pressure[0] = english_load / (double{3.1415927f} * english_radius * english_radius);
  le::PointSet<10> points;
  for (std::size_t j = 0; j < at.size(); ++j) {
    points.layer[j] = at[j].layer;
    points.y[j] = at[j].y;
    points.depth[j] = at[j].depth;
  }
  le::ResponseTable<10> table;
  const std::int32_t one = 1;
  const auto count = static_cast<std::int32_t>(at.size());
  le::analyze_layered_system(system, one, loads, count, points, table, one);
  return table;
}

void expect_near_relative(double expected, double actual, double tolerance, const char* what,
                          int j) {
  // An expected value smaller than 1e-3 is held to tolerance × 1e-3 instead of a relative bound,
  // so values near zero need no impossible accuracy.
  EXPECT_NEAR(actual, expected, tolerance * std::max(1e-3, std::fabs(expected)))
      << what << " at point " << j;
}

void expect_stresses_match(int layer_count, const std::vector<ExpectedPoint>& at) {
  const auto table = analyse_directly(layer_count, at);
  const BackcalcState& s = state;
  const int row = drop - 1;
  for (int j = 1; j <= static_cast<int>(at.size()); ++j) {
    const int c = j - 1;
    expect_near_relative(table.at(le::sigma_z, j), s.vertical_stress[row][c], 1e-5, "sigma_z", j);
    expect_near_relative(table.at(le::sigma_x, j), s.radial_stress[row][c], 1e-5, "sigma_x", j);
    expect_near_relative(table.at(le::eps_z, j) * 1e6, s.vertical_strain[row][c], 1e-5, "eps_z", j);
    expect_near_relative(table.at(le::eps_x, j) * 1e6, s.radial_strain[row][c], 1e-5, "eps_x", j);
    const double vertical = s.vertical_stress[row][c];
    const double radial = s.radial_stress[row][c];
    // Exact equality holds because compute_responses forms both values from the same stored floats
    // with the same double expression.
    EXPECT_EQ(s.bulk_stress[row][c], static_cast<float>(vertical + 2.0 * radial));
    EXPECT_EQ(s.deviator_stress[row][c], static_cast<float>(std::fabs(radial - vertical)));
  }
}

TEST(ComputeResponses, HalfSpaceDeflectionsMatchBoussinesq) {
  set_up_english(1, 0);
  // Thicknesses that would change the result if used: one layer must ignore them and fill in 10
  // in.
  state.layer_thickness = {99.0f, 0.5f, 7.0f, 3.0f};  // unused for one layer
  compute_responses(state, drop, sensor_points);

  // With E = 500000, nu = 0.35, a = 5.91 and p about 82.0, the centre reads about 1.70 mils and
  // the 60 in sensor about 0.084 mils.
  const double modulus = english_moduli[0] * 1000.0;
  const double nu = poisson[0];
  const double radius = english_radius;
  // M_PI differs from the float pi of compute_responses by about 3e-8 relative, far inside the
  // 0.2% and 0.5% tolerances.
  const double pressure = english_load / (M_PI * radius * radius);
  const auto& w = state.calculated_deflection[drop - 1];
  // Centre of a uniformly loaded circle on a half-space: 2 (1 - nu^2) p a / E.
  EXPECT_NEAR(w[0], 1000.0 * 2.0 * (1.0 - nu * nu) * pressure * radius / modulus, 2e-3 * w[0]);
  // Far from the plate the load acts as a point load: (1 - nu^2) P / (pi E r).
  const double r = english_offsets[6];
  const double far = 1000.0 * (1.0 - nu * nu) * english_load / (M_PI * modulus * r);
  EXPECT_NEAR(w[6], far, 5e-3 * far);
  for (int j = 1; j < 7; ++j) EXPECT_LT(w[j], w[j - 1]) << "basin must fall off with offset";
}

TEST(ComputeResponses, SensorPointsMatchDirectAnalysis) {
  for (int nl = 1; nl <= 5; ++nl) {
    SCOPED_TRACE(nl);
    set_up_english(nl, 0);
    compute_responses(state, drop, sensor_points);
    std::vector<ExpectedPoint> at;
    for (float o : english_offsets) at.push_back({1, o, 0.0});
    const auto table = analyse_directly(nl, at);
    for (int j = 1; j <= 7; ++j) {
      // Same inputs and the same pi, so only the float storage of the result may differ.
      expect_near_relative(-1000.0 * table.at(le::u_z, j),
                           state.calculated_deflection[drop - 1][j - 1], 1e-6, "u_z", j);
    }
  }
}

TEST(ComputeResponses, DefaultCriticalPointsPerLayerCount) {
  const double t1 = english_thickness[0], t2 = english_thickness[1];
  const double t3 = english_thickness[2], t4 = english_thickness[3];
  struct Case {
    int layer_count;
    int stiff_layer;
    std::vector<ExpectedPoint> points;
  };
  // With t1 = 4, t2 = 10 and t3 = 12, the three-layer case expects depths 4, 9 and 14; a stiff
  // layer lowers n but the count never drops below three.
  const std::vector<Case> cases = {
      // One layer: completed thicknesses are 10 in; the third point keeps below the second.
      {1, 0, {{1, 0, 10.0}, {2, 0, 15.0}, {1, 0, 20.0}}},
      // Two layers: T2 repeats T1 after completion.
      {2, 0, {{1, 0, t1}, {2, 0, 1.5 * t1}, {2, 0, 2.0 * t1}}},
      {3, 1, {{1, 0, t1}, {2, 0, t1 + t2 / 2}, {2, 0, t1 + t2 / 2 + t1 / 2}}},
      {3, 0, {{1, 0, t1}, {2, 0, t1 + t2 / 2}, {3, 0, t1 + t2}}},
      {4, 1, {{1, 0, t1}, {2, 0, t1 + t2 / 2}, {3, 0, t1 + t2}}},
      {4, 0, {{1, 0, t1}, {2, 0, t1 + t2 / 2}, {3, 0, t1 + t2 + t3 / 2}, {4, 0, t1 + t2 + t3}}},
      {5, 1, {{1, 0, t1}, {2, 0, t1 + t2 / 2}, {3, 0, t1 + t2 + t3 / 2}, {4, 0, t1 + t2 + t3}}},
      {5,
       0,
       {{1, 0, t1},
        {2, 0, t1 + t2 / 2},
        {3, 0, t1 + t2 + t3 / 2},
        {4, 0, t1 + t2 + t3 + t4 / 2},
        {5, 0, t1 + t2 + t3 + t4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layer_count << " layers, stiff " << c.stiff_layer);
    set_up_english(c.layer_count, c.stiff_layer);
    // Rows past the point set must keep what they held.
    for (auto& v : state.vertical_stress[drop - 1]) v = -77.0f;
    compute_responses(state, drop, default_critical_points);
    expect_stresses_match(c.layer_count, c.points);
    for (std::size_t j = c.points.size(); j < 10; ++j)
      EXPECT_EQ(state.vertical_stress[drop - 1][j], -77.0f);
  }
  // Layer 5 is reached only at its top, where the analysis gives zeros.
  set_up_english(5, 0);
  compute_responses(state, drop, default_critical_points);
  EXPECT_EQ(state.vertical_stress[drop - 1][4], 0.0f);
}

TEST(ComputeResponses, UserEvaluationPointsReplaceOnlyTheirRows) {
  // Four layers and no stiff layer give four default points; the three user points below must
  // leave the fourth row untouched.
  set_up_english(4, 0);
  compute_responses(state, drop, default_critical_points);
  const float fourth = state.vertical_stress[drop - 1][3];

  BackcalcState& s = state;
  s.eval_count = 3;
  s.eval_layer = {3, 1, 2};
  s.eval_distance = {12.0f, 0.0f, 8.0f};
  s.eval_position = {1, 0, 7};  // middle, top, unknown code = top
  compute_responses(state, drop, user_evaluation_points);
  const double t1 = english_thickness[0], t2 = english_thickness[1];
  const double t3 = english_thickness[2];
  // The expected depths are 4 + 10 + 6 = 20, then 0, then 4 (the unknown code stays at the top of
  // layer 2).
  expect_stresses_match(4, {{3, 12.0, t1 + t2 + t3 / 2}, {1, 0.0, 0.0}, {2, 8.0, t1}});
  EXPECT_EQ(s.vertical_stress[drop - 1][3], fourth);

  s.eval_count = 2;
  s.eval_layer = {2, 4};
  s.eval_distance = {0.0f, 24.0f};
  s.eval_position = {2, 1};
  // The expected depths are 14 for the bottom of layer 2 and 26 + 6 = 32 for the middle of layer
  // 4.
  compute_responses(state, drop, user_evaluation_points);
  // Layer 4 takes layer 3's thickness after completion.
  expect_stresses_match(4, {{2, 0.0, t1 + t2}, {4, 24.0, t1 + t2 + t3 + t3 / 2}});
}

TEST(ComputeResponses, MetricRunConvertsAtTheCrossing) {
  // One case with a stiff layer and one without, each through both the sensor path and the default
  // critical points.
  for (const auto& [nl, stiff] : {std::pair{4, 1}, std::pair{3, 0}}) {
    set_up_english(nl, stiff);
    compute_responses(state, drop, sensor_points);
    compute_responses(state, drop, default_critical_points);
    // A copy, because set_up_metric overwrites the global state.
    const BackcalcState english = state;

    set_up_metric(nl, stiff);
    compute_responses(state, drop, sensor_points);
    compute_responses(state, drop, default_critical_points);
    const BackcalcState& metric = state;
    const int row = drop - 1;
    for (int j = 0; j < 7; ++j) {
      // microns to mils
      const double mils = metric.calculated_deflection[row][j] * double{0.03937f};
      EXPECT_NEAR(mils, english.calculated_deflection[row][j],
                  1e-5 * english.calculated_deflection[row][j]);
    }
    for (int j = 0; j < 3; ++j) {
      const double psi = metric.vertical_stress[row][j] * double{0.145f};  // kPa to psi
      EXPECT_NEAR(psi, english.vertical_stress[row][j],
                  1e-5 * std::fabs(english.vertical_stress[row][j]));
      // Strains have no unit, so the metric and English runs must agree directly.
      EXPECT_NEAR(metric.vertical_strain[row][j], english.vertical_strain[row][j],
                  1e-5 * std::fabs(english.vertical_strain[row][j]));
    }
  }
}

}  // namespace
}  // namespace backcalc
