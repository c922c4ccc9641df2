// The integrands of the Hankel integrals at one node m: for a point, the layer
// kernels that do not depend on the load; for a load-point pair, their product with
// the load weight and the Bessel functions, rotated to Cartesian components and added
// into the point's row of the integrand table. Lengths in units of thickness 1.
#pragma once

#include <array>
#include <cmath>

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
// SZ = sz W J0, TRZ = trz W J1.
struct PointIntegrand {
  double uz = 0.0;
  double ur = 0.0;
  double iso = 0.0;
  double dev = 0.0;
  double sz = 0.0;
  double trz = 0.0;
};

// A point at depth exactly 0: layer 1's correction part at the surface, divided by
// 4(1 - nu1); no sigma_z and no shear on the vertical planes.
// With e1 = cut_exp(m lambda1) given, as the node loop shares it with the kernel.
inline PointIntegrand surface_integrand_at(double e1, double a1, double c1, double nu1, double m) {
  const double shear_part = (a1 + 2.0 * nu1 * c1) * e1;  // S without the load weight
  PointIntegrand out;
  out.uz = (a1 - (1.0 - 2.0 * nu1) * c1) * e1 / m;
  out.ur = shear_part / m;
  out.iso = -2.0 * (1.0 + nu1) * shear_part;
  // DEV = -2 (1 - nu)(J0 - 2 J1/(m r)) S = (J1/(m r) - J0/2) 4 (1 - nu) S
  out.dev = 4.0 * (1.0 - nu1) * shear_part;
  return out;
}
inline PointIntegrand surface_integrand(double lambda1, double a1, double c1, double nu1,
                                        double m) {
  return surface_integrand_at(cut_exp(m * lambda1), a1, c1, nu1, m);
}

namespace detail {

inline PointIntegrand layer1_integrand(double z, double lambda1, double nu, double m, double a,
                                       double c) {
  const double ea = cut_exp(m * (lambda1 - z));
  const double eb = cut_exp(m * (lambda1 + z));
  const double t = m * z;
  const double nu2 = nu * nu;
  const double v =
      (a - (2.0 - 4.0 * nu - t) * c) * ea +
      ((3.0 - 4.0 * nu + 2.0 * t) * a - (2.0 - 8.0 * nu + 8.0 * nu2 + (1.0 - 4.0 * nu) * t) * c) *
          eb;
  const double u =
      (a + (1.0 + t) * c) * ea +
      ((3.0 - 4.0 * nu - 2.0 * t) * a - (1.0 - 8.0 * nu + 8.0 * nu2 - (1.0 - 4.0 * nu) * t) * c) *
          eb;
  const double h =
      (a + (1.0 + 4.0 * nu + t) * c) * ea +
      ((3.0 + 4.0 * nu - 2.0 * t) * a - (1.0 - 4.0 * nu - 8.0 * nu2 - (1.0 - 4.0 * nu) * t) * c) *
          eb;
  const double n = (a - (1.0 - 2.0 * nu - t) * c) * ea +
                   ((1.0 - 2.0 * nu + (1.0 - 4.0 * nu) * t) * c - (1.0 + 2.0 * t) * a) * eb;
  const double tr = (a + (2.0 * nu + t) * c) * ea -
                    ((1.0 - 2.0 * t) * a + (2.0 * nu + (1.0 - 4.0 * nu) * t) * c) * eb;
  PointIntegrand out;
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
inline PointIntegrand layer_integrand(int layer, double z, const std::array<double, 4>& lambda,
                                      const std::array<double, 5>& modulus,
                                      const std::array<double, 5>& poisson_ratio, double m,
                                      const LayerCoefficients& coefficients) {
  if (layer == 1) {
    return detail::layer1_integrand(z, lambda[0], poisson_ratio[0], m, coefficients[0],
                                    coefficients[1]);
  }
  const int first = layer_coefficient_start(layer);
  const double a = coefficients[first];
  const double b = coefficients[first + 1];
  const double c = coefficients[first + 2];
  const double d = coefficients[first + 3];
  const double nu = poisson_ratio[layer - 1];
  const double e = modulus[layer - 1];
  const double ea = cut_exp(m * (lambda[layer - 1] - z));
  const double eb = cut_exp(m * (z - lambda[layer - 2]));
  const double t = m * z;
  const double v = (a - (2.0 - 4.0 * nu - t) * c) * ea - (b + (2.0 - 4.0 * nu + t) * d) * eb;
  const double u = (a + (1.0 + t) * c) * ea + (b - (1.0 - t) * d) * eb;
  const double h = (a + (1.0 + 4.0 * nu + t) * c) * ea + (b - (1.0 + 4.0 * nu - t) * d) * eb;
  const double n = (a - (1.0 - 2.0 * nu - t) * c) * ea + (b + (1.0 - 2.0 * nu + t) * d) * eb;
  const double tr = (a + (2.0 * nu + t) * c) * ea - (b - (2.0 * nu - t) * d) * eb;
  const double displacement_factor = (1.0 + nu) / (m * e);
  PointIntegrand out;
  out.uz = displacement_factor * v;
  out.ur = -displacement_factor * u;
  out.iso = -0.5 * h;
  out.dev = u;
  out.sz = n;
  out.trz = -tr;
  return out;
}

// Adds one load's contribution at the pair's Bessel values into the point's row.
inline void add_pair_integrand(ComponentRow& row, const PointIntegrand& point, double load_weight,
                               double j0, double j1, double m, const PairGeometry& pair) {
  const double w_j0 = load_weight * j0;
  const double iso = point.iso * w_j0;
  row[component_u_z] += point.uz * w_j0;
  if (pair.r != 0.0) {
    const double w_j1 = load_weight * j1;
    const double dev = (j1 / (m * pair.r) - 0.5 * j0) * load_weight * point.dev;
    row[component_sigma_x] += iso + dev * pair.cos_2theta;
    row[component_sigma_y] += iso - dev * pair.cos_2theta;
    row[component_tau_xy] += dev * pair.sin_2theta;
    const double ur = point.ur * w_j1;
    row[component_u_x] += ur * pair.cos_theta;
    row[component_u_y] += ur * pair.sin_theta;
    const double trz = point.trz * w_j1;
    row[component_tau_xz] += trz * pair.cos_theta;
    row[component_tau_yz] += trz * pair.sin_theta;
  } else {
    // On the load's axis the horizontal and shear components vanish by symmetry.
    row[component_sigma_x] += iso;
    row[component_sigma_y] += iso;
  }
  row[component_sigma_z] += point.sz * w_j0;
}

}  // namespace layered_elastic
