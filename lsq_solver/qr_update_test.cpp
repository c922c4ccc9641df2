/*
 * Checks the QR routines through the invariants R^T R = J^T J and R^T qtr = J^T r, which hold for
 * any orthogonal Q and so do not depend on the signs the reflections choose. A factorisation built
 * from zero, rows added to an existing factor, a skipped negligible column, the 2x2 reflection and
 * both column moves are each compared with dense double sums; the moves are compared under the
 * column permutation they apply.
 */
#include "lsq_solver/qr_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lsq_solver/packed_triangle.h"

namespace lsq_solver {
namespace {

// Element (i,j), i <= j, of the packed upper triangle R.
double r_el(const std::vector<float>& r, std::int32_t i, std::int32_t j) {
  // Entries below the diagonal read as 0, so sums over k = 1..p see whole columns of R.
  return i <= j ? r[static_cast<std::size_t>(packed_index(j, i) - 1)] : 0.0;
}

// A fixed n x p column-major matrix with entries of mixed sign and size.
std::vector<float> sample_matrix(std::int32_t n, std::int32_t p) {
  // Column-major with leading dimension n: entry (i,c) sits at (c-1) n + i - 1.
  std::vector<float> j(static_cast<std::size_t>(n * p));
  for (std::int32_t c = 1; c <= p; ++c) {
    for (std::int32_t i = 1; i <= n; ++i) {
      j[static_cast<std::size_t>((c - 1) * n + i - 1)] =
          static_cast<float>(std::sin(1.3 * i + 0.7 * c * c) * (1.0 + 0.5 * c));
    }
  }
  return j;
}

std::vector<float> sample_residuals(std::int32_t n) {
  std::vector<float> r(static_cast<std::size_t>(n));
  for (std::int32_t i = 1; i <= n; ++i) r[i - 1] = static_cast<float>(std::cos(2.1 * i) - 0.3);
  return r;
}

// Entry (a,b) of J^T J for a column-major J with n rows, summed in double.
double jt_j(const std::vector<float>& j, std::int32_t n, std::int32_t a, std::int32_t b) {
  double s = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    s += static_cast<double>(j[(a - 1) * n + i]) * j[(b - 1) * n + i];
  }
  return s;
}

double jt_r(const std::vector<float>& j, const std::vector<float>& r, std::int32_t n,
            std::int32_t a) {
  double s = 0.0;
  for (std::int32_t i = 0; i < n; ++i) s += static_cast<double>(j[(a - 1) * n + i]) * r[i];
  return s;
}

// Entry (a,b) of R^T R; with rt_q this gives the quantities the factor must preserve.
double rt_r(const std::vector<float>& r, std::int32_t p, std::int32_t a, std::int32_t b) {
  double s = 0.0;
  for (std::int32_t k = 1; k <= p; ++k) s += r_el(r, k, a) * r_el(r, k, b);
  return s;
}

double rt_q(const std::vector<float>& r, const std::vector<float>& qtr, std::int32_t p,
            std::int32_t a) {
  double s = 0.0;
  for (std::int32_t k = 1; k <= p; ++k) s += r_el(r, k, a) * qtr[k - 1];
  return s;
}

// The driver's use: factor J from a zero R, then form J^T r again from the stored
// reflections, the diagonal copy and the strict upper triangle left in J.
TEST(QrAddRows, FactorsTheJacobianAndKeepsWhatTheDriverReuses) {
  // A tall, a square and a one-column case; in the square case the last column meets a single
  // remaining row, which is copied into R.
  for (const auto& [n, p] : {std::pair{7, 4}, std::pair{4, 4}, std::pair{3, 1}}) {
    const std::vector<float> j0 = sample_matrix(n, p);
    const std::vector<float> r0 = sample_residuals(n);
    std::vector<float> j = j0;
    std::vector<float> y = r0;
    // R starts at zero, so each column takes the zero-diagonal branch, and in the tall cases it
    // stores its reflection vector in j.
    std::vector<float> r(static_cast<std::size_t>(p * (p + 1) / 2), 0.0f);
    std::vector<float> qtr(static_cast<std::size_t>(p), 0.0f);
    qr_add_rows(n, n, p, qtr, true, r, j, y);

    for (std::int32_t a = 1; a <= p; ++a) {
      for (std::int32_t b = 1; b <= a; ++b) {
        EXPECT_NEAR(rt_r(r, p, a, b), jt_j(j0, n, a, b), 1e-5) << n << "x" << p;
      }
      EXPECT_NEAR(rt_q(r, qtr, p, a), jt_r(j0, r0, n, a), 1e-5);
    }

    std::vector<float> qr = r0;
    // Replaying the stored reflections forms Q^T r0, whose first p entries must equal qtr.
    apply_householder_columns(n, n, p, j, qr, 0);
    for (std::int32_t i = 0; i < p; ++i) EXPECT_NEAR(qr[i], qtr[i], 1e-5);
    std::vector<float> diagonal(static_cast<std::size_t>(p));
    for (std::int32_t i = 1; i <= p; ++i) diagonal[i - 1] = static_cast<float>(r_el(r, i, i));
    // Pre-filled with 1e9, so an entry left unwritten fails.
    std::vector<float> g(static_cast<std::size_t>(p), 1e9f);
    // Diagonal copied from R, strict upper part read from the columns of j: R^T (Q^T r) must give
    // J^T r.
    upper_triangle_times_vector(n, p, g, diagonal, j, qr);
    for (std::int32_t a = 1; a <= p; ++a) EXPECT_NEAR(g[a - 1], jt_r(j0, r0, n, a), 1e-5);
  }
}

TEST(QrAddRows, AddingRowsToAnExistingFactorMatchesAllRowsAtOnce) {
  const std::int32_t p = 3;
  const std::vector<float> first = sample_matrix(5, p);
  const std::vector<float> rfirst = sample_residuals(5);
  std::vector<float> r(6, 0.0f);
  std::vector<float> qtr(3, 0.0f);
  std::vector<float> w = first;
  std::vector<float> y = rfirst;
  // An initial factor of five rows, to which the loop below adds two rows and then one.
  qr_add_rows(5, 5, p, qtr, true, r, w, y);

  for (const std::int32_t rows : {2, 1}) {
    std::vector<float> more(static_cast<std::size_t>(rows * p));
    std::vector<float> rmore(static_cast<std::size_t>(rows));
    for (std::int32_t c = 1; c <= p; ++c) {
      for (std::int32_t i = 1; i <= rows; ++i) {
        more[(c - 1) * rows + i - 1] = static_cast<float>(0.3 * c - 0.2 * i * rows);
      }
    }
    for (std::int32_t i = 1; i <= rows; ++i) rmore[i - 1] = static_cast<float>(0.1 * i + rows);
    std::vector<float> before_r = r;
    std::vector<float> before_q = qtr;
    std::vector<float> wm = more;
    std::vector<float> ym = rmore;
    // The factor now has a nonzero diagonal, so the added rows take the branch that combines rows;
    // the single row takes its scalar form.
    qr_add_rows(rows, rows, p, qtr, true, r, wm, ym);
    for (std::int32_t a = 1; a <= p; ++a) {
      for (std::int32_t b = 1; b <= a; ++b) {
        // R^T R must grow by exactly the Gram matrix of the added rows.
        EXPECT_NEAR(rt_r(r, p, a, b), rt_r(before_r, p, a, b) + jt_j(more, rows, a, b), 1e-4);
      }
      EXPECT_NEAR(rt_q(r, qtr, p, a), rt_q(before_r, before_q, p, a) + jt_r(more, rmore, rows, a),
                  1e-4);
    }
  }
}

TEST(QrAddRows, SkipsAColumnWhoseNewEntriesAreNegligible) {
  // Column 1 of the new rows is zero: row 1 of R and qtr(1) stay as they are.
  std::vector<float> r{2.0f, 0.5f, 3.0f};
  std::vector<float> qtr{1.0f, -1.0f};
  // Column-major: the new rows are (0, 1) and (0, 2), and the packed R is [[2, 0.5], [0, 3]].
  std::vector<float> w{0.0f, 0.0f, 1.0f, 2.0f};
  std::vector<float> y{0.5f, 0.25f};
  qr_add_rows(2, 2, 2, qtr, true, r, w, y);
  EXPECT_EQ(r[0], 2.0f);
  EXPECT_EQ(r[1], 0.5f);
  EXPECT_EQ(qtr[0], 1.0f);
  // 0.5^2 + 3^2 from the old R plus 1^2 + 2^2 from the new rows.
  EXPECT_NEAR(rt_r(r, 2, 2, 2), 0.25 + 9.0 + 1.0 + 4.0, 1e-5);
}

TEST(Householder2x2, SpecialCasesAndReflection) {
  float x = 1.0f, y = 1.0f, z = 1.0f;
  // b = 0 gives the identity and returns a unchanged, even though it is negative.
  EXPECT_EQ(householder_2x2_make(-3.0f, 0.0f, x, y, z), -3.0f);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f);
  // a = 0 counts as non-positive, so t stays positive: c = 4, a1 = 0, b1 = -1, t = 1, returning 1
  // * 4.
  EXPECT_EQ(householder_2x2_make(0.0f, -4.0f, x, y, z), 4.0f);

