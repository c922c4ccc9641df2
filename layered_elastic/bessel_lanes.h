// J0 and J1 as the integration needs them, written once for any lane type
// (layered_elastic/lanes.h): the power series up to 16 and the leading term of the
// asymptotic form beyond. Each lane adds exactly the terms that the scalar series adds,
// so a lane rounds as a scalar call does.
#pragma once

#include "layered_elastic/lanes.h"

namespace layered_elastic {

namespace detail {

inline constexpr double series_limit = 16.0;
inline constexpr double term_tolerance = 0.00001f;
inline constexpr double quarter_pi = 0.785398f;
// 2/pi and 1/pi, both from pi = 3.141592 in 4 bytes.
inline constexpr double two_over_pi = 0.6366198995931635;
inline constexpr double one_over_pi = 0.3183099497965817;

// Reciprocals of k + 1 and of (k + 1)(k + 2) for the term ratios: a multiplication is
// far cheaper than the division it replaces. Up to x = 16 a term falls to 1e-5 within
// 30 steps (8^k/k! < 0.003 from k = 29 on), well inside the table. J1's ratio carries
// the series' alternating sign: rounding is symmetric in sign, so t (x r) with r < 0
// has the bits of -t (x |r|), without a negation in the chain from term to term.
inline constexpr int tabulated_terms = 64;
struct TermRatios {
  double j0[tabulated_terms]{};
  double j1[tabulated_terms]{};
};
constexpr TermRatios make_term_ratios() {
  TermRatios r;
  for (int k = 0; k < tabulated_terms; ++k) {
    r.j0[k] = 1.0 / (k + 1);
    r.j1[k] = -(1.0 / ((k + 1) * (k + 2)));
  }
  return r;
}
inline constexpr TermRatios term_ratios = make_term_ratios();

// J0(x) = sum of t_k, t_(k+1) = -t_k ((x/2)/(k+1))^2, and J1(x)/(x/2) = sum of u_k,
// u_(k+1) = -u_k (x/2)^2/((k+1)(k+2)); each sum stops after the first term of
// magnitude 1e-5 or less, the term for k = 1 always added. Only the J1 sum when
// with_j0 is false.
template <class L, bool with_j0>
void bessel_series_lanes(const typename L::V& x, typename L::V& j0, typename L::V& j1) {
  using V = typename L::V;
  const V half = x / 2.0;
  const V half_squared = half * half;
  const V one = V{} + 1.0;
  V t0 = one;
  V s0 = one;
  V t1 = one;
  V s1 = one;
  typename L::Mask run0 = L::abs(t0) > term_tolerance;
  typename L::Mask run1 = run0;
  int k = 0;
  do {
    if constexpr (with_j0) {
      const V q = half * term_ratios.j0[k];
      t0 = t0 * -(q * q);
      s0 = L::select(run0, s0 + t0, s0);
    }
    t1 = t1 * (half_squared * term_ratios.j1[k]);
    s1 = L::select(run1, s1 + t1, s1);
    ++k;
    if constexpr (with_j0) run0 = L::both(run0, L::abs(t0) > term_tolerance);
    run1 = L::both(run1, L::abs(t1) > term_tolerance);
  } while (with_j0 ? L::any(L::either(run0, run1)) : L::any(run1));
  if constexpr (with_j0) j0 = s0;
  j1 = half * s1;
}

}  // namespace detail

// J0(m r) and J1(m r) of a load-point pair; x = 0 gives 1 and 0.
template <class L>
void bessel_j0_j1_lanes(const typename L::V& x, typename L::V& j0, typename L::V& j1) {
  using V = typename L::V;
  const typename L::Mask series = x <= detail::series_limit;
  j0 = V{};
  j1 = V{};
  if (L::any(series)) {
    // Lanes past the series limit run it from 0, which ends at once.
    detail::bessel_series_lanes<L, true>(L::select(series, x, V{}), j0, j1);
  }
  const typename L::Mask asymptotic = x > detail::series_limit;
  if (L::any(asymptotic)) {
    const V xa = L::select(asymptotic, x, V{} + 2.0 * detail::series_limit);
    const V s = L::sqrt(detail::one_over_pi / (xa / 2.0));
    V sine;
    V cosine;
    L::sincos_where(asymptotic, xa - detail::quarter_pi, sine, cosine);
    j0 = L::select(asymptotic, s * cosine, j0);
    j1 = L::select(asymptotic, s * sine, j1);
  }
}

// J1(m a) of a load's radius.
template <class L>
typename L::V bessel_j1_of_load_lanes(const typename L::V& x) {
  using V = typename L::V;
  const typename L::Mask series = x <= detail::series_limit;
  V j1{};
  if (L::any(series)) {
    V unused{};
    detail::bessel_series_lanes<L, false>(L::select(series, x, V{}), unused, j1);
  }
  const typename L::Mask asymptotic = x > detail::series_limit;
  if (L::any(asymptotic)) {
    const V xa = L::select(asymptotic, x, V{} + 2.0 * detail::series_limit);
    V sine;
    V cosine;
    L::sincos_where(asymptotic, xa - detail::quarter_pi, sine, cosine);
    j1 = L::select(asymptotic, L::sqrt(detail::two_over_pi / xa) * sine, j1);
  }
  return j1;
}

}  // namespace layered_elastic
