// The bonded kernel written once for any lane type (layered_elastic/lanes.h): the
// scalar kernel_general_at and the node batches of the integration are this code.
// Every formula keeps the operand order of its scalar form, so each lane rounds alike.
#pragma once

#include "layered_elastic/lanes.h"
#include "layered_elastic/layer_kernel.h"

namespace layered_elastic {

namespace detail {

// Rows P(nu, s) of the layer form; any 4 x 4 array type of V.
template <class V, class Matrix>
void layer_matrix_lanes(double nu, const V& s, Matrix& p) {
  const V one = V{} + 1.0;
  p[0][0] = one;  // N
  p[0][1] = one;
  p[0][2] = -(1.0 - 2.0 * nu - s);
  p[0][3] = 1.0 - 2.0 * nu + s;
  p[1][0] = one;  // T
  p[1][1] = -one;
  p[1][2] = 2.0 * nu + s;
  p[1][3] = 2.0 * nu - s;
  p[2][0] = one;  // V
  p[2][1] = -one;
  p[2][2] = -(2.0 - 4.0 * nu - s);
  p[2][3] = -(2.0 - 4.0 * nu + s);
  p[3][0] = one;  // U
  p[3][1] = one;
  p[3][2] = 1.0 + s;
  p[3][3] = -(1.0 - s);
}

// Q(nu, s) = -4(1 - nu) P^-1, rows A, B, C, D.
template <class V, class Matrix>
void inverse_layer_matrix_lanes(double nu, const V& s, Matrix& q) {
  const V one = V{} + 1.0;
  q[0][0] = -(1.0 + s);
  q[0][1] = -(2.0 - 4.0 * nu - s);
  q[0][2] = -(2.0 * nu + s);
  q[0][3] = -(1.0 - 2.0 * nu - s);
  q[1][0] = -(1.0 - s);
  q[1][1] = 2.0 - 4.0 * nu + s;
  q[1][2] = 2.0 * nu - s;
  q[1][3] = -(1.0 - 2.0 * nu + s);
  q[2][0] = one;
  q[2][1] = -one;
  q[2][2] = one;
  q[2][3] = -one;
  q[3][0] = -one;
  q[3][1] = -one;
  q[3][2] = one;
  q[3][3] = one;
}

// Z = Q(nu_upper, s) S P(nu_lower, s) with S = diag(1, 1, R, phi R): V and U carry
// (1 + nu)/E.
template <class V, class Matrix>
void transfer_matrix_lanes(double nu_upper, double nu_lower, const V& s, double ratio,
                           double slip_ratio, Matrix& z) {
  V q[4][4];
  V p[4][4];
  inverse_layer_matrix_lanes(nu_upper, s, q);
  layer_matrix_lanes(nu_lower, s, p);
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

// Interface 4 with layer 5's growing terms eliminated (valid constants only).
template <class V>
Interface4Lanes<V> interface4_lanes(const V& m, const KernelConstants& k) {
  const V sigma = m * k.lambda[3];
  Interface4Lanes<V> map;
  map.ta1 = k.rho_minus_1 * (k.one_minus_4nu4 - 2.0 * sigma) / k.n;
  map.ta2 =
      -(2.0 * sigma * sigma * k.rho_minus_1 * k.h + k.ta2_square + k.ta2_linear - k.ta2_constant) /
      k.hn;
  map.tc1 = V{} + k.tc1;
  map.tc2 = k.rho_minus_1 * (k.one_minus_4nu4 + 2.0 * sigma) / k.n;
  return map;
}

}  // namespace detail

// The bonded kernel at L::width values of m, with decay1 = cut_exp(m lambda1) given.
// Writes the 14 coefficients and the kernel measure; a lane whose 2 x 2 surface system
// is singular, and every lane for constants outside the model, gets 0 in all of them.
template <class L>
void kernel_general_lanes(const typename L::V& m, const typename L::V& decay1,
                          const KernelConstants& k, typename L::V (&c)[14],
                          typename L::V& kernel_measure) {
  using V = typename L::V;
  enum Row : int { A = 0, B = 1, C = 2, D = 3 };
  if (!k.valid) {
    for (V& value : c) value = V{};
    kernel_measure = V{};
    return;
  }
  const double nu1 = k.nu[0];
  const double nu2 = k.nu[1];
  const double nu3 = k.nu[2];
  const V s1 = m * k.lambda[0];
  const V s2 = m * k.lambda[1];
  const V s3 = m * k.lambda[2];
  const V s4 = m * k.lambda[3];

  const V a1 = cut_exp_lanes<L>(2.0 * s1);
  const V a2 = cut_exp_lanes<L>(2.0 * s2);
  const V b2 = cut_exp_lanes<L>(2.0 * (s2 - s1));
  const V b3 = cut_exp_lanes<L>(2.0 * (s3 - s2));
  const V b4 = cut_exp_lanes<L>(2.0 * (s4 - s3));
  const V d2 = cut_exp_lanes<L>(s2 - s1);
  const V d3 = cut_exp_lanes<L>(s3 - s2);
  const V g1 = decay1;
  const V g2 = cut_exp_lanes<L>(s2);
  const V g3 = cut_exp_lanes<L>(s3);
  const V g4 = cut_exp_lanes<L>(s4);

  const detail::Interface4Lanes<V> t = detail::interface4_lanes(m, k);

  V z1[4][4];
  V z2[4][4];
  V z3[4][4];
  detail::transfer_matrix_lanes(nu1, nu2, s1, k.ratio[0], k.slip_ratio[0], z1);
  detail::transfer_matrix_lanes(nu2, nu3, s2, k.ratio[1], k.slip_ratio[1], z2);
  detail::transfer_matrix_lanes(nu3, k.nu[3], s3, k.ratio[2], k.slip_ratio[2], z3);

  // Upward sweep in the two unknowns u1, u2 (B4 = g3 u1, D4 = g3 u2). Every array is
  // kept as its part free of exponentials (through the B,D blocks alone) plus the rest,
  // so that the determinant's exponential-free part can be taken in closed form.
  V y3_free[4][2];
  V y3_rest[4][2];
  V y3[4][2];
  for (int i = 0; i < 4; ++i) {
    y3_free[i][0] = z3[i][B];
    y3_free[i][1] = z3[i][D];
    y3_rest[i][0] = b4 * (z3[i][A] * t.ta1 + z3[i][C] * t.tc1);
    y3_rest[i][1] = b4 * (z3[i][A] * t.ta2 + z3[i][C] * t.tc2);
    y3[i][0] = y3_free[i][0] + y3_rest[i][0];
    y3[i][1] = y3_free[i][1] + y3_rest[i][1];
  }
  V y2_free[4][2];
  V y2_rest[4][2];
  V y2[4][2];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) {
      y2_free[i][j] = z2[i][B] * y3_free[B][j] + z2[i][D] * y3_free[D][j];
      y2_rest[i][j] = z2[i][B] * y3_rest[B][j] + z2[i][D] * y3_rest[D][j] +
                      b3 * (z2[i][A] * y3[A][j] + z2[i][C] * y3[C][j]);
      y2[i][j] = y2_free[i][j] + y2_rest[i][j];
    }
  }
  // Layer 1 at interface 1: what reaches it through Z1's columns A, C carries b2, and
  // a1 b2 is taken as the single exponential a2. Only the rows that the surface
  // conditions read are formed.
  V y1_free[4][2];
  V y1_rest[4][2];
  V through_ac[4][2];
  V through_bd[4][2];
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
  V m_free[2][2];
  V m_rest[2][2];
  for (int j = 0; j < 2; ++j) {
    const V e_ac = 2.0 * through_ac[A][j] - c_e * through_ac[C][j];
    const V e_bd = 2.0 * through_bd[A][j] - c_e * through_bd[C][j];
    const V g_ac = c_e * through_ac[A][j] + c_g * through_ac[C][j];
    const V g_bd = c_e * through_bd[A][j] + c_g * through_bd[C][j];
    m_free[0][j] = y1_free[D][j];
    m_free[1][j] = 2.0 * nu1 * m_free[0][j] - y1_free[B][j];
    m_rest[0][j] = y1_rest[D][j] + a2 * e_ac + a1 * e_bd;
    m_rest[1][j] = 2.0 * nu1 * m_rest[0][j] - (y1_rest[B][j] - (a2 * g_ac + a1 * g_bd));
  }
  const V det_raw = k.det_free + m_free[0][0] * m_rest[1][1] + m_rest[0][0] * m_free[1][1] -
                    m_free[0][1] * m_rest[1][0] - m_rest[0][1] * m_free[1][0] +
                    (m_rest[0][0] * m_rest[1][1] - m_rest[0][1] * m_rest[1][0]);
  // A singular lane divides by 1 and is cleared at the end.
  const typename L::Mask singular = det_raw == 0.0;
  const V det = L::select(singular, V{} + 1.0, det_raw);
  const double f = k.f;
  const V m21 = m_free[1][0] + m_rest[1][0];
  const V m22 = m_free[1][1] + m_rest[1][1];
  const V u1 = -64.0 * f * m22 / det;
  const V u2 = 64.0 * f * m21 / det;