  for (const auto& [a, b] :
       {std::pair{3.0f, 4.0f}, std::pair{-1.0f, 2.0f}, std::pair{0.5f, -0.5f}}) {
    const float top = householder_2x2_make(a, b, x, y, z);
    EXPECT_NEAR(std::fabs(top), std::hypot(a, b), 1e-6);
    std::vector<float> u{a, 1.0f};
    std::vector<float> v{b, 2.0f};
    householder_2x2_apply(2, u, v, x, y, z);
    EXPECT_NEAR(u[0], top, 1e-6);
    EXPECT_NEAR(v[0], 0.0, 1e-6);
    // The second entries check that the reflection keeps the length of any other pair.
    EXPECT_NEAR(std::hypot(u[1], v[1]), std::hypot(1.0, 2.0), 1e-6);
  }
}

// R and Q^T r of order 5 from a QR factorisation of a sample matrix, so that the
// column moves meet general entries.
struct SampleFactor {
  std::vector<float> r, qtr;
};
SampleFactor sample_factor() {
  std::vector<float> j = sample_matrix(8, 5);
  std::vector<float> res = sample_residuals(8);
  SampleFactor f{std::vector<float>(15, 0.0f), std::vector<float>(5, 0.0f)};
  // Eight rows of order 5 factored from zero, giving a general R and qtr.
  qr_add_rows(8, 8, 5, f.qtr, true, f.r, j, res);
  return f;
}

