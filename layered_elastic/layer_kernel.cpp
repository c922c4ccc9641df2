#include "layered_elastic/layer_kernel.h"

namespace layered_elastic {

namespace {

enum Row : int { A = 0, B = 1, C = 2, D = 3 };

using detail::Matrix4;
using detail::Matrix42;

// Determinant of the B,D block of Z_k in closed form: it does not depend on s, while
// the block's entries grow with s^2, so forming it from the entries would cancel.
double bd_block_determinant(double nu, double nu_lower, double ratio, double slip_ratio) {
  const double r = ratio;
  const double rp = slip_ratio;
  return ((4.0 * nu_lower - 2.0) * r - rp - 1.0) * ((4.0 - 2.0 * (r - rp)) * nu - rp - 3.0) +
         (r - rp) * ((8.0 * nu_lower - 4.0) * nu * r + (1.0 - 2.0 * nu) * rp +
                     (6.0 - 8.0 * nu) * nu_lower - 1.0);
}

void clear_outputs(LayerCoefficients& coefficients, std::int32_t& freeze_flag, double& measure) {
  coefficients.fill(0.0);
  freeze_flag = 0;
  measure = 0.0;
}

// Two rows of Z times v.
std::array<double, 2> apply_rows(const Matrix4& z, const std::array<double, 4>& v, int first,
                                 int second) {
  std::array<double, 2> out{};
  int slot = 0;
  for (int i : {first, second}) {
    out[slot++] = z[i][0] * v[0] + z[i][1] * v[1] + z[i][2] * v[2] + z[i][3] * v[3];
  }
  return out;
}

}  // namespace

std::array<double, 4> shear_modulus_ratios(const std::array<double, 5>& modulus,
                                           const std::array<double, 5>& poisson_ratio) {
  std::array<double, 4> ratio{};
  for (int k = 0; k < 4; ++k) {
    ratio[k] =
        modulus[k] * (1.0 + poisson_ratio[k + 1]) / ((1.0 + poisson_ratio[k]) * modulus[k + 1]);
  }
  return ratio;
}

namespace detail {

void layer_matrix(double nu, double s, Matrix4& p) {
  p[0] = {1.0, 1.0, -(1.0 - 2.0 * nu - s), 1.0 - 2.0 * nu + s};      // N
  p[1] = {1.0, -1.0, 2.0 * nu + s, 2.0 * nu - s};                    // T
  p[2] = {1.0, -1.0, -(2.0 - 4.0 * nu - s), -(2.0 - 4.0 * nu + s)};  // V
  p[3] = {1.0, 1.0, 1.0 + s, -(1.0 - s)};                            // U
}

void inverse_layer_matrix(double nu, double s, Matrix4& q) {
  q[A] = {-(1.0 + s), -(2.0 - 4.0 * nu - s), -(2.0 * nu + s), -(1.0 - 2.0 * nu - s)};
  q[B] = {-(1.0 - s), 2.0 - 4.0 * nu + s, 2.0 * nu - s, -(1.0 - 2.0 * nu + s)};
  q[C] = {1.0, -1.0, 1.0, -1.0};
  q[D] = {-1.0, -1.0, 1.0, 1.0};
}

void transfer_matrix(double nu_upper, double nu_lower, double s, double ratio, double slip_ratio,
                     Matrix4& z) {
  Matrix4 q;
  Matrix4 p;
  inverse_layer_matrix(nu_upper, s, q);
  layer_matrix(nu_lower, s, p);
  // S = diag(1, 1, R, phi R) on the rows of P: V and U carry (1 + nu)/E.
  for (int j = 0; j < 4; ++j) {
    p[2][j] *= ratio;
    p[3][j] *= slip_ratio;
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      z[i][j] = q[i][0] * p[0][j] + q[i][1] * p[1][j] + q[i][2] * p[2][j] + q[i][3] * p[3][j];
    }
  }
}

bool interface4_map(double m, const KernelConstants& k, Interface4Map& map) {
  if (!k.valid) return false;
  const double sigma = m * k.lambda[3];
  map.ta1 = k.rho_minus_1 * (k.one_minus_4nu4 - 2.0 * sigma) / k.n;
  map.ta2 =
      -(2.0 * sigma * sigma * k.rho_minus_1 * k.h + k.ta2_square + k.ta2_linear - k.ta2_constant) /
      k.hn;
  map.tc1 = k.tc1;
  map.tc2 = k.rho_minus_1 * (k.one_minus_4nu4 + 2.0 * sigma) / k.n;
  return true;
}

}  // namespace detail

