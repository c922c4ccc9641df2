/*
 * Turns one point's nine integrated sums into its response row. Stresses and displacements are
 * copied, and normal strains follow from Hooke's law with the point's layer constants. When the
 * state is worth resolving, principal stresses come from the stress invariants by the
 * trigonometric roots of the cubic, sorted, with their strains. A point below the surface outside
 * layers 1 to 4 keeps zeros everywhere except initial_step.
 */
#include "layered_elastic/response_table.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace layered_elastic {

namespace {

constexpr double zero_stress = 0.00001f;
constexpr double third = 0.3333333333333333;
constexpr double one_over_27 = 0.037037037037037035;
constexpr double two_pi_over_3 = 2.0943947f;
constexpr double four_pi_over_3 = 4.1887894f;

// Columns are numbered from 1, so column k is stored at index k - 1.
double& col(PointResponse& row, ResponseColumn k) { return row[k - 1]; }

}  // namespace

PointResponse response_row(const LayerSystem& system, std::int32_t layer, double depth,
                           const ComponentRow& sums, double initial_step) {
  PointResponse row{};
  col(row, ResponseColumn::initial_step) = initial_step;
  const bool in_a_layer = layer >= 1 && layer <= 4;
  // A point below the surface outside layers 1 to 4 was not evaluated.
  if (!in_a_layer && depth != 0.0) return row;
  // A surface point is computed with layer 1's constants whatever layer it names.
  const int k = in_a_layer ? layer : 1;
  const double e = system.modulus[k - 1];
  const double nu = system.poisson_ratio[k - 1];

  const double sx = sums[component_sigma_x];
  const double sy = sums[component_sigma_y];
  const double sz = sums[component_sigma_z];
  const double tyz = sums[component_tau_yz];
  const double txz = sums[component_tau_xz];
  const double txy = sums[component_tau_xy];
  col(row, sigma_x) = sx;
  col(row, sigma_y) = sy;
  col(row, sigma_z) = sz;
  col(row, tau_yz) = tyz;
  col(row, tau_xz) = txz;
  col(row, tau_xy) = txy;

  const double i1 = sx + sy + sz;
  // A state without compression worth resolving keeps principal values of 0.
  if (!(std::fabs(i1) < zero_stress && sz < zero_stress)) {
    const double i2 = (sx + sz) * sy - txy * txy + sx * sz - tyz * tyz - txz * txz;
    const double i3 =
        2.0 * txy * tyz * txz + sx * sy * sz - sy * txz * txz - sx * tyz * tyz - sz * txy * txy;
    // p is the linear coefficient of the cubic shifted by the mean stress. It is 0 for equal
    // roots, as with sums 7, 7, 7 (i1 21, i2 147), and principal then keeps sx, sy, sz unsorted.
    // For 80, 68, 68: i2 15504, p -48, rho 4.
    const double p = (3.0 * i2 - i1 * i1) * third;
    std::array<double, 3> principal = {sx, sy, sz};
    if (p < 0.0) {
      const double q = ((9.0 * i2 - 2.0 * i1 * i1) * i1 - 27.0 * i3) * one_over_27;
      const double rho = std::sqrt(-third * p);
      // c is clamped so acos never sees a rounding past ±1. For 80, 68, 68: q is -128, c 1, phi 0
      // and mean 72, giving roots of 80, about 68 and about 68.
      const double c = std::clamp(3.0 * q / (2.0 * rho * p), -1.0, 1.0);
      const double phi = std::acos(c) * third;
      const double mean = i1 * third;
      principal = {mean + 2.0 * rho * std::cos(phi),
                   mean + 2.0 * rho * std::cos(phi + two_pi_over_3),
                   mean + 2.0 * rho * std::cos(phi + four_pi_over_3)};
      // Descending, so sigma_1 is the largest.
      std::sort(principal.begin(), principal.end(), std::greater<double>());
    }
    col(row, sigma_1) = principal[0];
    col(row, sigma_2) = principal[1];
    col(row, sigma_3) = principal[2];
    col(row, eps_1) = (principal[0] - nu * (principal[2] + principal[1])) / e;
    col(row, eps_2) = (principal[1] - nu * (principal[2] + principal[0])) / e;
    col(row, eps_3) = (principal[2] - nu * (principal[1] + principal[0])) / e;
  }
  col(row, u_x) = sums[component_u_x];
  col(row, u_y) = sums[component_u_y];
  col(row, u_z) = sums[component_u_z];
  // Normal strains are set even when the principal values stay 0.
  col(row, eps_x) = (sx - nu * (sy + sz)) / e;
  col(row, eps_y) = (sy - nu * (sx + sz)) / e;
  col(row, eps_z) = (sz - nu * (sx + sy)) / e;
  return row;
}

}  // namespace layered_elastic
