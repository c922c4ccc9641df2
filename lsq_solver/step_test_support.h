// Double-precision oracles for the step tests: dense symmetric matrices built from
// packed ones, solves and the quadratic model, computed independently of the
// solver's own linear algebra.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/slots.h"

namespace lsq_solver::testing {

using Dense = std::vector<std::vector<double>>;

inline Dense unpack_symmetric(std::span<const float> packed, int p) {
  Dense a(p, std::vector<double>(p, 0.0));
  for (int i = 1; i <= p; ++i) {
    for (int j = 1; j <= i; ++j) a[i - 1][j - 1] = a[j - 1][i - 1] = packed[packed_index(i, j) - 1];
  }
  return a;
}

// Solves a x = b by Gaussian elimination with partial pivoting.
inline std::vector<double> solve_dense(Dense a, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int best = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
    }
    std::swap(a[c], a[best]);
    std::swap(b[c], b[best]);
    for (int r = c + 1; r < n; ++r) {
      const double m = a[r][c] / a[c][c];
      for (int k = c; k < n; ++k) a[r][k] -= m * a[c][k];
      b[r] -= m * b[c];
    }
  }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
  }
  return x;
}

// True when a + shift I is positive definite (Cholesky in double succeeds).
inline bool positive_definite(Dense a, double shift) {
  const int n = static_cast<int>(a.size());
  for (int i = 0; i < n; ++i) a[i][i] += shift;
  for (int j = 0; j < n; ++j) {
    double s = a[j][j];
    for (int k = 0; k < j; ++k) s -= a[j][k] * a[j][k];
    if (s <= 0.0) return false;
    a[j][j] = std::sqrt(s);
    for (int i = j + 1; i < n; ++i) {
      double t = a[i][j];
      for (int k = 0; k < j; ++k) t -= a[i][k] * a[j][k];
      a[i][j] = t / a[j][j];
    }
  }
  return true;
}

inline double norm(const std::vector<double>& x) {
  double s = 0.0;
  for (double e : x) s += e * e;
  return std::sqrt(s);
}

// Reduction -(g'delta + 0.5 delta' H delta) of the quadratic model.
inline double model_reduction(const Dense& h, const std::vector<double>& g,
                              const std::vector<double>& delta) {
  double lin = 0.0, quad = 0.0;
  for (std::size_t i = 0; i < g.size(); ++i) {
    lin += g[i] * delta[i];
    for (std::size_t j = 0; j < g.size(); ++j) quad += delta[i] * h[i][j] * delta[j];
  }
  return -(lin + 0.5 * quad);
}

// The control array v with the regression defaults that the step routines read.
inline std::vector<float> step_defaults() {
  std::vector<float> v(98, 0.0f);
  std::span<float> s{v};
  at(s, v_slot::epslon) = 0.1f;
  at(s, v_slot::phmnfc) = -0.1f;
  at(s, v_slot::phmxfc) = 0.1f;
  return v;
}

}  // namespace lsq_solver::testing
