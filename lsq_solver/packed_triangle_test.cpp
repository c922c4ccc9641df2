/*
 * Checks each packed-triangle routine against dense double-precision sums built from the same
 * packed data, with elements read through packed_index. A fixed lower factor with positive
 * diagonal serves most tests: Cholesky must reproduce it, and each solve must undo the matching
 * product, also when output and input share storage. Cholesky's failure report, the round trips of
 * the diagonal scalings, symmetric permutation under several index lists and the bounds of the
 * singular-value estimate are checked with small hand-chosen matrices.
 */
#include "lsq_solver/packed_triangle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace lsq_solver {
namespace {

using Dense = std::vector<std::vector<double>>;

// Writable reference to element (i,j) of a packed lower triangle; callers must pass j <= i, since
// the index is not mirrored here.
float& el(std::vector<float>& packed, std::int32_t i, std::int32_t j) {
  return packed[static_cast<std::size_t>(packed_index(i, j) - 1)];
}
// Element (i,j) of a packed symmetric matrix, either triangle.
double sym(const std::vector<float>& packed, std::int32_t i, std::int32_t j) {
  return i >= j ? packed[static_cast<std::size_t>(packed_index(i, j) - 1)]
                : packed[static_cast<std::size_t>(packed_index(j, i) - 1)];
}

// A well-conditioned lower factor of order 4.
std::vector<float> sample_factor() {
  // Rows are (2), (0.5, 1.5), (-0.25, 0.75, 3), (1, -0.5, 0.25, 1.25); the positive diagonal makes
  // this the unique Cholesky factor of L L^T, so tests may compare element by element.
  return {2.0f, 0.5f, 1.5f, -0.25f, 0.75f, 3.0f, 1.0f, -0.5f, 0.25f, 1.25f};
}

// Zeros fill the part above the diagonal, so dense loops can sum over every k without range
// checks.
Dense lower_dense(const std::vector<float>& l, std::int32_t n) {
  Dense m(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t j = 1; j <= i; ++j) m[i - 1][j - 1] = sym(l, i, j);
  }
  return m;
}

TEST(Cholesky, FactorsAPositiveDefiniteMatrix) {
  const std::vector<float> l0 = sample_factor();
  const Dense l = lower_dense(l0, 4);
  std::vector<float> a(10);
  for (std::int32_t i = 1; i <= 4; ++i) {
    for (std::int32_t j = 1; j <= i; ++j) {
      double s = 0.0;
      // k runs over all four columns; the zeros above the diagonal cut the sum to k <= min(i,j),
      // giving A = L L^T.
      for (std::int32_t k = 0; k < 4; ++k) s += l[i - 1][k] * l[j - 1][k];
      el(a, i, j) = static_cast<float>(s);
    }
  }
  std::vector<float> factor(10);
  // irc starts at -1, so a call that never writes it cannot pass the check against 0.
  std::int32_t irc = -1;
  cholesky_packed(1, 4, factor, a, irc);
  EXPECT_EQ(irc, 0);
  for (std::size_t k = 0; k < 10; ++k) EXPECT_NEAR(factor[k], l0[k], 1e-5) << k;

  // In place, A and L the same storage.
  std::vector<float> same = a;
  // The in-place call must give bit for bit the same factor as the separate call, hence EXPECT_EQ
  // rather than a tolerance.
  cholesky_packed(1, 4, same, same, irc);
  EXPECT_EQ(irc, 0);
  EXPECT_EQ(same, factor);
}

TEST(Cholesky, ReportsTheFailingRowAndItsReducedDiagonal) {
  // A(1,1) = 1 gives L(1,1) = 1, A(2,1) = 2 gives L(2,1) = 2, and the reduced diagonal of row 2 is
  // 1 - 2*2 = -3, so row 2 fails with -3 left at 0-based position 2.
  const std::vector<float> a{1.0f, 2.0f, 1.0f, 7.0f, 7.0f, 7.0f};
  std::vector<float> l(6, 99.0f);
  std::int32_t irc = 0;
  cholesky_packed(1, 3, l, a, irc);
  EXPECT_EQ(irc, 2);
  EXPECT_EQ(l[2], -3.0f);
  EXPECT_EQ(l[1], 2.0f);
  EXPECT_EQ(l[3], 99.0f);  // rows after the failing one untouched
}

TEST(TriangularProducts, SolvesInvertProductsAlsoInPlace) {
  const std::vector<float> l = sample_factor();
  const std::vector<float> y{1.0f, -2.0f, 0.5f, 3.0f};

  std::vector<float> x(4);
  lower_times_vector(4, x, l, y);
  const Dense ld = lower_dense(l, 4);
  for (std::size_t i = 0; i < 4; ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j < 4; ++j) s += ld[i][j] * y[j];
    EXPECT_NEAR(x[i], s, 1e-6);
  }
  std::vector<float> back = x;
  // Solved in place, with x and y the same vector; it must return the original y.
  solve_lower(4, back, l, back);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(back[i], y[i], 1e-6);

  std::vector<float> t = y;
  lower_transposed_times_vector(4, t, l, t);
  for (std::size_t j = 0; j < 4; ++j) {
    double s = 0.0;
    for (std::size_t i = 0; i < 4; ++i) s += ld[i][j] * y[i];
    EXPECT_NEAR(t[j], s, 1e-6);
  }
  solve_lower_transposed(4, t, l, t);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(t[i], y[i], 1e-6);

  // Leading zeros of the right-hand side give leading zeros of the solution.
  const std::vector<float> leading_zero{0.0f, -0.0f, 1.0f, 0.0f};
  // Pre-filled with 5, so a stale entry would show.
  std::vector<float> s(4, 5.0f);
  solve_lower(4, s, l, leading_zero);
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[1], 0.0f);
  // With the first two entries zero, row 3 reduces to L(3,3) x(3) = 1, and L(3,3) = 3 gives 1/3;
  // the -0.0 input compares equal to 0.0 under EXPECT_EQ.
  EXPECT_NEAR(s[2], 1.0 / 3.0, 1e-7);
}

