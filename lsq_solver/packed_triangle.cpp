/*
 * Kernels on symmetric or lower-triangular matrices kept as packed lower triangles, each row i
 * stored as i contiguous values starting at packed_index(i, 1). They cover a symmetric
 * permutation, products and solves with L and L', A = L L', diagonal scaling, a Cholesky
 * factorization and a smallest-singular-value estimate. Indices are 1-based throughout and reach
 * the 0-based spans only through ix and px. Several kernels let the output share storage with an
 * input, and that depends on the loop direction each one uses.
 */
#include "lsq_solver/packed_triangle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "lsq_solver/vector_kernels.h"

namespace lsq_solver {
namespace {

// Maps a 1-based index to its 0-based offset; i must be at least 1.
std::size_t ix(std::int32_t i) { return static_cast<std::size_t>(i - 1); }
// 0-based offset of element (i,j), j <= i, of a packed lower triangle.
std::size_t px(std::int32_t i, std::int32_t j) { return ix(packed_index(i, j)); }

// Row i of a packed triangle as a vector of i values.
std::span<const float> row_of(std::span<const float> l, std::int32_t i) {
  return l.subspan(px(i, 1), static_cast<std::size_t>(i));
}

}  // namespace

// Reorders rows and columns of the packed symmetric h so that new entry (i, j) is old entry
// (ip(i), ip(j)). It follows each cycle of ip with pairwise swaps, marking visited entries by
// negating them. ip must hold positive values on entry, and it holds them again on return.
void permute_symmetric_packed(const std::int32_t& p, std::span<std::int32_t> ip,
                              std::span<float> h) {
  // Swaps rows and columns a and b while touching only the lower triangle. Columns before the
  // smaller index, the two diagonals, the band where a row of one meets a column of the other, and
  // rows after the larger index each need their own index pattern.
  const auto swap_rows_and_columns = [&](std::int32_t a, std::int32_t b) {
    const std::int32_t j1 = std::min(a, b);
    const std::int32_t k1 = std::max(a, b);
    for (std::int32_t m = 1; m < j1; ++m) std::swap(h[px(j1, m)], h[px(k1, m)]);
    std::swap(h[px(j1, j1)], h[px(k1, k1)]);
    for (std::int32_t m = j1 + 1; m < k1; ++m) std::swap(h[px(m, j1)], h[px(k1, m)]);
    for (std::int32_t m = k1 + 1; m <= p; ++m) std::swap(h[px(m, j1)], h[px(m, k1)]);
  };
  for (std::int32_t i = 1; i <= p; ++i) {
    std::int32_t j = ip[ix(i)];
    if (j == i) continue;
    ip[ix(i)] = std::abs(j);
    // A mark left while following an earlier cycle.
    if (j < 0) continue;
    std::int32_t k = i;
    do {
      swap_rows_and_columns(j, k);
      k = j;
      j = ip[ix(k)];
      // For example ip = (2, 3, 1): at i = 1 swaps 2,1 then 3,2, marking ip(2) = -3 and ip(3) =
      // -1, which the later passes restore.
      ip[ix(k)] = -j;
    } while (j > i);
  }
}

// x = L y for the leading n rows.
void lower_times_vector(const std::int32_t& n, std::span<float> x, std::span<const float> l,
                        std::span<const float> y) {
  // From the last row up, so that x may share storage with y.
  for (std::int32_t i = n; i >= 1; --i) {
    float t = 0.0f;
    for (std::int32_t j = 1; j <= i; ++j) {
      t = static_cast<float>(t + static_cast<double>(l[px(i, j)]) * y[ix(j)]);
    }
    x[ix(i)] = t;
  }
}

// Forward substitution for L x = y. Leading zeros of y give zeros of x without touching L, and an
// all-zero y returns at once. Each y(i) is read just before x(i) is written, so x may share
// storage with y.
void solve_lower(const std::int32_t& n, std::span<float> x, std::span<const float> l,
                 std::span<const float> y) {
  std::int32_t k = 1;
  while (k <= n && y[ix(k)] == 0.0f) {
    x[ix(k)] = 0.0f;
    ++k;
  }
  if (k > n) return;
  x[ix(k)] = static_cast<float>(static_cast<double>(y[ix(k)]) / l[px(k, k)]);
  for (std::int32_t i = k + 1; i <= n; ++i) {
    const float t = dot_product(i - 1, row_of(l, i), x);
    x[ix(i)] = static_cast<float>((static_cast<double>(y[ix(i)]) - t) / l[px(i, i)]);
  }
}

// Back substitution for L' x = y, working column by column. y is copied first so that x may share
// its storage, and a zero component skips its column update.
void solve_lower_transposed(const std::int32_t& n, std::span<float> x, std::span<const float> l,
                            std::span<const float> y) {
  for (std::int32_t i = 1; i <= n; ++i) x[ix(i)] = y[ix(i)];
  for (std::int32_t i = n; i >= 1; --i) {
    const float xi = static_cast<float>(static_cast<double>(x[ix(i)]) / l[px(i, i)]);
    x[ix(i)] = xi;
    if (i <= 1 || xi == 0.0f) continue;
    for (std::int32_t j = 1; j < i; ++j) {
      x[ix(j)] = static_cast<float>(x[ix(j)] - static_cast<double>(l[px(i, j)]) * xi);
    }
  }
}

// x = L' y, built by adding y(i) times row i of L into the leading i entries of x.
void lower_transposed_times_vector(const std::int32_t& n, std::span<float> x,
                                   std::span<const float> l, std::span<const float> y) {
  // y(i) is read before x(i) is first written, and no x(j), j > i, is touched yet.
  for (std::int32_t i = 1; i <= n; ++i) {
    const double t = y[ix(i)];
    x[ix(i)] = 0.0f;
    for (std::int32_t j = 1; j <= i; ++j) {
      x[ix(j)] = static_cast<float>(x[ix(j)] + t * l[px(i, j)]);
    }
  }
}

// A = L L' in packed form.
void lower_times_own_transpose(const std::int32_t& n, std::span<float> a,
                               std::span<const float> l) {
  // Backwards, so that A may share storage with L.
  for (std::int32_t i = n; i >= 1; --i) {
    for (std::int32_t j = i; j >= 1; --j) {
      float t = 0.0f;
      for (std::int32_t k = 1; k <= j; ++k) {
        t = static_cast<float>(t + static_cast<double>(l[px(i, k)]) * l[px(j, k)]);
      }
      a[px(i, j)] = t;
    }
  }
}

// y = S x for packed symmetric S: the first pass uses each stored row including its diagonal, the
// second adds the strictly upper part through the columns. y must not share storage with x.
void symmetric_times_vector(const std::int32_t& p, std::span<float> y, std::span<const float> s,
                            std::span<const float> x) {
  for (std::int32_t i = 1; i <= p; ++i) y[ix(i)] = dot_product(i, row_of(s, i), x);
  for (std::int32_t i = 2; i <= p; ++i) {
    const double xi = x[ix(i)];
    for (std::int32_t k = 1; k < i; ++k) {
      y[ix(k)] = static_cast<float>(y[ix(k)] + static_cast<double>(s[px(i, k)]) * xi);
    }
  }
}

// k >= 0 gives X = diag(z) Y diag(z); k < 0 gives diag(z)^-1 Y diag(z)^-1. For example z = (2,
// 0.5) turns y(2,1) = 3 into 3 for either sign of k, and y(1,1) = 1 into 4 or 0.25.
void scale_symmetric_packed(const std::int32_t& n, std::span<float> x, std::span<const float> y,
                            std::span<const float> z, const std::int32_t& k) {
  for (std::int32_t i = 1; i <= n; ++i) {
    const double zi = z[ix(i)];
    for (std::int32_t j = 1; j <= i; ++j) {
      const double zj = z[ix(j)];
      const double yij = y[px(i, j)];
      x[px(i, j)] = static_cast<float>(k >= 0 ? zi * (zj * yij) : (yij / zj) * (1.0 / zi));
    }
  }
}

// Scales row i of the packed Z by y(i), or by 1 / y(i) when k < 0.
void diagonal_power_times_lower(const std::int32_t& n, std::span<float> x, std::span<const float> y,
                                std::span<const float> z, const std::int32_t& k) {
  for (std::int32_t i = 1; i <= n; ++i) {
    const float t = k >= 0 ? y[ix(i)] : static_cast<float>(1.0 / y[ix(i)]);
    for (std::int32_t j = 1; j <= i; ++j) {
      x[px(i, j)] = static_cast<float>(static_cast<double>(t) * z[px(i, j)]);
    }
  }
}

// Computes rows first_row..n of L with L L' = A, taking earlier rows of l as already factored. irc
// is 0 on success, otherwise the first row whose reduced diagonal is not positive. Each a(i, j) is
// read before l(i, j) is written.
void cholesky_packed(const std::int32_t& first_row, const std::int32_t& n, std::span<float> l,
                     std::span<const float> a, std::int32_t& irc) {
  for (std::int32_t i = first_row; i <= n; ++i) {
    float td = 0.0f;
    for (std::int32_t j = 1; j < i; ++j) {
      float t = 0.0f;
      for (std::int32_t k = 1; k < j; ++k) {
        t = static_cast<float>(t + static_cast<double>(l[px(j, k)]) * l[px(i, k)]);
      }
      t = static_cast<float>((static_cast<double>(a[px(i, j)]) - t) / l[px(j, j)]);
      l[px(i, j)] = t;
      td = static_cast<float>(td + static_cast<double>(t) * t);
    }
    const float t = static_cast<float>(static_cast<double>(a[px(i, i)]) - td);
    if (t <= 0.0f) {
      // The nonpositive reduced diagonal stays for the caller's shift estimate.
      l[px(i, i)] = t;
      irc = i;
      return;
    }
    l[px(i, i)] = static_cast<float>(std::sqrt(static_cast<double>(t)));
  }
  irc = 0;
}

float estimate_smallest_singular_value(const std::int32_t& p, std::span<const float> l,
                                       std::span<float> x, std::span<float> y) {
  // A fixed pseudo-random right-hand side with entries between 0.5 and 1, so that the
  // estimate is a function of L alone.
  std::int32_t seed = 2;
  const auto draw = [&seed] {
    seed = (3432 * seed) % 9973;
    return static_cast<float>(0.5 * (1.0 + static_cast<double>(seed) * 1.00270729e-4f));
  };
  // A zero last diagonal makes L singular, and the estimate is then 0.
  if (p < 1 || l[px(p, p)] == 0.0f) return 0.0f;
  float b = draw();
  // The right-hand side of L' x = b is built sign by sign from the last row up, and x(i) first
  // carries the contribution of row p.
  float xplus = static_cast<float>(static_cast<double>(b) / l[px(p, p)]);
  x[ix(p)] = xplus;
  for (std::int32_t i = 1; i < p; ++i) {
    if (l[px(i, i)] == 0.0f) return 0.0f;
    x[ix(i)] = static_cast<float>(static_cast<double>(xplus) * l[px(p, i)]);
  }
  for (std::int32_t j = p - 1; j >= 1; --j) {
    b = draw();
    const double ljj = l[px(j, j)];
    const double xj = x[ix(j)];
    xplus = static_cast<float>((b - xj) / ljj);
    const float xminus = static_cast<float>((-static_cast<double>(b) - xj) / ljj);
    float splus = static_cast<float>(std::fabs(b - xj));
    float sminus = static_cast<float>(std::fabs(-static_cast<double>(b) - xj));
    for (std::int32_t i = 1; i < j; ++i) {
      const double lji = l[px(j, i)];
      splus = static_cast<float>(splus + std::fabs(x[ix(i)] + lji * xplus));
      sminus = static_cast<float>(sminus + std::fabs(x[ix(i)] + lji * xminus));
    }
    // Keeps the sign that gives the larger sum of magnitudes in the pending entries, so that the
    // solution grows as much as it can.
    if (sminus > splus) xplus = xminus;
    x[ix(j)] = xplus;
    if (j > 1) add_scaled_vector(j - 1, x, xplus, row_of(l, j), x);
  }
  const float xnorm = vector_norm(p, x);
  for (std::int32_t i = 1; i <= p; ++i) {
    x[ix(i)] = static_cast<float>(static_cast<double>(x[ix(i)]) / xnorm);
  }
  // One step of inverse iteration: L y = x.
  for (std::int32_t j = 1; j <= p; ++j) {
    const float t = dot_product(j - 1, row_of(l, j), y);
    y[ix(j)] = static_cast<float>((static_cast<double>(x[ix(j)]) - t) / l[px(j, j)]);
  }
  // Since x has unit length, 1 / ||L^-1 x|| is in exact arithmetic never below the smallest
  // singular value of L.
  return static_cast<float>(1.0 / vector_norm(p, y));
}

}  // namespace lsq_solver
