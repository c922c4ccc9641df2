/*
 * Checks response_row on sample stress states. Principal stresses must be descending roots of the
 * stress determinant that sum to the trace, and strains must match Hooke's law with layer 2's
 * constants. Displacements and the step must be copied unchanged. Further cases cover equal roots,
 * zero principal values when there is nothing to resolve, and zero rows outside layers 1 to 4.
 */
#include "layered_elastic/response_table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace layered_elastic {
namespace {

LayerSystem system_for_strains() {
  LayerSystem s;
  s.modulus = {400000, 40000, 15000, 10000, 10000};
  s.poisson_ratio = {0.35, 0.4, 0.4, 0.45, 0.45};
  s.thickness = {4, 8, 12, 12};
  return s;
}

ComponentRow sums(double sx, double sy, double sz, double tyz, double txz, double txy) {
  ComponentRow row{};
  row[component_u_z] = -0.01;
  row[component_u_x] = 0.002;
  row[component_u_y] = -0.003;
  row[component_sigma_x] = sx;
  row[component_sigma_y] = sy;
  row[component_sigma_z] = sz;
  row[component_tau_yz] = tyz;
  row[component_tau_xz] = txz;
  row[component_tau_xy] = txy;
  return row;
}

// det(S - lambda I), expanded along the first row; it vanishes when lambda is a principal stress.
double stress_determinant(const ComponentRow& q, double lambda) {
  const double a = q[component_sigma_x] - lambda;
  const double b = q[component_sigma_y] - lambda;
  const double c = q[component_sigma_z] - lambda;
  const double yz = q[component_tau_yz];
  const double xz = q[component_tau_xz];
  const double xy = q[component_tau_xy];
  return a * (b * c - yz * yz) - xy * (xy * c - yz * xz) + xz * (xy * yz - b * xz);
}

TEST(ResponseRow, PrincipalStressesAreSortedRootsOfTheCubic) {
  const ComponentRow cases[] = {sums(30, -12, 55, 7, -9, 4), sums(1, 2, 3, 0, 0, 0),
                                sums(-5, -5, 20, 0, 3, 0), sums(80, 68, 68, 0, 0, 0)};
  const LayerSystem s = system_for_strains();
  for (const ComponentRow& q : cases) {
    const PointResponse row = response_row(s, 2, 5.0, q, 0.1);
    // Dividing the determinant by scale cubed makes the tolerance relative. The first case has
    // scale 30 + 12 + 55 = 97.
    const double scale = std::fabs(q[component_sigma_x]) + std::fabs(q[component_sigma_y]) +
                         std::fabs(q[component_sigma_z]);
    EXPECT_GE(row[sigma_1 - 1], row[sigma_2 - 1]);
    EXPECT_GE(row[sigma_2 - 1], row[sigma_3 - 1]);
    // The angles 2 pi/3 and 4 pi/3 are 4-byte values: roots to about 1e-7.
    for (int k : {sigma_1, sigma_2, sigma_3}) {
      EXPECT_NEAR(stress_determinant(q, row[k - 1]) / (scale * scale * scale), 0.0, 1e-6);
    }
    EXPECT_NEAR(row[sigma_1 - 1] + row[sigma_2 - 1] + row[sigma_3 - 1],
                q[component_sigma_x] + q[component_sigma_y] + q[component_sigma_z], 1e-6 * scale);
    // Layer 2's modulus and Poisson ratio from system_for_strains.
    const double e = 40000;
    const double nu = 0.4;
    EXPECT_DOUBLE_EQ(row[eps_1 - 1],
                     (row[sigma_1 - 1] - nu * (row[sigma_3 - 1] + row[sigma_2 - 1])) / e);
    EXPECT_DOUBLE_EQ(
        row[eps_z - 1],
        (q[component_sigma_z] - nu * (q[component_sigma_x] + q[component_sigma_y])) / e);
    // Exact comparisons, because these values are copied, not computed.
    EXPECT_EQ(row[u_z - 1], -0.01);
    EXPECT_EQ(row[u_x - 1], 0.002);
    EXPECT_EQ(row[u_y - 1], -0.003);
    EXPECT_EQ(row[initial_step - 1], 0.1);
  }
}

TEST(ResponseRow, EqualPrincipalStressesKeepTheirOrder) {
  // Equal normal stresses give p of 0, so the values come back exactly as copied, 7.
  const PointResponse row = response_row(system_for_strains(), 1, 0.0, sums(7, 7, 7, 0, 0, 0), 0.2);
  EXPECT_EQ(row[sigma_1 - 1], 7.0);
  EXPECT_EQ(row[sigma_2 - 1], 7.0);
  EXPECT_EQ(row[sigma_3 - 1], 7.0);
}

TEST(ResponseRow, NoCompressionToResolveGivesZeroPrincipalValues) {
  // Pure shear, and a tension in z offset by horizontal compression.
  for (const ComponentRow& q : {sums(0, 0, 0, 3, -2, 5), sums(4, 3.999999, -7.999999, 0, 1, 0)}) {
    const PointResponse row = response_row(system_for_strains(), 3, 20.0, q, 0.1);
    for (int k = sigma_1; k <= eps_3; ++k) EXPECT_EQ(row[k - 1], 0.0) << k;
  }
}

TEST(ResponseRow, PointBelowTheSurfaceOutsideLayers1To4IsZero) {
  // At depth 40, each of these layers takes the early return, leaving only initial_step set.
  for (std::int32_t layer : {5, 0, -1}) {
    const PointResponse row =
        response_row(system_for_strains(), layer, 40.0, sums(1, 2, 3, 4, 5, 6), 0.05);
    for (int k = sigma_x; k <= eps_z; ++k) EXPECT_EQ(row[k - 1], 0.0) << k;
    EXPECT_EQ(row[initial_step - 1], 0.05);
  }
}

}  // namespace
}  // namespace layered_elastic