TEST(TriangularProducts, OwnTransposeSymmetricProductAndScaling) {
  const std::vector<float> l = sample_factor();
  const Dense ld = lower_dense(l, 4);
  std::vector<float> a = l;
  // A shares the storage of L here.
  lower_times_own_transpose(4, a, a);
  for (std::int32_t i = 1; i <= 4; ++i) {
    for (std::int32_t j = 1; j <= i; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < 4; ++k) s += ld[i - 1][k] * ld[j - 1][k];
      EXPECT_NEAR(el(a, i, j), s, 1e-5);
    }
  }

  const std::vector<float> x{1.0f, -1.0f, 2.0f, 0.5f};
  std::vector<float> y(4);
  symmetric_times_vector(4, y, a, x);
  for (std::int32_t i = 1; i <= 4; ++i) {
    double s = 0.0;
    // sym reads both triangles, so the reference uses the full symmetric matrix while the routine
    // sees only the packed lower half.
    for (std::int32_t j = 1; j <= 4; ++j) s += sym(a, i, j) * x[j - 1];
    EXPECT_NEAR(y[i - 1], s, 1e-5);
  }

  // Every z is a power of two, so scaling by z and then by 1/z returns the original floats.
  const std::vector<float> z{2.0f, 0.5f, 4.0f, 1.0f};
  std::vector<float> scaled(10);
  scale_symmetric_packed(4, scaled, a, z, 1);
  for (std::int32_t i = 1; i <= 4; ++i) {
    for (std::int32_t j = 1; j <= i; ++j) {
      EXPECT_FLOAT_EQ(el(scaled, i, j), el(a, i, j) * z[i - 1] * z[j - 1]);
    }
  }
  // k = -1 divides by the same z in place, undoing the previous scaling.
  scale_symmetric_packed(4, scaled, scaled, z, -1);
  for (std::size_t k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(scaled[k], a[k]);

  std::vector<float> rows(10);
  diagonal_power_times_lower(4, rows, z, l, -1);
  // k = 0 counts as non-negative and multiplies by diag(z), undoing the diag(1/z) of the call
  // before.
  diagonal_power_times_lower(4, rows, z, rows, 0);
  for (std::size_t k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(rows[k], l[k]);
}

TEST(PermuteSymmetricPacked, MatchesTheDefinitionAndKeepsTheList) {
  std::vector<float> h(15);
  for (std::int32_t i = 1; i <= 5; ++i) {
    // Each value 10i + j records its own position, e.g. 53 is element (5,3), so a misplaced
    // element shows at once.
    for (std::int32_t j = 1; j <= i; ++j) el(h, i, j) = static_cast<float>(10 * i + j);
  }
  const std::vector<std::vector<std::int32_t>> lists{
      {2, 3, 1, 5, 4}, {5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}, {2, 5, 4, 1, 3}};
  for (const auto& list : lists) {
    std::vector<std::int32_t> ip = list;
    std::vector<float> permuted = h;
    permute_symmetric_packed(5, ip, permuted);
    EXPECT_EQ(ip, list);
    for (std::int32_t i = 1; i <= 5; ++i) {
      for (std::int32_t j = 1; j <= i; ++j) {
        // list[i-1] may be smaller than list[j-1], so the source is read through sym from either
        // triangle.
        EXPECT_EQ(el(permuted, i, j), sym(h, list[i - 1], list[j - 1])) << i << "," << j;
      }
    }
  }
}

TEST(SmallestSingularValue, EstimatesFromAbove) {
  const std::vector<float> one{2.0f};
  std::array<float, 1> x{};
  std::array<float, 1> y{};
  // For order 1 the only singular value is |L(1,1)| = 2.
  EXPECT_FLOAT_EQ(estimate_smallest_singular_value(1, one, x, y), 2.0f);

  std::vector<float> zero_diagonal = sample_factor();
  std::vector<float> wx(4);
  std::vector<float> wy(4);
  el(zero_diagonal, 2, 2) = 0.0f;
  EXPECT_EQ(estimate_smallest_singular_value(4, zero_diagonal, wx, wy), 0.0f);
  el(zero_diagonal, 2, 2) = 1.5f;
  // -0.0 compares equal to zero, so it too must give an estimate of 0.
  el(zero_diagonal, 4, 4) = -0.0f;
  EXPECT_EQ(estimate_smallest_singular_value(4, zero_diagonal, wx, wy), 0.0f);

  // diag(1, 2): the estimate follows from the first two draws of the fixed sequence,
  // b = 0.844129145 and 0.551238343, as 1/||L^-1 x|| with x = (b2, b1/2)/||.||.
  const std::vector<float> two{1.0f, 0.0f, 2.0f};
  std::vector<float> w2(2);
  // x and y share one work array here.
  EXPECT_NEAR(estimate_smallest_singular_value(2, two, w2, w2), 1.1762144, 1e-6);

  // A diagonal factor: the estimate is an upper bound of the smallest singular
  // value (1/||L^-1 x|| with ||x|| = 1), close to it when one value stands out.
  const std::vector<float> diagonal{3.0f, 0.0f, 1e-3f, 0.0f, 0.0f, 2.0f};
  std::vector<float> same(3);
  const float estimate = estimate_smallest_singular_value(3, diagonal, same, same);
  EXPECT_GE(estimate, 1e-3f);
  EXPECT_LT(estimate, 2e-3f);
}

}  // namespace
}  // namespace lsq_solver
