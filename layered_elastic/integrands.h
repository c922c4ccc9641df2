// The integrands of the Hankel integrals at one node m: for a point, the layer
// kernels that do not depend on the load; for a load-point pair, their product with
// the load weight and the Bessel functions, rotated to Cartesian components and added
// into the point's row of the integrand table. Lengths in units of thickness 1.
#pragma once

#include <array>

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
PointIntegrand surface_integrand(double lambda1, double a1, double c1, double nu1, double m);

// A point below the surface in layer k (1 to 4) at normalised depth z. Layer 1 gives
// its correction part without (1 + nu1)/E1; layers 2 to 4 their full solution with it.
PointIntegrand layer_integrand(int layer, double z, const std::array<double, 4>& lambda,
                               const std::array<double, 5>& modulus,
                               const std::array<double, 5>& poisson_ratio, double m,
                               const LayerCoefficients& coefficients);

// Adds one load's contribution at the pair's Bessel values into the point's row.
void add_pair_integrand(ComponentRow& row, const PointIntegrand& point, double load_weight,
                        double j0, double j1, double m, const PairGeometry& pair);

}  // namespace layered_elastic
