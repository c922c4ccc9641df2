// An independent reference for the layered elastic analysis, for measuring its
// accuracy: the same physics (bonded linear-elastic layers on a half-space under a
// uniform circular load, axisymmetric), solved another way. Per value of the Hankel
// parameter m the layers' Love-function coefficients come from one bordered linear
// system in decaying exponentials only, solved in long double; the integrals over m
// use 20-point Gauss-Legendre panels far finer than the engine's steps, the C library's
// Bessel functions j0 and j1 (with glibc 2.36 within 6e-16 of their envelope up to an
// argument of 100 and 5e-13 up to 20000, where std::cyl_bessel_j errs by more than
// 1e-11 at arguments of some hundreds, as far points need) and, for surface
// deflections, the closed-form half-space solution of the top layer with only the
// remainder integrated.
//
// Signs are the usual ones: tension positive, displacements positive downward.
// Not part of either program.
#pragma once

#include <vector>

namespace reference {

struct Layer {
  double modulus = 0.0;
  double poisson = 0.0;
  double thickness = 0.0;  // ignored for the last layer (the half-space)
};

// Responses at one point under one load of unit pressure, by the point's horizontal
// distance r from the load's centre: the radial direction points from the load's
// centre to the point.
struct AxisymmetricResponse {
  double u_z = 0.0;      // downward displacement
  double sigma_z = 0.0;  // tension positive
  double sigma_r = 0.0;
  double sigma_t = 0.0;  // tangential (hoop)
  double eps_z = 0.0;
  double eps_r = 0.0;
  double eps_t = 0.0;
};

struct Point {
  int layer = 1;  // 1-based; the layer whose constants apply (a point on an interface)
  double r = 0.0;
  double depth = 0.0;  // 0: a surface point (deflection only)
};

struct Accuracy {
  int gauss_nodes_per_panel = 20;
  double panel_scale = 1.0;   // times the panel width chosen from the geometry
  double tail_factor = 80.0;  // integrate to m = tail_factor / depth
};

// Responses of every point for a load of pressure `pressure` and radius `radius`.
std::vector<AxisymmetricResponse> solve(const std::vector<Layer>& layers, double pressure,
                                        double radius, const std::vector<Point>& points,
                                        const Accuracy& accuracy = {});

// Closed forms of the homogeneous half-space, for checking the reference itself.
double half_space_surface_deflection(double modulus, double poisson, double pressure, double radius,
                                     double r);
double half_space_axis_sigma_z(double pressure, double radius, double depth);
double half_space_axis_sigma_r(double poisson, double pressure, double radius, double depth);

}  // namespace reference
