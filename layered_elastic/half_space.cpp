#include "layered_elastic/half_space.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace layered_elastic {

namespace {

constexpr double pi = 3.141592f;
constexpr double series_tolerance = 0.00001f;
constexpr int area_intervals = 500;

// The six integrands of the area integration over the loaded circle (centre at the
// origin, point on the x axis at distance r and depth z): X1 to X3 of the abscissa x
// of a boundary point, P1 to P3 of the angle phi.
struct HalfSpaceIntegrands {
  double x1, x2, x3, p1, p2, p3;
};

HalfSpaceIntegrands half_space_integrands(double x, double cos_phi, double sin2, double z, double a,
                                          double r) {
  const double s = std::sqrt(a * a - x * x);
  const double rx = r - x;
  const double d = rx * rx + z * z;
  const double b = std::sqrt(r * r - 2.0 * r * x + a * a + z * z);
  // B - s as D/(B + s): the same value without cancellation just below the surface.
  const double b_minus_s = d / (b + s);
  const double c2 = a * a + r * r - 2.0 * a * r * cos_phi;
  const double rho = std::sqrt(c2 + z * z);
  HalfSpaceIntegrands out;
  out.x1 = 2.0 * z * s / (b * d);
  out.x2 = 2.0 * z * s / (b * b * b) - 2.0 * z * s * rx * rx * (1.0 / (b * b) + 2.0 / d) / (b * d);
  out.x3 = std::log((s + b) / b_minus_s);
  out.p1 = (1.0 - z / rho) * sin2 / c2;
  out.p2 = sin2 / (rho * rho * rho);
  out.p3 = sin2 / (rho * rho * rho * rho * rho);
  return out;
}

// Q0 to Q8 of one load-point pair.
using HalfSpaceSums = std::array<double, 9>;

HalfSpaceSums on_axis_sums(double p, double a, double z) {
  HalfSpaceSums q{};
  const double a2z2 = a * a + z * z;
  const double big_r = std::sqrt(a2z2);
  q[5] = p * (big_r - z);
  q[0] = q[5] / big_r;
  q[1] = p / std::sqrt(a2z2 * a2z2 * a2z2) * z * a * a;
  q[6] = z * q[0];
  return q;
}

// The angle nodes phi = k pi/N are the same for every pair of every analysis: their
// cosines and squared sines are taken once, at the first pair off a load's axis.
struct AngleNodes {
  std::array<double, area_intervals> cos_phi{};
  std::array<double, area_intervals> sin2_phi{};
};

const AngleNodes& angle_nodes() {
  static const AngleNodes nodes = [] {
    AngleNodes n;
    const double dphi = pi / area_intervals;
    double phi = 0.0;
    for (int k = 0; k < area_intervals; ++k) {
      phi += dphi;
      const double sin_phi = std::sin(phi);
      n.cos_phi[k] = std::cos(phi);
      n.sin2_phi[k] = sin_phi * sin_phi;
    }
    return n;
  }();
  return nodes;
}

// Simpson's rule with the end nodes left out (their integrands vanish or are
// integrable singularities).
HalfSpaceSums area_sums(double p, double a, double z, double r, const AngleNodes& nodes) {
  const double dx = 2.0 * a / area_intervals;
  const double dphi = pi / area_intervals;
  double x = -a;
  int parity = 0;
  std::array<double, 6> sum{};
  for (int k = 0; k < area_intervals; ++k) {
    x += dx;
    if (x > a - 0.5 * dx) break;
    const HalfSpaceIntegrands v =
        half_space_integrands(x, nodes.cos_phi[k], nodes.sin2_phi[k], z, a, r);
    const double w = parity == 0 ? 4.0 : 2.0;
    parity = 1 - parity;
    sum[0] += v.x1 * w;
    sum[1] += v.x2 * w;
    sum[2] += v.p1 * w;
    sum[3] += v.p2 * w;
    sum[4] += v.p3 * w;
    sum[5] += v.x3 * w;
  }
  HalfSpaceSums q{};
  q[0] = dx * sum[0] / 3.0 / (2.0 * pi) * p;
  q[1] = dx * sum[1] / 3.0 / (2.0 * pi) * p + q[0];
  q[2] = sum[2] * dphi / 3.0 * a * a / pi * p;
  q[3] = sum[3] * dphi / 3.0 * a * a * z / pi * p;
  q[4] = sum[4] * dphi / 3.0 * 3.0 * a * a * z * z * r / pi * p;
  q[5] = dx * sum[5] / 3.0 / (2.0 * pi) * p;
  q[6] = z * q[0];
  q[7] = r * q[2];
  q[8] = r * q[3];
  return q;
}

// Loads and points repeat distances (a dual wheel's midpoint, a symmetric grid), and
// the area integration is a pure function of p, a, z and r: a pair that repeats the
// four of an earlier pair bit for bit takes that pair's sums. The cache outlives the
// analysis: a solver's calls repeat the geometry and change only the moduli, which
// the sums do not depend on.
class AreaSumsCache {
 public:
  const HalfSpaceSums& sums(double p, double a, double z, double r, const AngleNodes& nodes) {
    const Key key = {std::bit_cast<std::uint64_t>(p), std::bit_cast<std::uint64_t>(a),
                     std::bit_cast<std::uint64_t>(z), std::bit_cast<std::uint64_t>(r)};
    for (int e = 0; e < size_; ++e) {
      if (keys_[e] == key) return values_[e];
    }
    const int slot = next_;
    next_ = (next_ + 1) % capacity;
    if (size_ < capacity) ++size_;
    keys_[slot] = key;
    values_[slot] = area_sums(p, a, z, r, nodes);
    return values_[slot];
  }

