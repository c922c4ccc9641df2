/*
 * Checks the responses module from geometry to damage: the stress- and critical-point placement
 * for several station layouts, the five-layer padding, and the conversion of a response table into
 * a season's critical values. It also checks the damage sums against a direct double formula and
 * the logarithmic path under enabled floating-point traps. The full analysis is compared with
 * closed-form half-space solutions and with a five-layer station built to match a four-layer one.
 * Every station comes from station(), with moduli 30000·k, Poisson 0.35 and two wheels.
 */
#include "overlay/responses.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

namespace overlay {
namespace {

using layered_elastic::ResponseColumn;

// A station in computing units with the example's dual tires.
OverlayState station(std::vector<std::int32_t> codes, std::vector<float> thickness) {
  // Only the layer data, the stiff-bottom flag and two identical wheels are set; every other
  // member keeps its default.
  OverlayState s;
  s.layer_count = static_cast<std::int32_t>(codes.size());
  for (std::size_t k = 0; k < codes.size(); ++k) {
    s.material[k] = codes[k];
    s.layer_modulus[k] = 30000.0f * static_cast<float>(k + 1);
    s.layer_poisson[k] = 0.35f;
  }
  for (std::size_t k = 0; k < thickness.size(); ++k) s.layer_thickness[k] = thickness[k];
  // The flag follows the last material code, as prepare_station sets it.
  s.stiff_bottom = codes.back() == stiff_bottom_layer ? 1 : 0;
  s.wheel_count = 2;
  s.wheel_load = {4500.0f, 4500.0f};
  s.tire_pressure = {100.0f, 100.0f};
  s.contact_radius = {3.785f, 3.785f};
  s.wheel_x = {-6.75f, 6.75f};
  return s;
}

// Each case lists its expected stress depths and the layers and depths of the critical points from
// point 5 on. Cases with four such entries expect layer 2 to count as old asphalt, and only
// critical - 4 entries are read.
TEST(EvaluationPoints, GeometryOfStressAndCriticalPoints) {
  struct Case {
    const char* what;
    OverlayState state;
    std::vector<double> stress_depths;
    std::vector<std::int32_t> critical_layers;  // points 5.. onward
    std::vector<double> critical_depths;        // points 5.. onward
  };
  const Case cases[] = {
      {"four layers on a stiff bottom",
       station({0, 3, 4, 6}, {2, 4, 8}),
       {2, 4, 6},
       {3, 3, 2, 2},
       {6, 6, 6, 6}},
      {"two layers", station({0, 4}, {2}), {2, 2}, {2, 2}, {2, 2}},
      {"two layers, stiff bottom", station({0, 6}, {2}), {2}, {1, 1}, {0, 0}},
      {"five layers",
       station({0, 5, 3, 4, 4}, {2, 4, 6, 8}),
       {2, 4, 9, 16, 20},
       {5, 5, 2, 2},
       {20, 20, 6, 6}},
      {"three layers on a stiff bottom", station({0, 1, 6}, {2, 6}), {2, 5}, {2, 2}, {2, 2}},
  };
  for (const Case& c : cases) {
    BralvinePoints points;
    const std::int32_t stress = build_points(c.state, stress_point_mode, points);
    ASSERT_EQ(stress, static_cast<std::int32_t>(c.stress_depths.size())) << c.what;
    for (std::size_t i = 0; i < c.stress_depths.size(); ++i) {
      // Every stress point is evaluated in the layer with its own number.
      EXPECT_EQ(points.layer[i], static_cast<std::int32_t>(i + 1)) << c.what;
      EXPECT_DOUBLE_EQ(points.depth[i], c.stress_depths[i]) << c.what << " point " << i + 1;
      EXPECT_EQ(points.x[i], 0.0);
      EXPECT_EQ(points.y[i], 0.0);
    }
    // The same points object is reused; critical mode overwrites its leading rows.
    const std::int32_t critical = build_points(c.state, critical_point_mode, points);
    const bool old_asphalt = is_old_asphalt(c.state.material[1]);
    EXPECT_EQ(critical, old_asphalt ? 8 : 6) << c.what;
    const double xw = c.state.wheel_x[0];
    const std::vector<double> x = {xw, 0.0, xw, 0.0, xw, 0.0, xw, 0.0};
    for (std::int32_t i = 0; i < critical; ++i) EXPECT_EQ(points.x[i], x[i]) << c.what;
    // The first pair lies on the surface and the second at the bottom of layer 1, whatever the
    // layout.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(points.depth[i], 0.0);
    for (int i = 2; i < 4; ++i) EXPECT_EQ(points.depth[i], c.state.layer_thickness[0]);
    for (std::int32_t i = 4; i < critical; ++i) {
      EXPECT_EQ(points.layer[i], c.critical_layers[i - 4]) << c.what << " point " << i + 1;
      EXPECT_DOUBLE_EQ(points.depth[i], c.critical_depths[i - 4]) << c.what << " point " << i + 1;
    }
  }
}

// Three layers have moduli 30000, 60000 and 90000. Layers 3 to 5 all take 90000, and the
// thicknesses use min(k, 2), giving 2, 6, 6, 6.
TEST(LayerSystem, FiveLayerCompletion) {
  const OverlayState s = station({0, 3, 4}, {2, 6});
  const layered_elastic::LayerSystem system = build_layer_system(s);
  EXPECT_EQ(system.modulus[2], 90000.0);
  EXPECT_EQ(system.modulus[3], 90000.0);
  EXPECT_EQ(system.modulus[4], 90000.0);
  EXPECT_EQ(system.thickness[0], 2.0);
  EXPECT_EQ(system.thickness[1], 6.0);
  EXPECT_EQ(system.thickness[2], 6.0);
  EXPECT_EQ(system.thickness[3], 6.0);
  EXPECT_EQ(system.interface_factor[2], 1.0);
}

// Row 7 sets only eps_x and row 8 only eps_y, so TSO comes from the largest tension, 95, at row 8.
// TSN takes 61 from row 4's eps_x over 55 and 40, and CS takes the larger of 300 and 280.
TEST(CriticalValues, LargestResponsesInReportUnits) {
  OverlayState s = station({0, 0, 4}, {2, 4});
  auto& r = s.responses;
  r.at(ResponseColumn::u_z, 1) = -0.0151;
  r.at(ResponseColumn::u_z, 2) = -0.0162;
  r.at(ResponseColumn::eps_x, 3) = -40e-6;  // tension is negative
  r.at(ResponseColumn::eps_y, 3) = -55e-6;
  r.at(ResponseColumn::eps_x, 4) = -61e-6;
  r.at(ResponseColumn::eps_y, 4) = 10e-6;
  r.at(ResponseColumn::eps_z, 5) = 300e-6;
  r.at(ResponseColumn::eps_z, 6) = 280e-6;
  r.at(ResponseColumn::eps_x, 7) = -90e-6;
  r.at(ResponseColumn::eps_y, 8) = -95e-6;
  // Season 2 writes index 1 of each per-season array.
  record_critical_values(s, 2);
  EXPECT_FLOAT_EQ(s.surface_deflection[1], 16.2f);
  EXPECT_FLOAT_EQ(s.strain_new_ac[1], 61.0f);
  EXPECT_FLOAT_EQ(s.strain_subgrade[1], 300.0f);
  EXPECT_FLOAT_EQ(s.strain_old_ac[1], 95.0f);

  // Season 3 writes index 2, which the call must leave at the 7.0 set just before.
  s.material[1] = coarse_seasonal;  // no old asphalt: TSO keeps its value
  s.strain_old_ac[2] = 7.0f;
  record_critical_values(s, 3);
  EXPECT_EQ(s.strain_old_ac[2], 7.0f);
}

// Direct double evaluation of the fatigue term, used as the reference for compute_damage.
double fatigue(double traffic, double shift, double a, double b, double c, double strain,
               double modulus) {
  return traffic / (shift * a * std::pow(strain, b) * std::pow(modulus / 14.696f, c));
}

// The new asphalt skips season 4 (strain -3) and the subgrade skips season 4 (strain 0), so their
// references sum three seasons. The old asphalt sums all four. Season 3 has zero traffic and adds
// 0 everywhere.
TEST(Damage, SumsOverTheSeasonsRecomputedInDouble) {
  OverlayState s = station({0, 5, 4}, {2, 4});
  s.season_traffic = {1.0e5f, 2.0e5f, 0.0f, 1.5e5f};
  s.strain_new_ac = {40.0f, 120.0f, 50.0f, -3.0f};  // winter in compression: no damage
  s.strain_old_ac = {90.0f, 200.0f, 100.0f, 60.0f};
  s.strain_subgrade = {250.0f, 400.0f, 260.0f, 0.0f};
  s.season_modulus[0] = {6.0e5f, 1.5e5f, 5.0e5f, 1.4e6f};
  s.season_modulus[1] = {5.0e5f, 1.2e5f, 4.0e5f, 1.1e6f};
  const float a = 4.47e17f, b = -3.291f, c = -0.854f, e = 9.94e17f, f = -4.477f;
  const float sfn = 18.4f, sfo = 10.0f;
  float dmax, dn, d_old, dr;
  compute_damage(s, sfn, sfo, a, b, c, e, f, dmax, dn, d_old, dr);
  double expect_dn = 0, expect_do = 0, expect_dr = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    expect_dn +=
        fatigue(s.season_traffic[i], sfn, a, b, c, s.strain_new_ac[i], s.season_modulus[0][i]);
    expect_dr += s.season_traffic[i] / (e * std::pow(double(s.strain_subgrade[i]), double(f)));
  }
  for (std::size_t i = 0; i < 4; ++i)
    expect_do +=
        fatigue(s.season_traffic[i], sfo, a, b, c, s.strain_old_ac[i], s.season_modulus[1][i]);
  EXPECT_NEAR(dn, expect_dn, 1e-6 * expect_dn);
  EXPECT_NEAR(d_old, expect_do, 1e-6 * expect_do);
  EXPECT_NEAR(dr, expect_dr, 1e-6 * expect_dr);
  EXPECT_EQ(dmax, std::max({dn, d_old, dr}));