KernelConstants kernel_constants(const std::array<double, 5>& modulus,
                                 const std::array<double, 5>& poisson_ratio,
                                 const std::array<double, 4>& lambda,
                                 const std::array<double, 3>& interface_factor) {
  KernelConstants k;
  k.nu = poisson_ratio;
  k.lambda = lambda;
  // Last line against data outside the model: a vanishing denominator gives a kernel
  // of 0 (as if every exponential were cut off) rather than a trap.
  k.valid = true;
  for (int i = 0; i < 5; ++i) {
    if (poisson_ratio[i] == -1.0 || modulus[i] == 0.0 || (i < 3 && poisson_ratio[i] == 1.0)) {
      k.valid = false;
    }
  }
  if (!k.valid) return k;
  k.ratio = shear_modulus_ratios(modulus, poisson_ratio);
  for (int i = 0; i < 3; ++i) k.slip_ratio[i] = interface_factor[i] * k.ratio[i];
  const double nu1 = poisson_ratio[0];
  const double nu2 = poisson_ratio[1];
  const double nu3 = poisson_ratio[2];
  const double nu4 = poisson_ratio[3];
  const double nu5 = poisson_ratio[4];
  k.det_free = bd_block_determinant(nu1, nu2, k.ratio[0], k.slip_ratio[0]) *
               bd_block_determinant(nu2, nu3, k.ratio[1], k.slip_ratio[1]) *
               bd_block_determinant(nu3, nu4, k.ratio[2], k.slip_ratio[2]);
  k.f = (1.0 - nu1) * (1.0 - nu2) * (1.0 - nu3);
  // Interface 4: A4 and C4 in terms of B4 and D4, with rho = R4.
  const double rho = k.ratio[3];
  k.h = 1.0 + (3.0 - 4.0 * nu5) * rho;
  k.n = rho + 3.0 - 4.0 * nu4;
  k.hn = k.h * k.n;
  if (k.hn == 0.0) {
    k.valid = false;
    return k;
  }
  k.rho_minus_1 = rho - 1.0;
  k.one_minus_4nu4 = 1.0 - 4.0 * nu4;
  k.ta2_square = 4.0 * nu4 * (1.0 - 2.0 * nu4) * (3.0 - 4.0 * nu5) * rho * rho;
  k.ta2_linear = 4.0 * (1.0 - 3.0 * nu4 + 4.0 * nu4 * nu4) * (1.0 - 2.0 * nu5) * rho;
  k.ta2_constant = 4.0 * (1.0 - 2.0 * nu4);
  k.tc1 = 2.0 * (rho - 1.0) / k.n;
  return k;
}

void kernel_general(double m, const std::array<double, 5>& modulus,
                    const std::array<double, 5>& poisson_ratio, const std::array<double, 4>& lambda,
                    LayerCoefficients& coefficients, double step_threshold,
                    std::int32_t& freeze_flag, const std::array<double, 3>& interface_factor,
                    double& kernel_measure) {
  kernel_general_at(m, kernel_constants(modulus, poisson_ratio, lambda, interface_factor),
                    coefficients, step_threshold, freeze_flag, kernel_measure);
}

void kernel_general_at(double m, const KernelConstants& k, LayerCoefficients& coefficients,
                       double step_threshold, std::int32_t& freeze_flag, double& kernel_measure) {
  kernel_general_at(m, cut_exp(m * k.lambda[0]), k, coefficients, step_threshold, freeze_flag,
                    kernel_measure);
}