  // Back-substitution from the bottom up; no exponential with a positive exponent.
  c[12 - 1] = g3 * u1;                         // B4
  c[14 - 1] = g3 * u2;                         // D4
  c[11 - 1] = g4 * (t.ta1 * u1 + t.ta2 * u2);  // A4
  c[13 - 1] = g4 * (t.tc1 * u1 + t.tc2 * u2);  // C4
  V w[4];
  for (int i = 0; i < 4; ++i) {
    w[i] = -(y3[i][0] * u1 + y3[i][1] * u2) / (4.0 * (1.0 - nu3));
  }
  c[7 - 1] = g3 * w[A];
  c[8 - 1] = g2 * w[B];
  c[9 - 1] = g3 * w[C];
  c[10 - 1] = g2 * w[D];
  // Rows A, C of Z2 applied to layer 3 at interface 2, rows B, D to layer 3 scaled to g1.
  const V layer3_at_2[2] = {z2[A][0] * (d3 * c[7 - 1]) + z2[A][1] * c[8 - 1] +
                                z2[A][2] * (d3 * c[9 - 1]) + z2[A][3] * c[10 - 1],
                            z2[C][0] * (d3 * c[7 - 1]) + z2[C][1] * c[8 - 1] +
                                z2[C][2] * (d3 * c[9 - 1]) + z2[C][3] * c[10 - 1]};
  const V layer3_scaled[2] = {
      z2[B][0] * (b3 * w[A]) + z2[B][1] * w[B] + z2[B][2] * (b3 * w[C]) + z2[B][3] * w[D],
      z2[D][0] * (b3 * w[A]) + z2[D][1] * w[B] + z2[D][2] * (b3 * w[C]) + z2[D][3] * w[D]};
  c[3 - 1] = -layer3_at_2[0] / (4.0 * (1.0 - nu2));
  c[5 - 1] = -layer3_at_2[1] / (4.0 * (1.0 - nu2));
  c[4 - 1] = -g1 * layer3_scaled[0] / (4.0 * (1.0 - nu2));
  c[6 - 1] = -g1 * layer3_scaled[1] / (4.0 * (1.0 - nu2));
  const V layer2_at_1[2] = {z1[A][0] * (d2 * c[3 - 1]) + z1[A][1] * c[4 - 1] +
                                z1[A][2] * (d2 * c[5 - 1]) + z1[A][3] * c[6 - 1],
                            z1[C][0] * (d2 * c[3 - 1]) + z1[C][1] * c[4 - 1] +
                                z1[C][2] * (d2 * c[5 - 1]) + z1[C][3] * c[6 - 1]};
  c[1 - 1] = -layer2_at_1[0] / (4.0 * (1.0 - nu1));
  c[2 - 1] = -layer2_at_1[1] / (4.0 * (1.0 - nu1));

  // Vertical displacement kernels at interface 1, from above and from below.
  const V a_1 = c[0];
  const V c_1 = c[1];
  const V from_above =
      (1.0 + (3.0 - 4.0 * nu1 + 2.0 * s1) * a1) * a_1 -
      (2.0 - 4.0 * nu1 - s1 + (2.0 - 8.0 * nu1 + 8.0 * nu1 * nu1 + (1.0 - 4.0 * nu1) * s1) * a1) *
          c_1;
  const V from_below =
      d2 * (c[2] - (2.0 - 4.0 * nu2 - s1) * c[4]) - (c[3] + (2.0 - 4.0 * nu2 + s1) * c[5]);
  kernel_measure = L::select(L::abs(from_below) > L::abs(from_above), from_below, from_above);
  for (V& value : c) value = L::select(singular, V{}, value);
  kernel_measure = L::select(singular, V{}, kernel_measure);
}

}  // namespace layered_elastic
