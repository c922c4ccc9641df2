// Lane types for the analysis's per-node arithmetic. The kernel, the Bessel functions
// and the integrands are written once, as templates on a lane type L, and evaluate
// L::width nodes of the Hankel parameter side by side. ScalarLanes (one node, the C++
// math library) is the form every machine runs; a vector form for processors that
// have it lives in its own source file, compiled for that instruction set and chosen
// at run time.
//
// A lane type provides:
//   V, Mask         a value per lane and the result of comparing two Vs;
//   width           the number of lanes;
//   select(k, a, b) a where k holds, else b;
//   both(k, l), either(k, l), any(k);
//   abs(x), sqrt(x);
//   exp_where(k, x): e^x where k holds, 0 elsewhere (no lane outside k is evaluated);
//   sincos_where(k, x, s, c): sin x and cos x where k holds, 0 elsewhere;
//   load(p), store(p, v) of width consecutive doubles; scatter(p, stride, v), lane n
//   to p[n stride]; lane(v, n).
// The arithmetic itself is written with the ordinary operators, on V and double alike,
// in the same order as a scalar formula, so every lane rounds as the scalar code does.
#pragma once

#include <cmath>
#include <cstddef>

namespace layered_elastic {

struct ScalarLanes {
  using V = double;
  using Mask = bool;
  static constexpr int width = 1;
  static V select(Mask k, V a, V b) { return k ? a : b; }
  static Mask both(Mask k, Mask l) { return k && l; }
  static Mask either(Mask k, Mask l) { return k || l; }
  static bool any(Mask k) { return k; }
  static V abs(V x) { return std::fabs(x); }
  static V sqrt(V x) { return std::sqrt(x); }
  static V exp_where(Mask k, V x) { return k ? std::exp(x) : 0.0; }
  static void sincos_where(Mask k, V x, V& s, V& c) {
    s = k ? std::sin(x) : 0.0;
    c = k ? std::cos(x) : 0.0;
  }
  static V load(const double* p) { return *p; }
  static void store(double* p, V v) { *p = v; }
  static void scatter(double* p, std::size_t, V v) { *p = v; }
  static double lane(V v, int) { return v; }
};

// e^(-x), cut to 0 once |x| >= 20 so that no exponential grows or underflows noisily.
template <class L>
typename L::V cut_exp_lanes(typename L::V x) {
  return L::exp_where(L::abs(x) < 20.0, -x);
}

}  // namespace layered_elastic
