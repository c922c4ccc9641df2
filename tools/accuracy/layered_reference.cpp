/*
 * Computes a reference response of bonded elastic layers on a half-space under a uniform circular
 * load by integrating Hankel transforms over the parameter m. For each Gauss node m, coefficients
 * uses the geometry from make_stack to build and solve a square system of surface-traction and
 * interface-continuity rows for every layer's basis-function weights. point_fields combines the
 * basis fields at each requested depth, and solve weights them with the load's transform and the
 * Bessel functions of each distance. Surface deflections integrate only the difference from the
 * top layer taken as a half-space, and the closed form is added back afterwards.
 */
#include "tools/accuracy/layered_reference.h"

#include <math.h>  // j0, j1

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace reference {
namespace {

using Real = long double;

// Love's function of a layer, f(z) = sum of c_k g_k(z) / m^3, in four functions that
// only decay inside the layer: e^{m(z-zb)}, m(z-zb) e^{m(z-zb)}, e^{-m(z-zt)},
// m(z-zt) e^{-m(z-zt)}. F holds m^3 f, m^2 f', m f'', f''' of one of them.
using Derivatives = std::array<Real, 4>;

// Builds the four basis functions at depth z so that every exponent is at most zero inside the
// layer: s = m(z - bottom) is non-positive above the bottom and t = m(z - top) is non-negative
// below the top, so no term overflows however thick the layer or large m. For the half-space only
// the two downward-decaying terms exist, and g[0] and g[1] stay zero. Each entry is the next
// derivative in units of m, e.g. t e^{-t}, (1 - t) e^{-t}, (t - 2) e^{-t}, (3 - t) e^{-t}.
std::array<Derivatives, 4> basis(Real m, Real z, Real top, Real bottom, bool half_space) {
  std::array<Derivatives, 4> g{};
  if (!half_space) {
    const Real s = m * (z - bottom);  // <= 0
    const Real e = std::exp(s);
    g[0] = {e, e, e, e};
    g[1] = {e * s, e * (1 + s), e * (2 + s), e * (3 + s)};
  }
  const Real t = m * (z - top);  // >= 0
  const Real e = std::exp(-t);
  g[2] = {e, -e, e, -e};
  g[3] = {e * t, e * (1 - t), e * (-2 + t), e * (3 - t)};
  return g;
}

// The transformed fields of one Love function (F as above, m the parameter):
// u_z = U J0, u_r = V J1, sigma_z = S J0, tau_rz = T J1,
// sigma_r = P J0 + R J1(mr)/r, sigma_t = Pt J0 - R J1(mr)/r.
struct Fields {
  Real mU, mV, S, T, P, Pt, mR;  // U, V and R times m
};

// Maps one basis function's scaled derivatives to its transformed displacements and stresses. Only
// mU and mV depend on the shear modulus. Every field is linear in F, so a layer's fields are the
// coefficient-weighted sums that point_fields forms.
Fields fields(const Derivatives& F, Real shear, Real nu) {
  Fields out;
  out.mU = ((1 - 2 * nu) * F[2] - 2 * (1 - nu) * F[0]) / (2 * shear);
  out.mV = F[1] / (2 * shear);
  out.S = (1 - nu) * F[3] - (2 - nu) * F[1];
  out.T = nu * F[2] + (1 - nu) * F[0];
  out.P = nu * F[3] + (1 - nu) * F[1];
  out.Pt = nu * (F[3] - F[1]);
  out.mR = -F[1];
  return out;
}

// Layers are indexed from 0. Every layer but the last has four unknowns starting at offset(layer),
// and the last (the half-space) has two, so 3 layers give 4·2 + 2 = 10 unknowns.
struct Stack {
  std::vector<Real> top, bottom, shear, nu, modulus;
  int count = 0;
  int unknowns = 0;
  int offset(int layer) const { return 4 * layer; }
  bool is_half_space(int layer) const { return layer == count - 1; }
};

// Tops are running sums of the thicknesses. The last layer's thickness is never added, so its
// bottom equals its top and only its top is used. The shear modulus is E / (2(1 + nu)), e.g. E =
// 30000 and nu = 0.5 give 10000.
Stack make_stack(const std::vector<Layer>& layers) {
  Stack s;
  s.count = static_cast<int>(layers.size());
  Real z = 0;
  for (int i = 0; i < s.count; ++i) {
    const Layer& l = layers[static_cast<std::size_t>(i)];
    s.top.push_back(z);
    if (i + 1 < s.count) z += l.thickness;
    s.bottom.push_back(i + 1 < s.count ? z : z);
    s.modulus.push_back(l.modulus);
    s.nu.push_back(l.poisson);
    s.shear.push_back(l.modulus / (2 * (1 + Real(l.poisson))));
  }
  // The row count matches: 2 surface rows plus 4 rows per interface is also 4(count - 1) + 2.
  s.unknowns = 4 * (s.count - 1) + 2;
  return s;
}

// The fields of layer `i` at depth z per unknown of that layer (2 for the half-space).
std::array<Fields, 4> layer_fields(const Stack& s, int i, Real m, Real z) {
  const bool hs = s.is_half_space(i);
  const auto g = basis(m, z, s.top[i], s.bottom[i], hs);
  std::array<Fields, 4> f{};
  for (int k = 0; k < 4; ++k) f[k] = fields(g[k], s.shear[i], s.nu[i]);
  return f;
}

// Column of basis function k of layer i among the unknowns.
int column(const Stack& s, int i, int k) {
  // Functions 2 and 3 of the half-space sit at its offset and offset + 1. Callers start k at
  // first_basis, so k - 2 is never negative.
  if (s.is_half_space(i)) return s.offset(i) + (k - 2);
  return s.offset(i) + k;
}

int first_basis(const Stack& s, int i) { return s.is_half_space(i) ? 2 : 0; }

// Coefficients for the surface tractions sigma_z = -1 (a unit pressure), tau_rz = 0.
std::vector<Real> coefficients(const Stack& s, Real m) {
  // Assembles an n by (n + 1) matrix, row-major, with the right-hand side in column n. The first
  // two rows set sigma_z and tau_rz of layer 0 at z = 0 to -1 and 0. Each interface then adds four
  // rows requiring mU, mV, S and T of the layer above minus those of the layer below to vanish at
  // its bottom, which bonds the layers. With one layer only the surface rows exist, and layer 0 is
  // itself the half-space.
  const int n = s.unknowns;
  std::vector<Real> a(static_cast<std::size_t>(n * (n + 1)), 0);
  auto at = [&](int row, int col) -> Real& {
    return a[static_cast<std::size_t>(row * (n + 1) + col)];
  };
  int row = 0;
  {
    const auto f = layer_fields(s, 0, m, 0);
    for (int k = first_basis(s, 0); k < 4; ++k) {
      at(row, column(s, 0, k)) = f[k].S;
      at(row + 1, column(s, 0, k)) = f[k].T;
    }
    at(row, n) = -1;
    row += 2;
  }
  for (int i = 0; i + 1 < s.count; ++i) {
    const Real z = s.bottom[i];
    const auto upper = layer_fields(s, i, m, z);
    const auto lower = layer_fields(s, i + 1, m, z);
    for (int q = 0; q < 4; ++q) {
      const auto value = [q](const Fields& f) {
        switch (q) {
          case 0:
            return f.mU;
          case 1:
            return f.mV;
          case 2:
            return f.S;
          default:
            return f.T;
        }
      };
      // The upper layer here is never the half-space, because i + 1 < count, so all four of its
      // functions enter.
      for (int k = 0; k < 4; ++k) at(row, column(s, i, k)) = value(upper[k]);
      for (int k = first_basis(s, i + 1); k < 4; ++k)
        at(row, column(s, i + 1, k)) = -value(lower[k]);
      ++row;
    }
  }
  // Rows equilibrated, then Gaussian elimination with partial pivoting.
  for (int r = 0; r < n; ++r) {
    // Each row is divided by its largest coefficient, right-hand side included. The exponential
    // basis makes rows differ widely in size, and partial pivoting compares entries across rows.
    Real big = 0;
    for (int c = 0; c < n; ++c) big = std::max(big, std::fabs(at(r, c)));
    if (big > 0)
      for (int c = 0; c <= n; ++c) at(r, c) /= big;
  }
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(at(r, c)) > std::fabs(at(pivot, c))) pivot = r;
    // A zero pivot after taking the largest remaining entry means the column has no usable entry,
    // so the code throws instead of dividing by zero.
    if (at(pivot, c) == 0) throw std::runtime_error("singular layer system");
    if (pivot != c)
      for (int k = 0; k <= n; ++k) std::swap(at(c, k), at(pivot, k));
    for (int r = c + 1; r < n; ++r) {
      const Real factor = at(r, c) / at(c, c);
      if (factor == 0) continue;
      for (int k = c; k <= n; ++k) at(r, k) -= factor * at(c, k);
    }
  }
  std::vector<Real> x(static_cast<std::size_t>(n));
  // Back substitution on the upper-triangular result, from the last unknown upward.
  for (int r = n - 1; r >= 0; --r) {
    Real sum = at(r, n);
    for (int k = r + 1; k < n; ++k) sum -= at(r, k) * x[static_cast<std::size_t>(k)];
    x[static_cast<std::size_t>(r)] = sum / at(r, r);
  }
  return x;
}

