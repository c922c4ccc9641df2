/*
 * Checks the integrands on worked numbers. Each test builds one PointIntegrand for a point at a
 * given layer and depth, with the layer coefficients and material data. It then calls
 * add_pair_integrand with fixed Bessel values and weight, so the expected rows depend only on the
 * pair's position. add_pair_integrand adds into the row it is given: every row starts zeroed, and
 * calling it twice sums two loads.
 */
#include "layered_elastic/integrands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace layered_elastic {
namespace {

// The worked pair: load 2 of p = 95, a = 0.75 with J1(m a) = 0.41, J0 = 0.31, J1 = 0.44.
constexpr double m = 1.3;
// The weight is p a J1(m a) from the comment above: 95 × 0.75 × 0.41 = 29.2125.
constexpr double load_weight = 95 * 0.75 * 0.41;
constexpr double j0 = 0.31;
constexpr double j1 = 0.44;

// Fills the trigonometric fields straight from theta, so the worked rows do not depend on how
// pair_geometry derives them.
PairGeometry worked_pair(double r, double theta) {
  PairGeometry pair;
  pair.r = r;
  pair.cos_theta = std::cos(theta);
  pair.sin_theta = std::sin(theta);
  pair.cos_2theta = std::cos(2 * theta);
  pair.sin_2theta = std::sin(2 * theta);
  return pair;
}

void expect_row_near(const ComponentRow& got, const ComponentRow& want) {
  for (int c = 0; c < 9; ++c) {
    // The expected values carry nine significant digits, hence the 2e-8 relative band. The 1e-15
    // floor means an expected 0 demands |got| ≤ 1e-15.
    EXPECT_NEAR(got[c], want[c], 2e-8 * std::fabs(want[c]) + 1e-15) << "component " << c;
  }
}

LayerCoefficients layer2_coefficients() {
  LayerCoefficients c{};
  // layer_coefficient_start(2) = 4 × 2 − 6 = 2, so slots 2..5 hold A2..D2. Every other slot stays
  // 0.
  c[layer_coefficient_start(2)] = 0.12;
  c[layer_coefficient_start(2) + 1] = -0.34;
  c[layer_coefficient_start(2) + 2] = 0.056;
  c[layer_coefficient_start(2) + 3] = 0.21;
  return c;
}

TEST(LayerIntegrand, WorkedExampleLayer2) {
  // Depth 1.7 lies between the interface depths 1 and 2.4, in layer 2. Only layer 2's modulus and
  // Poisson's ratio are nonzero.
  const PointIntegrand point = layer_integrand(2, 1.7, {1, 2.4, 3, 4}, {0, 45000, 0, 0, 0},
                                               {0, 0.38, 0, 0, 0}, m, layer2_coefficients());
  ComponentRow row{};
  add_pair_integrand(row, point, load_weight, j0, j1, m, worked_pair(0.9, 0.7));
  expect_row_near(row, {-6.89636167e-07, -1.99635624e-05, -1.68150766e-05, 0.131342205,
                        -0.0576360782, 1.47565353, -1.07265262, -1.27349806, 0.547837056});
}

TEST(LayerIntegrand, OnTheAxisOnlyAxialComponents) {
  const PointIntegrand point = layer_integrand(2, 1.7, {1, 2.4, 3, 4}, {0, 45000, 0, 0, 0},
                                               {0, 0.38, 0, 0, 0}, m, layer2_coefficients());
  ComponentRow row{};
  // j0 and j1 are passed in, not computed from r, so entries 0 and 5 match the worked example
  // exactly. At r = 0 entries 3 and 4 coincide.
  add_pair_integrand(row, point, load_weight, j0, j1, m, worked_pair(0.0, 0.0));
  expect_row_near(row, {-6.89636167e-07, 0, 0, 0.036853064, 0.036853064, 1.47565353, 0, 0, 0});
}

TEST(SurfaceIntegrand, WorkedExample) {
  const PointIntegrand point = surface_integrand(1.0, 0.8, -0.55, 0.38, m);
  ComponentRow row{};
  add_pair_integrand(row, point, load_weight, j0, j1, m, worked_pair(0.9, 0.7));
  // Entries 5 to 7 are exactly 0 here.
  expect_row_near(
      row, {1.76937608, 0.787282179, 0.663118632, -2.31868113, -2.88547159, 0, 0, 0, 1.6430926});
}

TEST(LayerIntegrand, HomogeneousLayerIsTheHalfSpaceTransform) {
  // B = 2 nu e^(-m lambda1), D = e^(-m lambda1) in layer 2 of a homogeneous system:
  // Uz = -(1 + nu)(2 - 2 nu + m z) e^(-m z) W J0 / (m E).
  const double nu = 0.35;
  const double e = 30000;
  const double z = 1.6;
  LayerCoefficients c{};
  // Slots 3 and 5 are B2 and D2. With lambda1 = 1, e^(−m lambda1) = e^(−1.3).
  c[layer_coefficient_start(2) + 1] = 2 * nu * std::exp(-m);
  c[layer_coefficient_start(2) + 3] = std::exp(-m);
  const PointIntegrand point =
      layer_integrand(2, z, {1, 2, 3, 4}, {e, e, e, e, e}, {nu, nu, nu, nu, nu}, m, c);
  ComponentRow row{};
  add_pair_integrand(row, point, load_weight, j0, j1, m, worked_pair(0.0, 0.0));
  const double want =
      -(1 + nu) * (2 - 2 * nu + m * z) * std::exp(-m * z) * load_weight * j0 / (m * e);
  // Absolute tolerance, since want is of order 1e-4 or smaller.
  EXPECT_NEAR(row[component_u_z], want, 1e-14);
}

TEST(LayerIntegrand, DeepInTheLayerAtLargeMAddsExactlyZero) {
  LayerCoefficients c;
  c.fill(0.3);
  // All 14 coefficients are nonzero (0.3), so the zeros must come from depth and m alone: m z = 7
  // × 5 = 35. EXPECT_EQ demands exact zeros, not small values.
  const PointIntegrand point = layer_integrand(3, 5.0, {1, 2, 8, 9}, {1e5, 1e5, 1e5, 1e5, 1e5},
                                               {0.35, 0.35, 0.35, 0.35, 0.35}, 7.0, c);
  ComponentRow row{};
  add_pair_integrand(row, point, load_weight, j0, j1, 7.0, worked_pair(0.9, 0.7));
  for (double v : row) EXPECT_EQ(v, 0.0);
}

TEST(PairIntegrand, OppositeLoadsCancelHorizontalAndAddVertical) {
  const PointIntegrand point = layer_integrand(2, 1.7, {1, 2.4, 3, 4}, {0, 45000, 0, 0, 0},
                                               {0, 0.38, 0, 0, 0}, m, layer2_coefficients());
  ComponentRow one{};
  add_pair_integrand(one, point, load_weight, j0, j1, m, pair_geometry(-1.2, 0.0, 0.0, 0.0));
  ComponentRow both{};
  add_pair_integrand(both, point, load_weight, j0, j1, m, pair_geometry(-1.2, 0.0, 0.0, 0.0));
  // Two loads mirrored at x = ±1.2 on the axis: horizontal displacements and the xz, yz shears
  // cancel, while the others double.
  add_pair_integrand(both, point, load_weight, j0, j1, m, pair_geometry(1.2, 0.0, 0.0, 0.0));
  for (Component c : {component_u_x, component_u_y, component_tau_xz, component_tau_yz}) {
    EXPECT_NEAR(both[c], 0.0, 1e-15 + 1e-15 * std::fabs(one[c])) << c;
  }
  for (Component c :
       {component_u_z, component_sigma_x, component_sigma_y, component_sigma_z, component_tau_xy}) {
    EXPECT_NEAR(both[c], 2 * one[c], 1e-15 + 1e-14 * std::fabs(one[c])) << c;
  }
}

}  // namespace
}  // namespace layered_elastic
