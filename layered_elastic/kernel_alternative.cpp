// The kernel for frictionless interfaces below layers 1 and 2. Interfaces 4 and 3 are
// swept as in the bonded kernel; at each frictionless interface the lower layer's
// shear stress must vanish (one condition on the unknowns so far) and the upper
// layer's horizontal displacement is free (one new unknown). The surface conditions
// and the two shear conditions then make a 4 x 4 system in u1, u2 and the two free
// displacements, solved by elimination with partial pivoting.
#include <cmath>
#include <utility>

#include "layered_elastic/layer_kernel.h"

namespace layered_elastic {

namespace {

enum Row : int { A = 0, B = 1, C = 2, D = 3 };
enum ValueRow : int { N = 0, T = 1, V = 2, U = 3 };

using detail::Matrix4;

template <int Columns>
using Matrix4n = std::array<std::array<double, Columns>, 4>;

// x = P(nu, s) y: the layer's N, T, V, U from its scaled coefficients.
template <int Columns>
Matrix4n<Columns> layer_values(double nu, double s, const Matrix4n<Columns>& y) {
  Matrix4 p;
  detail::layer_matrix(nu, s, p);
  Matrix4n<Columns> out{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < Columns; ++j) {
      out[i][j] = p[i][0] * y[0][j] + p[i][1] * y[1][j] + p[i][2] * y[2][j] + p[i][3] * y[3][j];
    }
  }
  return out;
}

// The upper layer's scaled coefficients at a frictionless interface: its N equals the
// lower layer's, its T is 0, its V is R times the lower layer's, and its U is the new
// unknown (the last column).
template <int Lower, int Upper>
Matrix4n<Upper> across_frictionless(double nu_upper, double s, double ratio,
                                    const Matrix4n<Lower>& lower_values) {
  Matrix4n<Upper> rhs{};
  for (int j = 0; j < Lower; ++j) {
    rhs[N][j] = lower_values[N][j];
    rhs[V][j] = ratio * lower_values[V][j];
  }
  rhs[U][Upper - 1] = 1.0;
  Matrix4 q;
  detail::inverse_layer_matrix(nu_upper, s, q);
  const double scale = -1.0 / (4.0 * (1.0 - nu_upper));
  Matrix4n<Upper> out{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < Upper; ++j) {
      out[i][j] = scale * (q[i][N] * rhs[N][j] + q[i][V] * rhs[V][j] + q[i][U] * rhs[U][j]);
    }
  }
  return out;
}

// From a layer's values at its bottom (scale g_bottom) to its top (scale g_top): rows A
// and C decay across the layer twice, once for the change of scale.
template <int Columns>
Matrix4n<Columns> to_layer_top(const Matrix4n<Columns>& y, double b) {
  Matrix4n<Columns> out = y;
  for (int j = 0; j < Columns; ++j) {
    out[A][j] *= b;
    out[C][j] *= b;
  }
  return out;
}

bool solve4(std::array<std::array<double, 5>, 4>& aug, std::array<double, 4>& x) {
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int i = col + 1; i < 4; ++i) {
      if (std::fabs(aug[i][col]) > std::fabs(aug[pivot][col])) pivot = i;
    }
    if (aug[pivot][col] == 0.0) return false;
    std::swap(aug[col], aug[pivot]);
    for (int i = col + 1; i < 4; ++i) {
      const double f = aug[i][col] / aug[col][col];
      for (int j = col; j < 5; ++j) aug[i][j] -= f * aug[col][j];
    }
  }
  for (int i = 3; i >= 0; --i) {
    double sum = aug[i][4];
    for (int j = i + 1; j < 4; ++j) sum -= aug[i][j] * x[j];
    x[i] = sum / aug[i][i];
  }
  return true;
}

template <int Columns>
double row_times(const std::array<double, Columns>& row, const std::array<double, 4>& x) {
  double sum = 0.0;
  for (int j = 0; j < Columns; ++j) sum += row[j] * x[j];
  return sum;
}

}  // namespace

void kernel_alternative(double m, const std::array<double, 5>& modulus,
                        const std::array<double, 5>& poisson_ratio,
                        const std::array<double, 4>& lambda, LayerCoefficients& coefficients,
                        double step_threshold, std::int32_t& freeze_flag) {
  kernel_alternative_at(m, kernel_constants(modulus, poisson_ratio, lambda, {0.0, 0.0, 1.0}),
                        coefficients, step_threshold, freeze_flag);
}

void kernel_alternative_at(double m, const KernelConstants& k, LayerCoefficients& coefficients,
                           double step_threshold, std::int32_t& freeze_flag) {
  kernel_alternative_at(m, cut_exp(m * k.lambda[0]), k, coefficients, step_threshold, freeze_flag);
}

