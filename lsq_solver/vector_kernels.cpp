/*
 * Implements the declared kernels on 1-based vectors by mapping index i to span position i-1 and
 * looping from 1 to n, so the elementwise routines do nothing for counts of 0 or less. Each
 * elementwise pass reads position i before writing it, so an output span may alias an input span,
 * as the tests do. dot_product and vector_norm each keep their own lazily filled copy of
 * solver_machine_constant(2) and use it to drop contributions too small to count. permute_vector
 * works in place by following cycles and marking visited entries of ip with a negated sign.
 */
#include "lsq_solver/vector_kernels.h"

#include <algorithm>
#include <cmath>

#include "lsq_solver/machine_constants.h"

namespace lsq_solver {
namespace {

// Converts a 1-based index to its span position, e.g. ix(1) is 0.
std::size_t ix(std::int32_t i) { return static_cast<std::size_t>(i - 1); }

// sqrt(eta), filled at first use; 0 means not yet filled.
float dot_product_sqteta = 0.0f;
float vector_norm_sqteta = 0.0f;

}  // namespace

void fill_vector(const std::int32_t& n, std::span<float> x, float a) {
  for (std::int32_t i = 1; i <= n; ++i) x[ix(i)] = a;
}

void copy_vector(const std::int32_t& n, std::span<float> x, std::span<const float> y) {
  for (std::int32_t i = 1; i <= n; ++i) x[ix(i)] = y[ix(i)];
}

void copy_integers(const std::int32_t& n, std::span<std::int32_t> ix_out,
                   std::span<const std::int32_t> iy) {
  for (std::int32_t i = 1; i <= n; ++i) ix_out[ix(i)] = iy[ix(i)];
}

void scale_vector(const std::int32_t& n, std::span<float> x, float a, std::span<const float> y) {
  for (std::int32_t i = 1; i <= n; ++i) {
    x[ix(i)] = static_cast<float>(static_cast<double>(a) * y[ix(i)]);
  }
}

void add_scaled_vector(const std::int32_t& n, std::span<float> w, float a, std::span<const float> x,
                       std::span<const float> y) {
  for (std::int32_t i = 1; i <= n; ++i) {
    w[ix(i)] = static_cast<float>(static_cast<double>(a) * x[ix(i)] + y[ix(i)]);
  }
}

// Any k of 0 or more multiplies; only a negative k divides.
void multiply_or_divide_vectors(const std::int32_t& n, std::span<float> x, std::span<const float> y,
                                std::span<const float> z, const std::int32_t& k) {
  for (std::int32_t i = 1; i <= n; ++i) {
    const double yi = y[ix(i)];
    x[ix(i)] = static_cast<float>(k >= 0 ? yi * z[ix(i)] : yi / z[ix(i)]);
  }
}

float dot_product(const std::int32_t& n, std::span<const float> x, std::span<const float> y) {
  float sum = 0.0f;
  if (n <= 0) return sum;
  // Filled only on a call with n > 0.
  if (dot_product_sqteta == 0.0f) dot_product_sqteta = solver_machine_constant(2);
  const double sqteta = dot_product_sqteta;
  for (std::int32_t i = 1; i <= n; ++i) {
    const double xi = x[ix(i)];
    const double yi = y[ix(i)];
    const double m = std::max(std::fabs(xi), std::fabs(yi));
    // Any term with a factor of magnitude above 1 is always kept, so the underflow tests run only
    // when both factors are at most 1 (or a factor is NaN).
    if (!(m > 1.0)) {
      // Skip the terms whose product would underflow.
      if (m < sqteta) continue;
      // Same as testing |xi yi| < sqteta^2, but dividing first keeps the test itself from
      // underflowing.
      if (std::fabs((xi / sqteta) * yi) < sqteta) continue;
    }
    sum = static_cast<float>(sum + xi * yi);
  }
  return sum;
}

float vector_norm(const std::int32_t& n, std::span<const float> x) {
  if (n <= 0) return 0.0f;
  // Stays 0 if every entry compares equal to zero; -0.0f counts as zero.
  std::int32_t first = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (x[ix(i)] != 0.0f) {
      first = i;
      break;
    }
  }
  if (first == 0) return 0.0f;
  // Only the last entry is nonzero, so no scaling is needed.
  if (first == n) return std::fabs(x[ix(n)]);
  if (vector_norm_sqteta == 0.0f) vector_norm_sqteta = solver_machine_constant(2);
  const float sqteta = vector_norm_sqteta;
  float scale = std::fabs(x[ix(first)]);
  // Invariant: the norm so far is scale * sqrt(sum), with scale the largest magnitude seen; the
  // first nonzero entry contributes (x/scale)^2 = 1.
  float sum = 1.0f;
  for (std::int32_t j = first + 1; j <= n; ++j) {
    const float t = std::fabs(x[ix(j)]);
    // A new maximum rescales the old sum by (old scale / t)^2 and adds 1 for t itself; e.g. {3,
    // 4}: sum 1 becomes 1 + 0.75^2 = 1.5625, scale 4, result 4 * 1.25 = 5.
    if (t > scale) {
      float r = static_cast<float>(static_cast<double>(scale) / t);
      // Ratios at or below sqteta are dropped, since their squares could not change a sum of at
      // least 1.
      if (r <= sqteta) r = 0.0f;
      sum = static_cast<float>(1.0 + static_cast<double>(sum) * r * r);
      scale = t;
    } else {
      const float r = static_cast<float>(static_cast<double>(t) / scale);
      if (r > sqteta)
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(r) * r);
    }
  }
  return static_cast<float>(static_cast<double>(scale) * std::sqrt(static_cast<double>(sum)));
}