// The transformed fields at a point, for the coefficients of one m.
Fields point_fields(const Stack& s, const std::vector<Real>& c, Real m, int layer, Real z) {
  // Only the point's own layer contributes, through its two (half-space) or four columns of the
  // solution.
  const auto f = layer_fields(s, layer, m, z);
  Fields sum{};
  for (int k = first_basis(s, layer); k < 4; ++k) {
    const Real w = c[static_cast<std::size_t>(column(s, layer, k))];
    sum.mU += w * f[k].mU;
    sum.mV += w * f[k].mV;
    sum.S += w * f[k].S;
    sum.T += w * f[k].T;
    sum.P += w * f[k].P;
    sum.Pt += w * f[k].Pt;
    sum.mR += w * f[k].mR;
  }
  return sum;
}

// Gauss-Legendre nodes and weights on [-1, 1].
void gauss_legendre(int n, std::vector<double>& x, std::vector<double>& w) {
  // Finds each root of the degree-n Legendre polynomial by Newton's method, starting from cos(pi
  // (i + 0.75) / (n + 0.5)). P_n comes from the three-term recurrence and its derivative from P_n
  // and P_{n-1}. It takes at most 100 steps and stops once a step is below 1e-16. The weight is 2
  // / ((1 - z^2) P_n'^2), and nodes come out from near 1 downward.
  x.assign(static_cast<std::size_t>(n), 0.0);
  w.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    double z = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
    double dp = 0.0;
    for (int iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1.0, p1 = z;
      for (int k = 2; k <= n; ++k) {
        const double pk = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = pk;
      }
      dp = n * (z * p1 - p0) / (z * z - 1.0);
      const double step = p1 / dp;
      z -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    x[static_cast<std::size_t>(i)] = z;
    w[static_cast<std::size_t>(i)] = 2.0 / ((1.0 - z * z) * dp * dp);
  }
}

}  // namespace

