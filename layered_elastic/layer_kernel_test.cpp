/*
 * Checks the five-layer kernels against worked numbers and against an independent solve. residuals
 * writes the sixteen conditions of the four interfaces in terms of sixteen unknowns. dense_solve
 * recovers the matrix of that affine map column by column and solves it by Gaussian elimination.
 * The tests compare entries 0 to 13 of the kernels' LayerCoefficients with that solution. Further
 * tests pin the homogeneous half-space, the cut-off at large m, the freeze flag and a vanishing
 * denominator.
 */
#include "layered_elastic/layer_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace layered_elastic {
namespace {

using Array5 = std::array<double, 5>;
using Array4 = std::array<double, 4>;
using Array3 = std::array<double, 3>;

// ---- An independent dense solve of the interface conditions ----------------------
// Unknowns: A1, C1 (correction of layer 1), A..D of layers 2 to 4, B5, D5.
using Vector16 = std::array<double, 16>;

// Four combinations of one layer's coefficients at one depth, which residuals compares across each
// interface: n and v must match on both faces (v after scaling by ratio), while t and u express
// either continuity or zero shear.
struct LayerValues {
  double n, t, v, u;
};

// The layer form written out directly (no cut-off: the tests stay at moderate m).
LayerValues layer_values(double nu, double m, double z, double top, double bottom, double a,
                         double b, double c, double d) {
  // Each part is normalized at its own boundary: ea is 1 at z = bottom and eb is 1 at z = top, so
  // no exponent is positive inside the layer. The semi-infinite layer 5 has no ea part at all.
  const double ea = std::isinf(bottom) ? 0.0 : std::exp(-m * (bottom - z));
  const double eb = std::exp(-m * (z - top));
  const double t = m * z;
  return {(a - (1 - 2 * nu - t) * c) * ea + (b + (1 - 2 * nu + t) * d) * eb,
          (a + (2 * nu + t) * c) * ea - (b - (2 * nu - t) * d) * eb,
          (a - (2 - 4 * nu - t) * c) * ea - (b + (2 - 4 * nu + t) * d) * eb,
          (a + (1 + t) * c) * ea + (b - (1 - t) * d) * eb};
}

// Inputs of one dense solve; lambda holds the depths of the four interfaces, and phi the factors
// of interfaces 1 to 3, with interface 4 always taking 1.
struct DenseSystem {
  double m;
  Array5 e;
  Array5 nu;
  Array4 lambda;
  Array3 phi;
  bool frictionless_top;  // interfaces 1 and 2 frictionless (the alternative kernel)
};

// Condition residuals at x; linear in x.
std::array<double, 16> residuals(const DenseSystem& s, const Vector16& x) {
  const double m = s.m;
  const auto& nu = s.nu;
  const auto& lam = s.lambda;
  std::array<double, 16> r{};
  // B1 and D1 are not unknowns; they follow from A1 and C1 through g1 = e^(-m lambda1), so 16
  // unknowns meet 16 conditions. With A1 = C1 = 0 they reduce to B1 = 2 nu1 and D1 = 1.
  const double g1 = std::exp(-m * lam[0]);
  const double a1 = x[0];
  const double c1 = x[1];
  const double b1 = 2 * nu[0] + g1 * ((1 - 4 * nu[0]) * a1 + 4 * nu[0] * (1 - 2 * nu[0]) * c1);
  const double d1 = 1 + g1 * (-2 * a1 + (1 - 4 * nu[0]) * c1);
  // Maps layer k (1 to 5) to its coefficients in x: layer 2 starts at x[2], layer 3 at x[6] and
  // layer 4 at x[10]. Layer 5's B and D sit at x[14] and x[15], with A5 = C5 = 0.
  auto layer = [&](int k, double z) {
    const double top = k == 1 ? 0.0 : lam[k - 2];
    const double bottom = k == 5 ? INFINITY : lam[k - 1];
    if (k == 1) return layer_values(nu[0], m, z, top, bottom, a1, b1, c1, d1);
    if (k == 5) return layer_values(nu[4], m, z, top, bottom, 0.0, x[14], 0.0, x[15]);
    const int o = 2 + 4 * (k - 2);
    return layer_values(nu[k - 1], m, z, top, bottom, x[o], x[o + 1], x[o + 2], x[o + 3]);
  };
  // Four conditions per interface k, stored in r[4(k-1)] to r[4k-1], each evaluated at the
  // interface depth from the layer above and the layer below.
  for (int k = 1; k <= 4; ++k) {
    const double z = lam[k - 1];
    const LayerValues up = layer(k, z);
    const LayerValues lo = layer(k + 1, z);
    // ratio = (E_k / (1 + nu_k)) / (E_{k+1} / (1 + nu_{k+1})); it is exactly 1 when the two
    // layers' E/(1+nu) agree, as in the homogeneous case.
    const double ratio = s.e[k - 1] * (1 + nu[k]) / ((1 + nu[k - 1]) * s.e[k]);
    const double phi = k == 4 ? 1.0 : s.phi[k - 1];
    double* q = &r[4 * (k - 1)];
    q[0] = up.n - lo.n;
    q[2] = up.v - ratio * lo.v;
    // Frictionless interfaces 1 and 2 replace shear continuity and the u condition by zero shear
    // on each face, so phi is never read for them.
    if (s.frictionless_top && k <= 2) {
      q[1] = up.t;
      q[3] = lo.t;
    } else {
      q[1] = up.t - lo.t;
      q[3] = up.u - phi * ratio * lo.u;
    }
  }
  return r;
}

// residuals is affine in x, so column j of the matrix is r(e_j) - r(0) and the right side is
// -r(0); 17 residual evaluations build the 16 x 17 augmented system.
Vector16 dense_solve(const DenseSystem& s) {
  std::array<std::array<double, 17>, 16> aug{};
  const Vector16 zero{};
  const auto r0 = residuals(s, zero);
  for (int j = 0; j < 16; ++j) {
    Vector16 e{};
    e[j] = 1.0;
    const auto rj = residuals(s, e);
    for (int i = 0; i < 16; ++i) aug[i][j] = rj[i] - r0[i];
  }
  for (int i = 0; i < 16; ++i) aug[i][16] = -r0[i];
  // Partial pivoting: each column first swaps up the row of largest magnitude from col downward,
  // then eliminates below it.
  for (int col = 0; col < 16; ++col) {
    int pivot = col;
    for (int i = col + 1; i < 16; ++i) {
      if (std::fabs(aug[i][col]) > std::fabs(aug[pivot][col])) pivot = i;
    }
    std::swap(aug[col], aug[pivot]);
    for (int i = col + 1; i < 16; ++i) {
      const double f = aug[i][col] / aug[col][col];
      for (int j = col; j < 17; ++j) aug[i][j] -= f * aug[col][j];
    }
  }
  Vector16 x{};
  // Back substitution from the last unknown upward over the upper-triangular result.
  for (int i = 15; i >= 0; --i) {
    double sum = aug[i][16];
    for (int j = i + 1; j < 16; ++j) sum -= aug[i][j] * x[j];
    x[i] = sum / aug[i][i];
  }
  return x;
}

// Compares indices 0 to 13, A1 through D4 in x's order; B5 and D5 in x[14] and x[15] are left out.
// The tolerance tol (1 + |want|) is relative for large values and absolute near zero.
void expect_coefficients_near(const LayerCoefficients& got, const Vector16& want, double tol) {
  for (int i = 0; i < 14; ++i) {
    EXPECT_NEAR(got[i], want[i], tol * (1.0 + std::fabs(want[i]))) << "coefficient " << i + 1;
  }
}

// Worked system shared by several tests; worked_lambda holds the interface depths 1, 2.5, 4 and 6.
const Array5 worked_e = {500000, 40000, 20000, 15000, 10000};
const Array5 worked_nu = {0.35, 0.4, 0.4, 0.45, 0.45};
const Array4 worked_lambda = {1, 2.5, 4, 6};

TEST(KernelGeneral, WorkedExampleBonded) {
  LayerCoefficients c{};
  // freeze starts at -1, so reading 1 afterwards shows the kernel wrote it.
  std::int32_t freeze = -1;
  double measure = 0;
  kernel_general(0.7, worked_e, worked_nu, worked_lambda, c, 0.01, freeze, {1, 1, 1}, measure);
  const LayerCoefficients want = {-5.41401024,   4.58215137,   -0.371515615,  0.340066176,
                                  0.165731108,   0.278639964,  -0.0833600809, 0.101015311,
                                  0.0254286432,  0.0558310198, -0.0407771646, 0.0323656356,
                                  0.00876840881, 0.0167473743};
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(c[i], want[i], 2e-8 * std::fabs(want[i])) << i + 1;
  EXPECT_NEAR(measure, -8.8480361, 1e-7);
  EXPECT_EQ(freeze, 1);
}

// Interface factors below 1 scale the u condition of interfaces 1 to 3, as in residuals; only a
// few coefficients and the measure are pinned.
TEST(KernelGeneral, WorkedExamplePartialSlip) {
  LayerCoefficients c{};
  std::int32_t freeze = 0;
  double measure = 0;
  kernel_general(0.7, worked_e, worked_nu, worked_lambda, c, 0.01, freeze, {0.5, 0.8, 0.3},
                 measure);
  EXPECT_NEAR(c[0], -4.72859716, 1e-8);
  EXPECT_NEAR(c[1], 3.92593882, 1e-8);
  EXPECT_NEAR(c[11], 0.137011061, 1e-9);
  EXPECT_NEAR(c[13], -0.0273408945, 1e-9);
  EXPECT_NEAR(measure, -7.73736393, 1e-8);
}

// Equal E and nu give ratio 1 everywhere: A and C vanish, and B and D are 2 nu and 1 carried down
// by e^(-m lambda). For lambda1 = 1 and m = 0.5: e^(-0.5) = 0.60653, 2 x 0.35 x 0.60653 = 0.42457,
// and the measure is -(2 - 0.7 + 0.5) x 0.60653 = -1.09176.
TEST(KernelGeneral, HomogeneousSystemIsTheHalfSpace) {
  const double nu = 0.35;
  const double m = 0.5;
  const Array4 lambda = {1, 2, 3, 4};
  LayerCoefficients c{};
  std::int32_t freeze = 0;
  double measure = 0;
  kernel_general(m, {1e4, 1e4, 1e4, 1e4, 1e4}, {nu, nu, nu, nu, nu}, lambda, c, 0.01, freeze,
                 {1, 1, 1}, measure);
  EXPECT_NEAR(c[0], 0.0, 1e-14);
  EXPECT_NEAR(c[1], 0.0, 1e-14);
  const double want_b[3] = {0.424571462, 0.257515609, 0.156191112};
  const double want_d[3] = {0.60653066, 0.367879441, 0.22313016};
  for (int k = 2; k <= 4; ++k) {
    // layer_coefficient_start(k) gives the index of A_k; B, C and D follow at +1, +2 and +3.
    const int a = layer_coefficient_start(k);
    EXPECT_NEAR(c[a], 0.0, 1e-14);
    EXPECT_NEAR(c[a + 2], 0.0, 1e-14);
    EXPECT_NEAR(c[a + 1], 2 * nu * std::exp(-m * lambda[k - 2]), 1e-14);
    EXPECT_NEAR(c[a + 3], std::exp(-m * lambda[k - 2]), 1e-14);
    EXPECT_NEAR(c[a + 1], want_b[k - 2], 1e-9);
    EXPECT_NEAR(c[a + 3], want_d[k - 2], 1e-8);
  }
  EXPECT_NEAR(measure, -(2 - 2 * nu + m) * std::exp(-m), 1e-14);
  EXPECT_NEAR(measure, -1.09175519, 1e-8);
}

// Prefilled 7s show that at m = 20 each coefficient, the measure and freeze are overwritten with 0
// rather than left alone.
TEST(KernelGeneral, EverythingCutOffAtLargeM) {
  LayerCoefficients c;
  c.fill(7.0);
  std::int32_t freeze = 1;
  double measure = 7.0;
  kernel_general(20.0, worked_e, worked_nu, worked_lambda, c, 0.01, freeze, {1, 1, 1}, measure);
  for (double v : c) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(measure, 0.0);
  EXPECT_EQ(freeze, 0);
}

TEST(KernelGeneral, EqualShearStiffnessAtInterface4) {
  // E/(1 + nu) equal in layers 4 and 5: only the decaying part survives there.
  detail::Interface4Map t{};
  // 1.45e5 / 1.45 = 1e5 for both layers 4 and 5, so ratio[3] = 1e5 x 1.45 / (1.45 x 1.45e5) is
  // exactly 1. interface4_map must report success before its fields are read.
  const KernelConstants k = kernel_constants({1e5, 1e5, 1e5, 1.45e5, 1.45e5},
                                             {0.35, 0.4, 0.4, 0.45, 0.45}, {1, 2, 3, 4}, {1, 1, 1});
  ASSERT_EQ(k.ratio[3], 1.0);
  ASSERT_TRUE(detail::interface4_map(0.8, k, t));
  EXPECT_EQ(t.ta1, 0.0);
  EXPECT_EQ(t.tc1, 0.0);
  EXPECT_EQ(t.tc2, 0.0);
}

// One dense comparison case; the same system appears twice, with different m.
struct DenseCase {
  const char* name;
  Array5 e;
  Array5 nu;
  Array4 lambda;
  Array3 phi;
  double m;
};

const DenseCase dense_cases[] = {
    {"falling weight",
     {400000, 40000, 15000, 10000, 10000},
     {0.35, 0.4, 0.4, 0.45, 0.45},
     {1, 3, 6, 8.5},
     {1, 1, 1},
     0.05},
    {"falling weight",
     {400000, 40000, 15000, 10000, 10000},
     {0.35, 0.4, 0.4, 0.45, 0.45},
     {1, 3, 6, 8.5},
     {1, 1, 1},
     1.3},
    {"soft layer in the middle",
     {200000, 8000, 60000, 20000, 12000},
     {0.3, 0.45, 0.35, 0.4, 0.5},
     {1, 1.4, 2.9, 3.2},
     {1, 1, 1},
     0.4},
    {"slipping interfaces",
     {300000, 50000, 25000, 18000, 9000},
     {0.35, 0.3, 0.4, 0.42, 0.45},
     {1, 2, 2.5, 5},
     {0.3, 0.6, 0.9},
     2.1},
    {"stiff bottom",
     {100000, 30000, 20000, 15000, 1000000},
     {0.35, 0.4, 0.4, 0.45, 0.2},
     {1, 2.5, 4, 6},
     {1, 1, 1},
     0.9},
};

// Bonded kernel, with each case's own phi, against the dense solve at a mixed tolerance of 1e-9.
TEST(KernelGeneral, MatchesDenseSolveOfInterfaceConditions) {
  for (const DenseCase& dc : dense_cases) {
    SCOPED_TRACE(dc.name);
    SCOPED_TRACE(dc.m);
    LayerCoefficients c{};
    std::int32_t freeze = 0;
    double measure = 0;
    kernel_general(dc.m, dc.e, dc.nu, dc.lambda, c, 0.01, freeze, dc.phi, measure);
    const Vector16 x = dense_solve({dc.m, dc.e, dc.nu, dc.lambda, dc.phi, false});
    expect_coefficients_near(c, x, 1e-9);
  }
}

TEST(KernelGeneral, CutOffRangeStillMatchesTheDenseSolve) {
  // 10 <= m < 20: a1 and a2 are cut off while g1 is not; what they drop is of relative
  // size e^(-2 m), far below the tolerance. A coefficient whose own exponential is cut
  // off (e^(-m lambda) with m lambda >= 20) is exactly 0 and negligible in the solve.
  for (double m : {12.0, 16.5}) {
    SCOPED_TRACE(m);
    const DenseCase& dc = dense_cases[0];
    LayerCoefficients c{};
    std::int32_t freeze = 0;
    double measure = 0;
    kernel_general(m, dc.e, dc.nu, dc.lambda, c, 0.01, freeze, dc.phi, measure);
    const Vector16 x = dense_solve({m, dc.e, dc.nu, dc.lambda, dc.phi, false});
    for (int i = 0; i < 14; ++i) {
      // An entry the kernel sets to exactly 0 only has to be tiny in the dense solution; every
      // other entry must agree to a relative 1e-7.
      if (c[i] == 0.0) {
        EXPECT_LT(std::fabs(x[i]), 1e-8) << "coefficient " << i + 1;
      } else {
        EXPECT_NEAR(c[i] / x[i], 1.0, 1e-7) << "coefficient " << i + 1;
      }
    }
    // c[0] must stay nonzero, so this range exercises the ratio check and not only the zero
    // branch.
    EXPECT_NE(c[0], 0.0);
  }
}

// phi = {0, 0, 1}: residuals ignores the first two in the frictionless branch and keeps interface
// 3 bonded. A threshold of 1e9 must leave freeze at 0.
TEST(KernelAlternative, MatchesDenseSolveOfFrictionlessConditions) {
  for (const DenseCase& dc : dense_cases) {
    SCOPED_TRACE(dc.name);
    SCOPED_TRACE(dc.m);
    LayerCoefficients c{};
    std::int32_t freeze = 0;
    kernel_alternative(dc.m, dc.e, dc.nu, dc.lambda, c, 1e9, freeze);
    const Vector16 x = dense_solve({dc.m, dc.e, dc.nu, dc.lambda, {0, 0, 1}, true});
    expect_coefficients_near(c, x, 1e-9);
    EXPECT_EQ(freeze, 0);
  }
}

// Threshold 0 sets freeze. A threshold equal to the largest magnitude among all coefficients
// except indices 10 and 12 (A4 and C4) clears it, so the test expects those two entries not to
// count.
TEST(KernelAlternative, FreezeFlagIgnoresA4AndC4) {
  LayerCoefficients c{};
  std::int32_t freeze = 0;
  kernel_alternative(0.7, worked_e, worked_nu, worked_lambda, c, 0.0, freeze);
  EXPECT_EQ(freeze, 1);
  double largest = 0;
  for (int i = 0; i < 14; ++i) {
    if (i != 10 && i != 12) largest = std::max(largest, std::fabs(c[i]));
  }
  kernel_alternative(0.7, worked_e, worked_nu, worked_lambda, c, largest, freeze);
  EXPECT_EQ(freeze, 0);
}

TEST(Kernels, VanishingDenominatorGivesZeroKernel) {
  // rho = R4 = 0.5 and nu4 = 0.875 make rho + 3 - 4 nu4 exactly 0: a Poisson's ratio
  // outside the physical range must not divide by zero.
  const Array5 e = {1e5, 1e5, 1e5, 50000, 100000};
  const Array5 nu = {0.3, 0.3, 0.3, 0.875, 0.875};
  LayerCoefficients c;
  c.fill(1.0);
  std::int32_t freeze = 1;
  double measure = 1.0;
  // R4 = 50000 x 1.875 / (1.875 x 100000) = 0.5. Both kernels must return all zeros, and the
  // general one also measure 0 and freeze 0.
  kernel_general(0.5, e, nu, {1, 2, 3, 4}, c, 0.01, freeze, {1, 1, 1}, measure);
  for (double v : c) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(measure, 0.0);
  EXPECT_EQ(freeze, 0);
  c.fill(1.0);
  kernel_alternative(0.5, e, nu, {1, 2, 3, 4}, c, 0.01, freeze);
  for (double v : c) EXPECT_EQ(v, 0.0);
}

}  // namespace
}  // namespace layered_elastic