void rotate_reals_left(const std::int32_t& n, const std::int32_t& k, std::span<float> x) {
  if (k >= n) return;
  const float t = x[ix(k)];
  for (std::int32_t i = k; i < n; ++i) x[ix(i)] = x[ix(i + 1)];
  x[ix(n)] = t;
}

void rotate_integers_left(const std::int32_t& n, const std::int32_t& k,
                          std::span<std::int32_t> ix_list) {
  if (k >= n) return;
  const std::int32_t t = ix_list[ix(k)];
  for (std::int32_t i = k; i < n; ++i) ix_list[ix(i)] = ix_list[ix(i + 1)];
  ix_list[ix(n)] = t;
}

// Each cycle is handled from its smallest index i, since any smaller member would already have
// handled it; the other members are marked by negating their ip entry and are restored when the
// outer loop reaches them, which leaves ip unchanged on return.
void permute_vector(const std::int32_t& n, std::span<std::int32_t> ip, std::span<float> x) {
  for (std::int32_t i = 1; i <= n; ++i) {
    std::int32_t j = ip[ix(i)];
    if (j == i) continue;
    // A mark left while following an earlier cycle.
    if (j <= 0) {
      ip[ix(i)] = -j;
      continue;
    }
    const float t = x[ix(i)];
    std::int32_t k = i;
    // E.g. ip = {2, 3, 1} from i = 1: x1 := x2, x2 := x3, then x3 := the saved x1, with ip(2) and
    // ip(3) negated.
    do {
      x[ix(k)] = x[ix(j)];
      k = j;
      j = ip[ix(k)];
      ip[ix(k)] = -j;
    } while (j > i);
    x[ix(k)] = t;
  }
}

// Assumes ip holds each of 1..n exactly once, since each ip(i) is used as an index into ipi.
void invert_permutation(const std::int32_t& n, std::span<std::int32_t> ipi,
                        std::span<const std::int32_t> ip) {
  for (std::int32_t i = 1; i <= n; ++i) ipi[ix(ip[ix(i)])] = i;
}

}  // namespace lsq_solver
