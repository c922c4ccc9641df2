/*
 * Tests the homogeneous half-space routines against closed forms. The hypergeometric series is
 * checked against complete elliptic integrals. The surface routine is checked at a uniform
 * circle's centre, at its edge and outside it. The layer-1 routine is checked just off a load's
 * axis against the on-axis value. A fixture holds one load and three points in arrays and builds a
 * NormalizedGeometry of spans into them, so the fixture must outlive every geometry it returns. A
 * last test fills rows with 1 to catch any write a routine makes to a point that is not its own.
 */
#include "layered_elastic/half_space.h"

#include <gtest/gtest.h>

#include <cmath>

namespace layered_elastic {
namespace {

TEST(Hypergeometric, MatchesTheEllipticIntegralForms) {
  for (double x : {0.0001, 0.2, 0.5, 0.81, 0.95}) {
    SCOPED_TRACE(x);
    // std::comp_ellint_1 and std::comp_ellint_2 take the modulus k, so the series argument x = k^2
    // enters them as sqrt(x).
    const double k = std::sqrt(x);
    const double e = std::comp_ellint_2(k);
    const double kk = std::comp_ellint_1(k);
    // Terms stop at 1e-5; near x = 1 they fall slowly, so the tail adds up.
    const double tol = x < 0.9 ? 1e-4 : 2e-3;
    EXPECT_NEAR(hypergeometric_2f1(-0.5, 1.0, x), 2.0 / M_PI * e, tol);
    EXPECT_NEAR(hypergeometric_2f1(0.5, 2.0, x), 4.0 / (M_PI * x) * (e - (1 - x) * kk), tol);
  }
}

// By default every point is in layer 1 at depth 0, so the three points are all surface points
// under one load of p = 90, a = 1.5 centred at the origin.
struct HalfSpaceFixture {
  std::array<double, 1> pressure{90};
  std::array<double, 1> radius{1.5};
  std::array<double, 1> load_x{0.0};
  std::array<double, 1> load_y{0.0};
  std::array<std::int32_t, 3> layer{1, 1, 1};
  std::array<double, 3> point_x{};
  std::array<double, 3> point_y{};
  std::array<double, 3> depth{};
  std::array<ComponentRow, 3> running{};