void kernel_general_at(double m, double decay1, const KernelConstants& k,
                       LayerCoefficients& coefficients, double step_threshold,
                       std::int32_t& freeze_flag, double& kernel_measure) {
  if (!k.valid) {
    clear_outputs(coefficients, freeze_flag, kernel_measure);
    return;
  }
  const auto& lambda = k.lambda;
  const auto& ratio = k.ratio;
  const auto& slip_ratio = k.slip_ratio;
  const double nu1 = k.nu[0];
  const double nu2 = k.nu[1];
  const double nu3 = k.nu[2];
  freeze_flag = 0;
  const double s1 = m * lambda[0];
  const double s2 = m * lambda[1];
  const double s3 = m * lambda[2];
  const double s4 = m * lambda[3];

  const double a1 = cut_exp(2.0 * s1);
  const double a2 = cut_exp(2.0 * s2);
  const double b2 = cut_exp(2.0 * (s2 - s1));
  const double b3 = cut_exp(2.0 * (s3 - s2));
  const double b4 = cut_exp(2.0 * (s4 - s3));
  const double d2 = cut_exp(s2 - s1);
  const double d3 = cut_exp(s3 - s2);
  const double g1 = decay1;
  const double g2 = cut_exp(s2);
  const double g3 = cut_exp(s3);
  const double g4 = cut_exp(s4);

  detail::Interface4Map t;
  detail::interface4_map(m, k, t);

  Matrix4 z1;
  Matrix4 z2;
  Matrix4 z3;
  detail::transfer_matrix(nu1, nu2, s1, ratio[0], slip_ratio[0], z1);
  detail::transfer_matrix(nu2, nu3, s2, ratio[1], slip_ratio[1], z2);
  detail::transfer_matrix(nu3, k.nu[3], s3, ratio[2], slip_ratio[2], z3);

  // Upward sweep in the two unknowns u1, u2 (B4 = g3 u1, D4 = g3 u2). Every array is
  // kept as its part free of exponentials (through the B,D blocks alone) plus the rest,
  // so that the determinant's exponential-free part can be taken in closed form.
  Matrix42 y3_free;
  Matrix42 y3_rest;
  Matrix42 y3;
  for (int i = 0; i < 4; ++i) {
    y3_free[i] = {z3[i][B], z3[i][D]};
    y3_rest[i] = {b4 * (z3[i][A] * t.ta1 + z3[i][C] * t.tc1),
                  b4 * (z3[i][A] * t.ta2 + z3[i][C] * t.tc2)};
    y3[i] = {y3_free[i][0] + y3_rest[i][0], y3_free[i][1] + y3_rest[i][1]};
  }
  Matrix42 y2_free;
  Matrix42 y2_rest;
  Matrix42 y2;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) {
      y2_free[i][j] = z2[i][B] * y3_free[B][j] + z2[i][D] * y3_free[D][j];
      y2_rest[i][j] = z2[i][B] * y3_rest[B][j] + z2[i][D] * y3_rest[D][j] +
                      b3 * (z2[i][A] * y3[A][j] + z2[i][C] * y3[C][j]);
      y2[i][j] = y2_free[i][j] + y2_rest[i][j];
    }
  }
  // Layer 1 at interface 1: what reaches it through Z1's columns A, C carries b2, and
  // a1 b2 is taken as the single exponential a2.
  // Only the rows that the surface conditions read are formed.
  Matrix42 y1_free;
  Matrix42 y1_rest;
  Matrix42 through_ac;
  Matrix42 through_bd;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 4; ++i) {
      through_ac[i][j] = z1[i][A] * y2[A][j] + z1[i][C] * y2[C][j];
    }
    for (int i : {A, C}) {
      through_bd[i][j] = z1[i][B] * y2[B][j] + z1[i][D] * y2[D][j];
    }
    for (int i : {B, D}) {
      y1_free[i][j] = z1[i][B] * y2_free[B][j] + z1[i][D] * y2_free[D][j];
      y1_rest[i][j] = z1[i][B] * y2_rest[B][j] + z1[i][D] * y2_rest[D][j] + b2 * through_ac[i][j];
    }
  }

  // Surface conditions on the full layer 1: D = 1 + D1c and B = 2 nu1 + B1c.
  const double c_e = 1.0 - 4.0 * nu1;
  const double c_g = 4.0 * nu1 * (1.0 - 2.0 * nu1);
  std::array<std::array<double, 2>, 2> m_free{};
  std::array<std::array<double, 2>, 2> m_rest{};
  for (int j = 0; j < 2; ++j) {
    const double e_ac = 2.0 * through_ac[A][j] - c_e * through_ac[C][j];
    const double e_bd = 2.0 * through_bd[A][j] - c_e * through_bd[C][j];
    const double g_ac = c_e * through_ac[A][j] + c_g * through_ac[C][j];
    const double g_bd = c_e * through_bd[A][j] + c_g * through_bd[C][j];
    m_free[0][j] = y1_free[D][j];
    m_free[1][j] = 2.0 * nu1 * m_free[0][j] - y1_free[B][j];
    m_rest[0][j] = y1_rest[D][j] + a2 * e_ac + a1 * e_bd;
    m_rest[1][j] = 2.0 * nu1 * m_rest[0][j] - (y1_rest[B][j] - (a2 * g_ac + a1 * g_bd));
  }
  const double det = k.det_free + m_free[0][0] * m_rest[1][1] + m_rest[0][0] * m_free[1][1] -
                     m_free[0][1] * m_rest[1][0] - m_rest[0][1] * m_free[1][0] +
                     (m_rest[0][0] * m_rest[1][1] - m_rest[0][1] * m_rest[1][0]);
  if (det == 0.0) {
    clear_outputs(coefficients, freeze_flag, kernel_measure);
    return;
  }
  const double f = k.f;
  const double m21 = m_free[1][0] + m_rest[1][0];
  const double m22 = m_free[1][1] + m_rest[1][1];
  const double u1 = -64.0 * f * m22 / det;
  const double u2 = 64.0 * f * m21 / det;

  // Back-substitution from the bottom up; no exponential with a positive exponent.
  LayerCoefficients& c = coefficients;
  c[12 - 1] = g3 * u1;                         // B4
  c[14 - 1] = g3 * u2;                         // D4
  c[11 - 1] = g4 * (t.ta1 * u1 + t.ta2 * u2);  // A4
  c[13 - 1] = g4 * (t.tc1 * u1 + t.tc2 * u2);  // C4
  std::array<double, 4> w{};
  for (int i = 0; i < 4; ++i) {
    w[i] = -(y3[i][0] * u1 + y3[i][1] * u2) / (4.0 * (1.0 - nu3));
  }
  c[7 - 1] = g3 * w[A];
  c[8 - 1] = g2 * w[B];
  c[9 - 1] = g3 * w[C];
  c[10 - 1] = g2 * w[D];
  const std::array<double, 2> layer3_at_2 =
      apply_rows(z2, {d3 * c[7 - 1], c[8 - 1], d3 * c[9 - 1], c[10 - 1]}, A, C);
  const std::array<double, 2> layer3_scaled =
      apply_rows(z2, {b3 * w[A], w[B], b3 * w[C], w[D]}, B, D);
  c[3 - 1] = -layer3_at_2[0] / (4.0 * (1.0 - nu2));
  c[5 - 1] = -layer3_at_2[1] / (4.0 * (1.0 - nu2));
  c[4 - 1] = -g1 * layer3_scaled[0] / (4.0 * (1.0 - nu2));
  c[6 - 1] = -g1 * layer3_scaled[1] / (4.0 * (1.0 - nu2));
  const std::array<double, 2> layer2_at_1 =
      apply_rows(z1, {d2 * c[3 - 1], c[4 - 1], d2 * c[5 - 1], c[6 - 1]}, A, C);
  c[1 - 1] = -layer2_at_1[0] / (4.0 * (1.0 - nu1));
  c[2 - 1] = -layer2_at_1[1] / (4.0 * (1.0 - nu1));

  // Vertical displacement kernels at interface 1, from above and from below.
  const double a_1 = c[0];
  const double c_1 = c[1];
  const double from_above =
      (1.0 + (3.0 - 4.0 * nu1 + 2.0 * s1) * a1) * a_1 -
      (2.0 - 4.0 * nu1 - s1 + (2.0 - 8.0 * nu1 + 8.0 * nu1 * nu1 + (1.0 - 4.0 * nu1) * s1) * a1) *
          c_1;
  const double from_below =
      d2 * (c[2] - (2.0 - 4.0 * nu2 - s1) * c[4]) - (c[3] + (2.0 - 4.0 * nu2 + s1) * c[5]);
  kernel_measure = std::fabs(from_below) > std::fabs(from_above) ? from_below : from_above;
  if (std::fabs(kernel_measure) > step_threshold) freeze_flag = 1;
}

}  // namespace layered_elastic