TEST(MoveColumnToEnd, KeepsTheNormalEquationsUpToThePermutation) {
  const std::int32_t p = 5;
  auto [r0, q0] = sample_factor();

  for (std::int32_t k = 1; k <= p; ++k) {
    std::vector<float> r = r0;
    std::vector<float> qtr = q0;
    std::vector<float> w(5);
    move_column_to_end(k, p, true, qtr, r, w);
    // old column order after the move: k+1.. shift forward, k goes last.
    std::vector<std::int32_t> perm;
    for (std::int32_t c = 1; c <= p; ++c) {
      if (c != k) perm.push_back(c);
    }
    perm.push_back(k);
    for (std::int32_t a = 1; a <= p; ++a) {
      for (std::int32_t b = 1; b <= p; ++b) {
        // The normal equations of the new order must equal the old ones read through the
        // permutation.
        EXPECT_NEAR(rt_r(r, p, a, b), rt_r(r0, p, perm[a - 1], perm[b - 1]), 1e-5) << k;
      }
      EXPECT_NEAR(rt_q(r, qtr, p, a), rt_q(r0, q0, p, perm[a - 1]), 1e-5);
    }
  }
  std::vector<float> r = r0;
  std::vector<float> w(5);
  // k = p must leave R unchanged; with havqtr false, q0 is passed but not touched.
  move_column_to_end(p, p, false, q0, r, w);
  EXPECT_EQ(r, r0);
}

// A move to a position short of the end: the columns beyond it must still be those of
// a factor of the permuted Jacobian, not only the columns up to it.
TEST(MoveColumnToPosition, KeepsTheNormalEquationsOfAllColumnsUpToThePermutation) {
  const std::int32_t p = 5;
  const auto [r0, q0] = sample_factor();

  for (std::int32_t m = 1; m <= p; ++m) {
    for (std::int32_t k = 1; k <= m; ++k) {
      std::vector<float> r = r0;
      std::vector<float> qtr = q0;
      std::vector<float> w(5);
      move_column_to_position(k, m, p, qtr, r, w);
      if (k == m) {
        EXPECT_EQ(r, r0);
        EXPECT_EQ(qtr, q0);
        continue;
      }
      // Old column at each new position: k+1..m shift forward, k lands at m.
      const auto old_column = [&](std::int32_t a) {
        // For k = 2 and m = 4, positions 2, 3 and 4 hold old columns 3, 4 and 2; the rest stay
        // where they were.
        return (a < k || a > m) ? a : (a == m ? k : a + 1);
      };
      for (std::int32_t a = 1; a <= p; ++a) {
        for (std::int32_t b = 1; b <= p; ++b) {
          EXPECT_NEAR(rt_r(r, p, a, b), rt_r(r0, p, old_column(a), old_column(b)), 1e-5)
              << k << " to " << m;
        }
        EXPECT_NEAR(rt_q(r, qtr, p, a), rt_q(r0, q0, p, old_column(a)), 1e-5) << k << " to " << m;
      }
    }
  }
}

}  // namespace
}  // namespace lsq_solver