  // A layer 2 that is not old asphalt must reset d_old to 0, not keep the previous call's sum.
  s.material[1] = coarse_seasonal;  // layer 2 no asphalt: no old-asphalt damage
  compute_damage(s, sfn, sfo, a, b, c, e, f, dmax, dn, d_old, dr);
  EXPECT_EQ(d_old, 0.0f);
  EXPECT_EQ(dmax, std::max(dn, dr));
}

// Exponents inside the accepted range whose powers leave the 8-byte range at extreme
// strains: the damage is what exact arithmetic would store, 0 or the cap, without a
// floating-point trap.
TEST(Damage, PowersBeyondTheDoubleRangeGiveTheStoredLimits) {
  // The fatigue case uses b = -40 and c = 0. Its exponent is 5 - 400 = -395, so it rounds to 0.
  // The rutting case uses f = 40, giving 5 + 400 = 405, so it reaches the cap.
  OverlayState s = station({0, 3, 4}, {2, 4});
  s.season_traffic = {1.0e5f, 1.0e5f, 1.0e5f, 1.0e5f};
  s.strain_new_ac = {1.0e-10f, 1.0e-10f, 1.0e-10f, 1.0e-10f};
  s.strain_subgrade = {1.0e-10f, 1.0e-10f, 1.0e-10f, 1.0e-10f};
  s.season_modulus[0] = {6.0e5f, 6.0e5f, 6.0e5f, 6.0e5f};
  float dmax, dn, d_old, dr;
  // With these traps enabled, any overflow, invalid operation or division by zero in the direct
  // formula raises a signal instead of passing quietly.
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  // 1e-10^-40 = 1e400: no fatigue damage; 1e-10^40 = 1e-400: rutting at the cap.
  compute_damage(s, 1.0f, 1.0f, 1.0f, -40.0f, 0.0f, 1.0f, 40.0f, dmax, dn, d_old, dr);
  const float new_ac = dn, subgrade = dr;
  // The modulus power alone overflows: (6e5 / 14.696)^-90 = 1e-415 in the divisor.
  compute_damage(s, 1.0f, 1.0f, 1.0f, 0.0f, -90.0f, 1.0f, 0.0f, dmax, dn, d_old, dr);
  // Traps are cleared before the assertions so that later tests run with the default
  // floating-point environment.
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(new_ac, 0.0f);
  EXPECT_EQ(subgrade, 1.0e30f);
  EXPECT_EQ(dn, 1.0e30f);
  EXPECT_EQ(dr, 4.0e5f);  // strain^0 = 1: the traffic itself
}

// All three layers have E 50000 and nu 0.35, forming a half-space. The unused layers 4 and 5 keep
// modulus 0. The tolerance is 0.2 % of the own-load term.
TEST(Responses, HomogeneousDeflectionUnderFarApartTires) {
  // Every layer alike: a half-space. Under a tire centre the own load gives
  // 2 p a (1 - nu^2) / E; the other tire, far away, acts as a point load
  // P (1 - nu^2) / (pi E s).
  OverlayState s = station({0, 3, 4}, {4, 6});
  s.layer_modulus = {50000.0f, 50000.0f, 50000.0f, 0.0f, 0.0f};
  s.wheel_x = {-100.0f, 100.0f};
  const double p = 100.0, a = s.contact_radius[0], nu = 0.35, e = 50000.0, spacing = 200.0;
  evaluate_responses(s, critical_point_mode);
  record_critical_values(s, 1);
  const double own = 2.0 * p * a * (1.0 - nu * nu) / e;
  // p·π·a² is the tire's total load P, so this is the point-load formula at a spacing of 200.
  const double other = p * 3.1415927 * a * a * (1.0 - nu * nu) / (3.1415927 * e * spacing);
  EXPECT_NEAR(s.surface_deflection[0], 1000.0 * (own + other), 1000.0 * own * 2e-3);
}

// The tires are 1000 apart, so the other tire's effect is neglected within the 0.2 % tolerance.
// Layer 2 counts as old asphalt here, so rows 7 and 8 exist.
TEST(Responses, HomogeneousCriticalStrainsOnTheTireAxis) {
  // A half-space under tires so far apart that each acts alone: on a tire's axis the
  // closed-form stresses of a uniformly loaded circle give the strains that the
  // critical values take at the bottoms of the asphalt layers and on the subgrade.
  OverlayState s = station({0, 0, 4}, {4, 4});
  s.layer_modulus = {100000.0f, 100000.0f, 100000.0f, 0.0f, 0.0f};
  s.wheel_x = {-500.0f, 500.0f};
  const double p = 100.0, a = s.contact_radius[0], nu = 0.35, e = 100000.0;
  // These are the axis stresses of a uniformly loaded circle. Horizontal strain is (sr - nu(sr +
  // sz))/E and vertical strain is (sz - 2·nu·sr)/E.
  auto axis_strains = [&](double z) {  // {horizontal, vertical}, compression positive
    const double root = std::sqrt(a * a + z * z);
    const double cube = std::pow(z / root, 3.0);
    const double sz = p * (1.0 - cube);
    const double sr = 0.5 * p * ((1.0 + 2.0 * nu) - 2.0 * (1.0 + nu) * z / root + cube);
    return std::array<double, 2>{(sr - nu * (sr + sz)) / e, (sz - 2.0 * nu * sr) / e};
  };
  evaluate_responses(s, critical_point_mode);
  record_critical_values(s, 3);
  // TSN is taken at the bottom of layer 1 (z = 4). TSO and CS are both taken at z = 8, the bottom
  // of layer 2 and the top of the subgrade.
  const double tsn = -1e6 * axis_strains(4.0)[0];
  const double tso = -1e6 * axis_strains(8.0)[0];
  const double cs = 1e6 * axis_strains(8.0)[1];
  EXPECT_NEAR(s.strain_new_ac[2], tsn, 2e-3 * tsn);
  EXPECT_NEAR(s.strain_old_ac[2], tso, 2e-3 * tso);
  EXPECT_NEAR(s.strain_subgrade[2], cs, 2e-3 * cs);
}

}  // namespace
}  // namespace overlay