void kernel_alternative_at(double m, double decay1, const KernelConstants& k,
                           LayerCoefficients& coefficients, double step_threshold,
                           std::int32_t& freeze_flag) {
  coefficients.fill(0.0);
  freeze_flag = 0;
  if (!k.valid) return;
  const auto& lambda = k.lambda;
  const auto& ratio = k.ratio;
  const double nu1 = k.nu[0];
  const double nu2 = k.nu[1];
  const double nu3 = k.nu[2];
  const double s1 = m * lambda[0];
  const double s2 = m * lambda[1];
  const double s3 = m * lambda[2];
  const double s4 = m * lambda[3];
  const double a1 = cut_exp(2.0 * s1);
  const double b2 = cut_exp(2.0 * (s2 - s1));
  const double b3 = cut_exp(2.0 * (s3 - s2));
  const double b4 = cut_exp(2.0 * (s4 - s3));
  const double g1 = decay1;
  const double g2 = cut_exp(s2);
  const double g3 = cut_exp(s3);
  const double g4 = cut_exp(s4);

  detail::Interface4Map t;
  detail::interface4_map(m, k, t);

  // Layer 3 at interface 3 as g3 times w3 (u1, u2); interface 3 fully bonded.
  Matrix4 z3;
  detail::transfer_matrix(nu3, k.nu[3], s3, ratio[2], ratio[2], z3);
  const Matrix4n<2> below3 = {
      {{b4 * t.ta1, b4 * t.ta2}, {1.0, 0.0}, {b4 * t.tc1, b4 * t.tc2}, {0.0, 1.0}}};
  Matrix4n<2> w3{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) {
      w3[i][j] = -(z3[i][0] * below3[0][j] + z3[i][1] * below3[1][j] + z3[i][2] * below3[2][j] +
                   z3[i][3] * below3[3][j]) /
                 (4.0 * (1.0 - nu3));
    }
  }
  // Interface 2: layer 3's values there (scale g2), then layer 2 in (u1, u2, w2).
  const Matrix4n<2> values3 = layer_values<2>(nu3, s2, to_layer_top<2>(w3, b3));
  const Matrix4n<3> y2 = across_frictionless<2, 3>(nu2, s2, ratio[1], values3);
  // Interface 1: layer 2's values there (scale g1), then layer 1 in (u1, u2, w2, w1).
  const Matrix4n<3> values2 = layer_values<3>(nu2, s1, to_layer_top<3>(y2, b2));
  const Matrix4n<4> y1 = across_frictionless<3, 4>(nu1, s1, ratio[0], values2);

  // Rows: no shear under layer 2, no shear under layer 1, then the surface conditions
  // D = 1 + D1c and B = 2 nu1 + B1c of the full layer 1.
  std::array<std::array<double, 5>, 4> aug{};
  aug[0] = {values3[T][0], values3[T][1], 0.0, 0.0, 0.0};
  aug[1] = {values2[T][0], values2[T][1], values2[T][2], 0.0, 0.0};
  for (int j = 0; j < 4; ++j) {
    aug[2][j] = y1[D][j] + a1 * (2.0 * y1[A][j] - (1.0 - 4.0 * nu1) * y1[C][j]);
    aug[3][j] =
        y1[B][j] - a1 * ((1.0 - 4.0 * nu1) * y1[A][j] + 4.0 * nu1 * (1.0 - 2.0 * nu1) * y1[C][j]);
  }
  aug[2][4] = 1.0;
  aug[3][4] = 2.0 * nu1;
  std::array<double, 4> x{};
  if (!solve4(aug, x)) return;

  LayerCoefficients& c = coefficients;
  const std::array<double, 4> u = {x[0], x[1], 0.0, 0.0};
  c[0] = g1 * row_times<4>(y1[A], x);
  c[1] = g1 * row_times<4>(y1[C], x);
  c[2] = g2 * row_times<3>(y2[A], x);
  c[3] = g1 * row_times<3>(y2[B], x);
  c[4] = g2 * row_times<3>(y2[C], x);
  c[5] = g1 * row_times<3>(y2[D], x);
  c[6] = g3 * row_times<2>(w3[A], u);
  c[7] = g2 * row_times<2>(w3[B], u);
  c[8] = g3 * row_times<2>(w3[C], u);
  c[9] = g2 * row_times<2>(w3[D], u);
  c[10] = g4 * (t.ta1 * u[0] + t.ta2 * u[1]);
  c[11] = g3 * u[0];
  c[12] = g4 * (t.tc1 * u[0] + t.tc2 * u[1]);
  c[13] = g3 * u[1];

  for (int i = 0; i < 14; ++i) {
    if (i == 10 || i == 12) continue;  // A4 and C4 do not steer the step
    if (std::fabs(c[i]) > step_threshold) freeze_flag = 1;
  }
}

}  // namespace layered_elastic