// Closed form for the homogeneous half-space, using complete elliptic integrals of modulus r /
// radius inside the load and radius / r outside. On the axis it is 2(1 - nu^2) p a / E, which is
// the inside formula at r = 0 since E(0) = pi/2. The edge is a case of its own because K(1) is
// infinite, so (1 - k^2) K(k) would give NaN; E(1) = 1 leaves scale times radius.
double half_space_surface_deflection(double modulus, double poisson, double pressure, double radius,
                                     double r) {
  const double scale = 4.0 * (1.0 - poisson * poisson) * pressure / (std::numbers::pi * modulus);
  if (r == 0.0) return 2.0 * (1.0 - poisson * poisson) * pressure * radius / modulus;
  if (r < radius) return scale * radius * std::comp_ellint_2(r / radius);
  if (r == radius) return scale * radius;
  const double k = radius / r;
  return scale * r * (std::comp_ellint_2(k) - (1.0 - k * k) * std::comp_ellint_1(k));
}

// Negative in compression: -p at the surface, tending to 0 with depth; at depth = radius it is
// -p(1 - 1/(2√2)), about -0.646 p.
double half_space_axis_sigma_z(double pressure, double radius, double depth) {
  const double q = std::hypot(radius, depth);
  return -pressure * (1.0 - depth * depth * depth / (q * q * q));
}

