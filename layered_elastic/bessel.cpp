#include "layered_elastic/bessel.h"

#include <array>
#include <cmath>

namespace layered_elastic {

namespace {

constexpr double series_limit = 16.0;
constexpr double term_tolerance = 0.00001f;
constexpr double quarter_pi = 0.785398f;
// 2/pi and 1/pi, both from pi = 3.141592 in 4 bytes.
constexpr double two_over_pi = 0.6366198995931635;
constexpr double one_over_pi = 0.3183099497965817;

// Reciprocals of k + 1 and of (k + 1)(k + 2) for the term ratios: a multiplication is
// far cheaper than the division it replaces. Up to x = 16 a term falls to 1e-5 within
// 30 steps (8^k/k! < 0.003 from k = 29 on), well inside the table. J1's ratio carries
// the series' alternating sign: rounding is symmetric in sign, so t (x r) with r < 0
// has the bits of -t (x |r|), without a negation in the chain from term to term.
constexpr int tabulated_terms = 64;
struct TermRatios {
  std::array<double, tabulated_terms> j0{};
  std::array<double, tabulated_terms> j1{};
};
constexpr TermRatios make_term_ratios() {
  TermRatios r;
  for (int k = 0; k < tabulated_terms; ++k) {
    r.j0[k] = 1.0 / (k + 1);
    r.j1[k] = -(1.0 / ((k + 1) * (k + 2)));
  }
  return r;
}
constexpr TermRatios term_ratios = make_term_ratios();

double j0_ratio(int k) { return term_ratios.j0[k]; }
double j1_signed_ratio(int k) { return term_ratios.j1[k]; }

// J1(x)/(x/2): u_(k+1) = -u_k (x/2)^2 / ((k+1)(k+2)), at least two terms.
double series_j1_sum(double half_squared) {
  double term = 1.0;
  double sum = 1.0;
  int k = 0;
  do {
    term = term * (half_squared * j1_signed_ratio(k));
    sum += term;
    ++k;
  } while (std::fabs(term) > term_tolerance);
  return sum;
}

// Both series in one loop while both run, then the one left alone to its own term
// test: the two recurrences are independent, so they run side by side, and no step
// tests which of them is still running.
void series_j0_j1(double x, double& j0, double& j1) {
  const double half = x / 2.0;
  const double half_squared = half * half;
  double t0 = 1.0;
  double s0 = 1.0;
  double t1 = 1.0;
  double s1 = 1.0;
  int k = 0;
  bool j0_done = false;
  bool j1_done = false;
  do {
    const double q = half * j0_ratio(k);
    t0 = t0 * -(q * q);
    s0 += t0;
    t1 = t1 * (half_squared * j1_signed_ratio(k));
    s1 += t1;
    ++k;
    j0_done = std::fabs(t0) <= term_tolerance;
    j1_done = std::fabs(t1) <= term_tolerance;
  } while (!j0_done && !j1_done);
  while (!j0_done) {
    const double q = half * j0_ratio(k);
    t0 = t0 * -(q * q);
    s0 += t0;
    ++k;
    j0_done = std::fabs(t0) <= term_tolerance;
  }
  while (!j1_done) {
    t1 = t1 * (half_squared * j1_signed_ratio(k));
    s1 += t1;
    ++k;
    j1_done = std::fabs(t1) <= term_tolerance;
  }
  j0 = s0;
  j1 = half * s1;
}

}  // namespace

double bessel_j1_of_load(double x) {
  if (x <= series_limit) {
    const double half = x / 2.0;
    return half * series_j1_sum(half * half);
  }
  return std::sqrt(two_over_pi / x) * std::sin(x - quarter_pi);
}

void bessel_j0_j1(double x, double& j0, double& j1) {
  if (x == 0.0) {
    j0 = 1.0;
    j1 = 0.0;
    return;
  }
  if (x <= series_limit) {
    series_j0_j1(x, j0, j1);
    return;
  }
  const double s = std::sqrt(one_over_pi / (x / 2.0));
  const double phase = x - quarter_pi;
  j0 = s * std::cos(phase);
  j1 = s * std::sin(phase);
}

}  // namespace layered_elastic