  NormalizedGeometry geometry() const {
    NormalizedGeometry g;
    g.pressure = pressure;
    g.radius = radius;
    g.load_x = load_x;
    g.load_y = load_y;
    g.layer = layer;
    g.point_x = point_x;
    g.point_y = point_y;
    g.depth = depth;
    return g;
  }
};

TEST(SurfaceHalfSpace, CentreEdgeAndOutside) {
  const double nu = 0.3;
  const double e = 50000;
  HalfSpaceFixture f;
  // Point 0 is at the centre (r = 0), point 1 at the edge (r = a = 1.5, theta = 90 degrees) and
  // point 2 outside (r = 4, so r^2 = 16 in the expected stresses).
  f.point_x = {0.0, 0.0, 4.0};
  f.point_y = {0.0, 1.5, 0.0};
  add_surface_half_space(f.geometry(), nu, e, f.running);
  const double p = 90;
  const double a = 1.5;
  // Centre: Boussinesq's uniform circle.
  EXPECT_NEAR(f.running[0][component_u_z], -2 * (1 - nu * nu) * p * a / e, 1e-15);
  EXPECT_EQ(f.running[0][component_sigma_z], p);
  EXPECT_EQ(f.running[0][component_u_x], 0.0);
  EXPECT_NEAR(f.running[0][component_sigma_x], (1 + 2 * nu) / 2 * p, 1e-12);
  // Edge, on the y axis (theta = 90 degrees).
  EXPECT_NEAR(f.running[1][component_u_z], -4 * (1 - nu * nu) * p * a / (3.141592f * e), 1e-15);
  EXPECT_EQ(f.running[1][component_sigma_z], 0.5 * p);
  EXPECT_NEAR(f.running[1][component_u_y], (1 - 2 * nu) * (1 + nu) * p * a / (2 * e), 1e-15);
  EXPECT_NEAR(f.running[1][component_u_x], 0.0, 1e-18);
  // Outside: no vertical or out-of-plane shear stress; radial stress is -(1 - 2 nu) p a^2/(2 r^2).
  EXPECT_EQ(f.running[2][component_sigma_z], 0.0);
  EXPECT_EQ(f.running[2][component_tau_xz], 0.0);
  EXPECT_EQ(f.running[2][component_tau_yz], 0.0);
  // At (4, 0) theta is 0, so sigma_x is the radial stress and sigma_y the hoop stress, which has
  // the same size and the opposite sign.
  EXPECT_NEAR(f.running[2][component_sigma_x], -(1 - 2 * nu) * p * a * a / (2 * 16.0), 1e-12);
  EXPECT_NEAR(f.running[2][component_sigma_y], (1 - 2 * nu) * p * a * a / (2 * 16.0), 1e-12);
}

TEST(Layer1HalfSpace, OffAxisIntegrationApproachesTheAxisClosedForm) {
  const double nu = 0.35;
  const double e = 30000;
  HalfSpaceFixture f;
  // Point 0 lies on the axis and takes the closed form; points 1 and 2 lie 1e-3 off it along x and
  // along y and go through the integration over the circle.
  f.point_x = {0.0, 1e-3, 0.0};
  f.point_y = {0.0, 0.0, 1e-3};
  f.depth = {0.8, 0.8, 0.8};
  add_layer1_half_space(f.geometry(), nu, e, f.running);
  const double z = 0.8;
  const double a = 1.5;
  // R = sqrt(2.25 + 0.64) = 1.7, so the expected sigma_z is 90 (1 - 0.512/4.913), about 80.6.
  const double big_r = std::sqrt(a * a + z * z);
  EXPECT_NEAR(f.running[0][component_sigma_z], 90 * (1 - z * z * z / (big_r * big_r * big_r)),
              1e-12);
  EXPECT_EQ(f.running[0][component_tau_xz], 0.0);
  EXPECT_EQ(f.running[0][component_u_x], 0.0);
  for (int i = 1; i <= 2; ++i) {
    for (Component c : {component_u_z, component_sigma_x, component_sigma_y, component_sigma_z}) {
      // The tolerance is relative: 2e-4 of the on-axis value, for each of the four components.
      EXPECT_NEAR(f.running[i][c], f.running[0][c], 2e-4 * std::fabs(f.running[0][c])) << i << c;
    }
  }
  // Rotating the point by 90 degrees about the load's axis swaps x and y.
  EXPECT_NEAR(f.running[1][component_sigma_x], f.running[2][component_sigma_y], 1e-9);
  EXPECT_NEAR(f.running[1][component_tau_xz], f.running[2][component_tau_yz], 1e-12);
}

TEST(HalfSpace, EachRoutineTouchesOnlyItsOwnPoints) {
  HalfSpaceFixture f;
  // Point 0 is in layer 2 at depth 3, point 1 is on the surface and point 2 is in layer 1 at depth
  // 0.5.
  f.layer = {2, 1, 1};
  f.depth = {3.0, 0.0, 0.5};
  for (auto& row : f.running) row.fill(1.0);
  // Only the first row is passed, and point 0 is not at depth 0, so the surface routine has
  // nothing to write there.
  add_surface_half_space(f.geometry(), 0.35, 30000, std::span<ComponentRow>(f.running).first(1));
  for (double v : f.running[0]) EXPECT_EQ(v, 1.0);
  // Of the two rows passed, point 0 lies in layer 2 and point 1 at depth 0, so neither is a
  // layer-1 point below the surface.
  add_layer1_half_space(f.geometry(), 0.35, 30000, std::span<ComponentRow>(f.running).first(2));
  for (double v : f.running[0]) EXPECT_EQ(v, 1.0);
  for (double v : f.running[1]) EXPECT_EQ(v, 1.0);
}

}  // namespace
}  // namespace layered_elastic
