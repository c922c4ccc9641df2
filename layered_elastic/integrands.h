// The integrands of the Hankel integrals at one node m: for a point, the layer
// kernels that do not depend on the load; for a load-point pair, their product with
// the load weight and the Bessel functions, rotated to Cartesian components and added
// into the point's row of the integrand table. Lengths in units of thickness 1.
#pragma once

#include <array>
#include <cmath>

#include "layered_elastic/lanes.h"
#include "layered_elastic/layer_kernel.h"

namespace layered_elastic {

// One row of the integrand table or of the running integrals.
using ComponentRow = std::array<double, 9>;
enum Component : int {
  component_u_z = 0,
  component_u_x,
  component_u_y,
  component_sigma_x,
  component_sigma_y,
  component_sigma_z,
  component_tau_yz,
  component_tau_xz,
  component_tau_xy
};

// Geometry of one load-point pair, fixed for the whole integration.
struct PairGeometry {
  double r = 0.0;  // horizontal distance, load centre to point
  double cos_theta = 1.0;
  double sin_theta = 0.0;
  double cos_2theta = 1.0;
  double sin_2theta = 0.0;
  int bessel_slot = 0;  // index of r among the distinct distances
};

PairGeometry pair_geometry(double load_x, double load_y, double point_x, double point_y);

// The point's share of the integrand at m; with the load weight W = p a J1(m a):
// Uz = uz W J0, Ur = ur W J1, ISO = iso W J0, DEV = (J1/(m r) - J0/2) W dev,
// SZ = sz W J0, TRZ = trz W J1. V is one value per lane (layered_elastic/lanes.h).
template <class V>
struct PointIntegrandLanes {
  V uz{};
  V ur{};
  V iso{};
  V dev{};
  V sz{};
  V trz{};
};
using PointIntegrand = PointIntegrandLanes<double>;

// A point at depth exactly 0: layer 1's correction part at the surface, divided by
// 4(1 - nu1); no sigma_z and no shear on the vertical planes.
// With e1 = cut_exp(m lambda1) given, as the node loop shares it with the kernel.
template <class L>
PointIntegrandLanes<typename L::V> surface_integrand_lanes(const typename L::V& e1,
                                                           const typename L::V& a1,
                                                           const typename L::V& c1, double nu1,
                                                           const typename L::V& m) {
  using V = typename L::V;
  const V shear_part = (a1 + 2.0 * nu1 * c1) * e1;  // S without the load weight
  PointIntegrandLanes<V> out;
  out.uz = (a1 - (1.0 - 2.0 * nu1) * c1) * e1 / m;
  out.ur = shear_part / m;
  out.iso = -2.0 * (1.0 + nu1) * shear_part;
  // DEV = -2 (1 - nu)(J0 - 2 J1/(m r)) S = (J1/(m r) - J0/2) 4 (1 - nu) S
  out.dev = 4.0 * (1.0 - nu1) * shear_part;
  return out;
}

namespace detail {

template <class L>
PointIntegrandLanes<typename L::V> layer1_integrand_lanes(double z, double lambda1, double nu,
                                                          const typename L::V& m,
                                                          const typename L::V& a,
                                                          const typename L::V& c) {
  using V = typename L::V;
  const V ea = cut_exp_lanes<L>(m * (lambda1 - z));
  const V eb = cut_exp_lanes<L>(m * (lambda1 + z));
  const V t = m * z;
  const double nu2 = nu * nu;
  const V v =
      (a - (2.0 - 4.0 * nu - t) * c) * ea +
      ((3.0 - 4.0 * nu + 2.0 * t) * a - (2.0 - 8.0 * nu + 8.0 * nu2 + (1.0 - 4.0 * nu) * t) * c) *
          eb;
  const V u = (a + (1.0 + t) * c) * ea + ((3.0 - 4.0 * nu - 2.0 * t) * a -
                                          (1.0 - 8.0 * nu + 8.0 * nu2 - (1.0 - 4.0 * nu) * t) * c) *
                                             eb;
  const V h =
      (a + (1.0 + 4.0 * nu + t) * c) * ea +
      ((3.0 + 4.0 * nu - 2.0 * t) * a - (1.0 - 4.0 * nu - 8.0 * nu2 - (1.0 - 4.0 * nu) * t) * c) *
          eb;
  const V n = (a - (1.0 - 2.0 * nu - t) * c) * ea +
              ((1.0 - 2.0 * nu + (1.0 - 4.0 * nu) * t) * c - (1.0 + 2.0 * t) * a) * eb;
  const V tr = (a + (2.0 * nu + t) * c) * ea -
               ((1.0 - 2.0 * t) * a + (2.0 * nu + (1.0 - 4.0 * nu) * t) * c) * eb;
  PointIntegrandLanes<V> out;
  out.uz = v / m;
  out.ur = u / m;
  out.iso = -0.5 * h;
  out.dev = u;
  out.sz = n;
  out.trz = -tr;
  return out;
}

}  // namespace detail

// A point below the surface in layer k (1 to 4) at normalised depth z. Layer 1 gives
// its correction part without (1 + nu1)/E1; layers 2 to 4 their full solution with it.
// `coefficients` are the kernel's 14 (layer_coefficient_start).
template <class L>
PointIntegrandLanes<typename L::V> layer_integrand_lanes(int layer, double z,
                                                         const std::array<double, 4>& lambda,
                                                         const std::array<double, 5>& modulus,
                                                         const std::array<double, 5>& poisson_ratio,
                                                         const typename L::V& m,
                                                         const typename L::V* coefficients) {
  using V = typename L::V;
  if (layer == 1) {
    return detail::layer1_integrand_lanes<L>(z, lambda[0], poisson_ratio[0], m, coefficients[0],
                                             coefficients[1]);
  }
  const int first = layer_coefficient_start(layer);
  const V a = coefficients[first];
  const V b = coefficients[first + 1];
  const V c = coefficients[first + 2];
  const V d = coefficients[first + 3];
  const double nu = poisson_ratio[layer - 1];
  const double e = modulus[layer - 1];
  const V ea = cut_exp_lanes<L>(m * (lambda[layer - 1] - z));
  const V eb = cut_exp_lanes<L>(m * (z - lambda[layer - 2]));
  const V t = m * z;
  const V v = (a - (2.0 - 4.0 * nu - t) * c) * ea - (b + (2.0 - 4.0 * nu + t) * d) * eb;
  const V u = (a + (1.0 + t) * c) * ea + (b - (1.0 - t) * d) * eb;
  const V h = (a + (1.0 + 4.0 * nu + t) * c) * ea + (b - (1.0 + 4.0 * nu - t) * d) * eb;
  const V n = (a - (1.0 - 2.0 * nu - t) * c) * ea + (b + (1.0 - 2.0 * nu + t) * d) * eb;
  const V tr = (a + (2.0 * nu + t) * c) * ea - (b - (2.0 * nu - t) * d) * eb;
  const V displacement_factor = (1.0 + nu) / (m * e);
  PointIntegrandLanes<V> out;
  out.uz = displacement_factor * v;
  out.ur = -displacement_factor * u;
  out.iso = -0.5 * h;
  out.dev = u;
  out.sz = n;
  out.trz = -tr;
  return out;
}

// Adds one load's contribution at the pair's Bessel values into the point's row
// (nine values in the component order).
template <class V, class Row>
void add_pair_integrand_lanes(Row& row, const PointIntegrandLanes<V>& point, const V& load_weight,
                              const V& j0, const V& j1, const V& m, const PairGeometry& pair) {
  const V w_j0 = load_weight * j0;
  const V iso = point.iso * w_j0;
  row[component_u_z] += point.uz * w_j0;
  if (pair.r != 0.0) {
    const V w_j1 = load_weight * j1;
    const V dev = (j1 / (m * pair.r) - 0.5 * j0) * load_weight * point.dev;
    row[component_sigma_x] += iso + dev * pair.cos_2theta;
    row[component_sigma_y] += iso - dev * pair.cos_2theta;
    row[component_tau_xy] += dev * pair.sin_2theta;
    const V ur = point.ur * w_j1;
    row[component_u_x] += ur * pair.cos_theta;
    row[component_u_y] += ur * pair.sin_theta;
    const V trz = point.trz * w_j1;
    row[component_tau_xz] += trz * pair.cos_theta;
    row[component_tau_yz] += trz * pair.sin_theta;
  } else {
    // On the load's axis the horizontal and shear components vanish by symmetry.
    row[component_sigma_x] += iso;
    row[component_sigma_y] += iso;
  }
  row[component_sigma_z] += point.sz * w_j0;
}

// The same for one node in double.
inline PointIntegrand surface_integrand_at(double e1, double a1, double c1, double nu1, double m) {
  return surface_integrand_lanes<ScalarLanes>(e1, a1, c1, nu1, m);
}
inline PointIntegrand surface_integrand(double lambda1, double a1, double c1, double nu1,
                                        double m) {
  return surface_integrand_at(cut_exp(m * lambda1), a1, c1, nu1, m);
}
inline PointIntegrand layer_integrand(int layer, double z, const std::array<double, 4>& lambda,
                                      const std::array<double, 5>& modulus,
                                      const std::array<double, 5>& poisson_ratio, double m,
                                      const LayerCoefficients& coefficients) {
  return layer_integrand_lanes<ScalarLanes>(layer, z, lambda, modulus, poisson_ratio, m,
                                            coefficients.data());
}
inline void add_pair_integrand(ComponentRow& row, const PointIntegrand& point, double load_weight,
                               double j0, double j1, double m, const PairGeometry& pair) {
  add_pair_integrand_lanes(row, point, load_weight, j0, j1, m, pair);
}

}  // namespace layered_elastic