 private:
  static constexpr int capacity = 32;
  using Key = std::array<std::uint64_t, 4>;
  std::array<Key, capacity> keys_;
  std::array<HalfSpaceSums, capacity> values_;
  int size_ = 0;
  int next_ = 0;
};

}  // namespace

double hypergeometric_2f1(double a, double c, double x) {
  double term = x / c * a * 0.5;
  double sum = 1.0 + term;
  double n = 2.0;
  do {
    term = term * (a + n - 1.0) * (n - 0.5) * x / ((c + n - 1.0) * n);
    sum += term;
    n += 1.0;
  } while (std::fabs(term) > series_tolerance);
  return sum;
}

void add_surface_half_space(const NormalizedGeometry& g, double nu1, double e1,
                            std::span<ComponentRow> running) {
  const double f = (1.0 - nu1 * nu1) / e1;
  for (std::size_t i = 0; i < running.size(); ++i) {
    if (g.depth[i] != 0.0) continue;
    ComponentRow& q = running[i];
    q[component_u_z] *= 4.0 * f;
    q[component_u_x] *= -4.0 * f;
    q[component_u_y] *= -4.0 * f;
    q[component_sigma_z] = 0.0;
    q[component_tau_yz] = 0.0;
    q[component_tau_xz] = 0.0;
    for (std::size_t j = 0; j < g.radius.size(); ++j) {
      const double p = g.pressure[j];
      const double a = g.radius[j];
      const PairGeometry pair = pair_geometry(g.load_x[j], g.load_y[j], g.point_x[i], g.point_y[i]);
      const double r = pair.r;
      if (a > r) {
        const double ratio = r / a;
        const double big_f = hypergeometric_2f1(-0.5, 1.0, ratio * ratio);
        q[component_u_z] += -2.0 * big_f * (1.0 - nu1 * nu1) / e1 * p * a;
        if (r != 0.0) {
          const double u = (1.0 - 2.0 * nu1) / (2.0 * e1) * (1.0 + nu1) * p * r;
          q[component_u_x] += u * pair.cos_theta;
          q[component_u_y] += u * pair.sin_theta;
        }
        const double v = (2.0 * nu1 + 1.0) * p * 0.5;
        q[component_sigma_x] += v;
        q[component_sigma_y] += v;
        q[component_sigma_z] += p;
      } else if (a == r) {
        q[component_u_z] += -4.0 * (1.0 - nu1 * nu1) / (pi * e1) * p * a;
        const double u = (1.0 - 2.0 * nu1) / (2.0 * e1) * (1.0 + nu1) * p * a;
        q[component_u_x] += u * pair.cos_theta;
        q[component_u_y] += u * pair.sin_theta;
        const double v1 = (2.0 * nu1 + 1.0) * p * 0.25;
        const double v2 = (1.0 - 2.0 * nu1) * p * -0.25;
        q[component_sigma_x] += v1 + v2 * pair.cos_2theta;
        q[component_sigma_y] += v1 - v2 * pair.cos_2theta;
        q[component_tau_xy] += v2 * pair.sin_2theta;
        q[component_sigma_z] += 0.5 * p;
      } else {
        const double ratio = a / r;
        const double big_f = hypergeometric_2f1(0.5, 2.0, ratio * ratio);
        q[component_u_z] += -2.0 * big_f * (1.0 - nu1 * nu1) / (2.0 * e1 * r) * a * a * p;
        const double u = (1.0 - 2.0 * nu1) / (2.0 * e1 * r) * (1.0 + nu1) * a * a * p;
        q[component_u_x] += u * pair.cos_theta;
        q[component_u_y] += u * pair.sin_theta;
        const double w = -(1.0 - 2.0 * nu1) / (2.0 * r * r) * a * a * p;
        q[component_sigma_x] += w * pair.cos_2theta;
        q[component_sigma_y] -= w * pair.cos_2theta;
        q[component_tau_xy] += w * pair.sin_2theta;
      }
    }
  }
}