// At depth 0 this is -p(1 + 2 nu)/2, e.g. -0.75 p for nu = 0.25.
double half_space_axis_sigma_r(double poisson, double pressure, double radius, double depth) {
  const double q = std::hypot(radius, depth);
  return -0.5 * pressure *
         ((1.0 + 2.0 * poisson) - 2.0 * (1.0 + poisson) * depth / q +
          depth * depth * depth / (q * q * q));
}

std::vector<AxisymmetricResponse> solve(const std::vector<Layer>& layers, double pressure,
                                        double radius, const std::vector<Point>& points,
                                        const Accuracy& accuracy) {
  const Stack stack = make_stack(layers);
  // z_min is the smallest positive depth and r_max the farthest offset; total_depth and thinnest
  // cover every layer but the half-space.
  double r_max = 0.0, z_min = 1e300, total_depth = 0.0, thinnest = 1e300;
  bool any_surface = false;
  for (const Point& p : points) {
    r_max = std::max(r_max, p.r);
    if (p.depth > 0.0)
      z_min = std::min(z_min, p.depth);
    else
      any_surface = true;
  }
  for (std::size_t i = 0; i + 1 < layers.size(); ++i) {
    total_depth += layers[i].thickness;
    thinnest = std::min(thinnest, layers[i].thickness);
  }
  // Surface deflections integrate only what the layers add to the top layer's
  // half-space, which decays like e^{-2 m h1}.
  if (any_surface && layers.size() > 1) z_min = std::min(z_min, 2.0 * layers[0].thickness);
  // With no depth to bound the integral, the load radius sets the cutoff.
  if (z_min == 1e300) z_min = radius;
  // At depth z the integrand decays like e^{-m z}, so stopping at tail_factor / z_min leaves
  // e^{-tail_factor} of the shallowest point's. With the default 80 and z_min = 2, m_max = 40.
  const double m_max = accuracy.tail_factor / z_min;
  // For example, r_max = 240 and radius 6 give width 1/246 at panel_scale 1, so m_max = 40 needs
  // ceil(40 · 246) = 9840 panels of gauss_nodes_per_panel nodes each.
  const double width =
      accuracy.panel_scale / std::max({r_max + radius, total_depth, 1.0 / thinnest, radius, 1e-9});

  std::vector<double> gx, gw;
  gauss_legendre(accuracy.gauss_nodes_per_panel, gx, gw);

  const double e1 = layers[0].modulus, nu1 = layers[0].poisson;
  const double top_half_space = 2.0 * (1.0 - nu1 * nu1) / e1;  // m U of the top layer alone
  struct Sums {
    Real uz = 0, sz = 0, sr = 0, st = 0;
  };
  // One long double accumulator per point, summed over every node of every panel.
  std::vector<Sums> sums(points.size());
  // Points share few distances: each distance's Bessel functions once per node.
  std::vector<double> distances;
  std::vector<std::size_t> distance_of(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Only exactly equal offsets are merged.
    const auto at = std::find(distances.begin(), distances.end(), points[i].r);
    distance_of[i] = static_cast<std::size_t>(at - distances.begin());
    if (at == distances.end()) distances.push_back(points[i].r);
  }
  std::vector<Real> j0_at(distances.size()), j1_over_r_at(distances.size());
  // And many share a layer and a depth, whose transformed fields do not depend on r.
  std::vector<std::size_t> place_of(points.size());
  std::vector<std::size_t> places;  // the first point of each layer and depth
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto same = [&](std::size_t k) {
      return points[k].layer == points[i].layer && points[k].depth == points[i].depth;
    };
    const auto at = std::find_if(places.begin(), places.end(), same);
    place_of[i] = static_cast<std::size_t>(at - places.begin());
    if (at == places.end()) places.push_back(i);
  }
  std::vector<Fields> fields_at(places.size());

  const auto panels = static_cast<long>(std::ceil(m_max / width));
  for (long panel = 0; panel < panels; ++panel) {
    const double lo = panel * width, hi = lo + width;
    for (std::size_t g = 0; g < gx.size(); ++g) {
      // Maps the node from [-1, 1] onto [lo, hi] and scales its weight by half the panel width.
      const double m = 0.5 * (lo + hi) + 0.5 * (hi - lo) * gx[g];
      const double weight = 0.5 * (hi - lo) * gw[g];
      // The coefficients depend only on m and the layers, so one solve serves every point at this
      // node.
      const std::vector<Real> c = coefficients(stack, m);
      // The transform of the uniform pressure over a disc of radius a is p a J1(m a). The
      // coefficients were solved for a unit transformed pressure, so every field is scaled by
      // this.
      const Real load = Real(pressure) * radius * ::j1(m * radius);
      for (std::size_t d = 0; d < distances.size(); ++d) {
        const double r = distances[d];
        j0_at[d] = ::j0(m * r);
        // J1(mr)/r, with its limit m/2 on the axis.
        j1_over_r_at[d] = r > 0.0 ? ::j1(m * r) / r : 0.5 * m;
      }
      for (std::size_t k = 0; k < places.size(); ++k) {
        const Point& p = points[places[k]];
        // Places whose integrand has decayed past e^{-tail_factor} are skipped. The same test
        // skips their points below, so a stale fields_at entry is never read.
        if (p.depth > 0.0 && m * p.depth > accuracy.tail_factor) continue;
        fields_at[k] = point_fields(stack, c, m, p.layer - 1, p.depth);
      }
      for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        if (p.depth > 0.0 && m * p.depth > accuracy.tail_factor) continue;
        const Fields& f = fields_at[place_of[i]];
        const Real j0_mr = j0_at[distance_of[i]];
        const Real j1_over_r = j1_over_r_at[distance_of[i]];
        Sums& s = sums[i];
        // Surface points integrate only the departure from the top layer alone as a half-space,
        // which leaves an integrand that decays with m. The closed form is added after the loop.
        if (p.depth == 0.0) {
          s.uz += weight * load * j0_mr * (f.mU - top_half_space) / m;
          continue;
        }
        s.uz += weight * load * j0_mr * f.mU / m;
        s.sz += weight * load * j0_mr * f.S;
        // sigma_r and sigma_t take R with opposite signs, and R's J1(mr)/r part is formed from mR
        // / m.
        s.sr += weight * load * (f.P * j0_mr + f.mR / m * j1_over_r);
        s.st += weight * load * (f.Pt * j0_mr - f.mR / m * j1_over_r);
      }
    }
  }

  std::vector<AxisymmetricResponse> out(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    AxisymmetricResponse& o = out[i];
    // Surface points report only u_z; their other fields stay zero.
    if (p.depth == 0.0) {
      o.u_z = static_cast<double>(sums[i].uz) +
              half_space_surface_deflection(e1, nu1, pressure, radius, p.r);
      continue;
    }
    const Layer& l = layers[static_cast<std::size_t>(p.layer - 1)];
    o.u_z = static_cast<double>(sums[i].uz);
    o.sigma_z = static_cast<double>(sums[i].sz);
    o.sigma_r = static_cast<double>(sums[i].sr);
    o.sigma_t = static_cast<double>(sums[i].st);
    // Hooke's law with the constants of the layer the point names, so a point on an interface
    // takes that layer's constants.
    o.eps_z = (o.sigma_z - l.poisson * (o.sigma_r + o.sigma_t)) / l.modulus;
    o.eps_r = (o.sigma_r - l.poisson * (o.sigma_z + o.sigma_t)) / l.modulus;
    o.eps_t = (o.sigma_t - l.poisson * (o.sigma_z + o.sigma_r)) / l.modulus;
  }
  return out;
}

}  // namespace reference