namespace overlay {
namespace {

// The five-layer station's layers 3 and 4 share E 20000 and nu 0.40, and their thicknesses 5 + 7
// equal the four-layer station's 12. Its subgrade points are therefore equivalent, but they must
// pass through the half-space path.
TEST(Responses, FiveLayerSubgradeCarriedAcrossTheLastInterface) {
  // Layers 3 and 4 alike make the five-layer station the four-layer one with a
  // thicker layer 3, whose subgrade the analysis evaluates in its own layer 4.
  OverlayState five = station({0, 3, 3, 3, 4}, {2, 6, 5, 7});
  five.layer_modulus = {500000.0f, 30000.0f, 20000.0f, 20000.0f, 8000.0f};
  five.layer_poisson = {0.35f, 0.40f, 0.40f, 0.40f, 0.45f};
  OverlayState four = station({0, 3, 3, 4}, {2, 6, 12});
  four.layer_modulus = {500000.0f, 30000.0f, 20000.0f, 8000.0f, 0.0f};
  four.layer_poisson = {0.35f, 0.40f, 0.40f, 0.45f, 0.0f};

  evaluate_responses(four, critical_point_mode);
  record_critical_values(four, 1);
  const float expected_cs = four.strain_subgrade[0];
  // `expected` refers to four.responses, which is not evaluated again below, so it keeps the
  // stress-mode rows.
  evaluate_responses(four, stress_point_mode);
  const BralvineResponseTable& expected = four.responses;

  evaluate_responses(five, critical_point_mode);
  record_critical_values(five, 1);
  // A positive CS makes sure the 1 % comparison is not between two zeros.
  EXPECT_GT(expected_cs, 0.0f);
  EXPECT_NEAR(five.strain_subgrade[0], expected_cs, 0.01f * expected_cs);
  evaluate_responses(five, stress_point_mode);
  for (int column : {ResponseColumn::sigma_x, ResponseColumn::sigma_y, ResponseColumn::sigma_z,
                     ResponseColumn::eps_z}) {
    // Row 4 of the four-layer station and row 5 of the five-layer one are both at the top of the
    // subgrade. The 1e-9 absolute term covers columns near zero.
    const double want = expected.at(column, 4);
    EXPECT_NEAR(five.responses.at(column, 5), want, 0.01 * std::fabs(want) + 1e-9)
        << "column " << column;
  }
}

}  // namespace
}  // namespace overlay
