#include "layered_elastic/integrands.h"

#include <cmath>

namespace layered_elastic {

PairGeometry pair_geometry(double load_x, double load_y, double point_x, double point_y) {
  PairGeometry pair;
  const double dx = load_x - point_x;
  const double dy = load_y - point_y;
  pair.r = std::sqrt(dx * dx + dy * dy);
  // Direction from the load's centre to the point; 0 on the load's axis.
  const double theta = (point_x == load_x && point_y == load_y)
                           ? 0.0
                           : std::atan2(point_y - load_y, point_x - load_x);
  pair.cos_theta = std::cos(theta);
  pair.sin_theta = std::sin(theta);
  pair.cos_2theta = std::cos(2.0 * theta);
  pair.sin_2theta = std::sin(2.0 * theta);
  return pair;
}

PointIntegrand surface_integrand(double lambda1, double a1, double c1, double nu1, double m) {
  const double e1 = cut_exp(m * lambda1);
  const double shear_part = (a1 + 2.0 * nu1 * c1) * e1;  // S without the load weight
  PointIntegrand out;
  out.uz = (a1 - (1.0 - 2.0 * nu1) * c1) * e1 / m;
  out.ur = shear_part / m;
  out.iso = -2.0 * (1.0 + nu1) * shear_part;
  // DEV = -2 (1 - nu)(J0 - 2 J1/(m r)) S = (J1/(m r) - J0/2) 4 (1 - nu) S
  out.dev = 4.0 * (1.0 - nu1) * shear_part;
  return out;
}

namespace {

PointIntegrand layer1_integrand(double z, double lambda1, double nu, double m, double a, double c) {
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

}  // namespace

PointIntegrand layer_integrand(int layer, double z, const std::array<double, 4>& lambda,
                               const std::array<double, 5>& modulus,
                               const std::array<double, 5>& poisson_ratio, double m,
                               const LayerCoefficients& coefficients) {
  if (layer == 1) {
    return layer1_integrand(z, lambda[0], poisson_ratio[0], m, coefficients[0], coefficients[1]);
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

void add_pair_integrand(ComponentRow& row, const PointIntegrand& point, double load_weight,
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