void add_layer1_half_space(const NormalizedGeometry& g, double nu1, double e1,
                           std::span<ComponentRow> running) {
  static thread_local AreaSumsCache area_cache;
  for (std::size_t i = 0; i < running.size(); ++i) {
    const double z = g.depth[i];
    if (g.layer[i] != 1 || z == 0.0) continue;
    ComponentRow& row = running[i];
    row[component_u_z] = row[component_u_z] / e1 * (1.0 + nu1);
    row[component_u_x] = -row[component_u_x] / e1 * (1.0 + nu1);
    row[component_u_y] = -row[component_u_y] / e1 * (1.0 + nu1);
    for (std::size_t j = 0; j < g.radius.size(); ++j) {
      const double p = g.pressure[j];
      const double a = g.radius[j];
      const PairGeometry pair = pair_geometry(g.load_x[j], g.load_y[j], g.point_x[i], g.point_y[i]);
      const double r = pair.r;
      const HalfSpaceSums q =
          r == 0.0 ? on_axis_sums(p, a, z) : area_cache.sums(p, a, z, r, angle_nodes());
      row[component_u_z] += (-2.0 * (1.0 - nu1 * nu1) * q[5] - (1.0 + nu1) * q[6]) / e1;
      const double t = (2.0 * nu1 + 1.0) * q[0] * 0.5 - q[1] * 0.5;
      if (r != 0.0) {
        const double k = (1.0 - 2.0 * nu1) * (q[0] * 0.5 - q[2]) - q[1] * 0.5 + q[3];
        row[component_sigma_x] += t + k * pair.cos_2theta;
        row[component_sigma_y] += t - k * pair.cos_2theta;
        row[component_tau_xy] += k * pair.sin_2theta;
        const double c = ((1.0 - 2.0 * nu1) * q[7] - q[8]) / e1 * (1.0 + nu1);
        row[component_u_x] += c * pair.cos_theta;
        row[component_u_y] += c * pair.sin_theta;
        row[component_tau_xz] += q[4] * pair.cos_theta;
        row[component_tau_yz] += q[4] * pair.sin_theta;
      } else {
        row[component_sigma_x] += t;
        row[component_sigma_y] += t;
      }
      row[component_sigma_z] += q[1] + q[0];
    }
  }
}

}  // namespace layered_elastic
