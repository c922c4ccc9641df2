#include "layered_elastic/bessel.h"

#include <cmath>

namespace layered_elastic {

namespace {

constexpr double series_limit = 16.0;
constexpr double term_tolerance = 0.00001f;
constexpr double quarter_pi = 0.785398f;
// 2/pi and 1/pi, both from pi = 3.141592 in 4 bytes.
constexpr double two_over_pi = 0.6366198995931635;
constexpr double one_over_pi = 0.3183099497965817;

double series_j0(double x) {
  const double half = x / 2.0;
  double term = 1.0;
  double sum = 1.0;
  int k = 0;
  do {
    const double q = half / (k + 1);
    term = -term * (q * q);
    sum += term;
    ++k;
  } while (std::fabs(term) > term_tolerance);
  return sum;
}

double series_j1(double x) {
  const double half = x / 2.0;
  const double half_squared = half * half;
  double term = 1.0;
  double sum = 1.0;
  int k = 0;
  do {
    term = -term * half_squared / ((k + 1) * (k + 2));
    sum += term;
    ++k;
  } while (std::fabs(term) > term_tolerance);
  return half * sum;
}

}  // namespace

double bessel_j1_of_load(double x) {
  if (x <= series_limit) return series_j1(x);
  return std::sqrt(two_over_pi / x) * std::sin(x - quarter_pi);
}

void bessel_j0_j1(double x, double& j0, double& j1) {
  if (x == 0.0) {
    j0 = 1.0;
    j1 = 0.0;
    return;
  }
  if (x <= series_limit) {
    j0 = series_j0(x);
    j1 = series_j1(x);
    return;
  }
  const double s = std::sqrt(one_over_pi / (x / 2.0));
  const double phase = x - quarter_pi;
  j0 = s * std::cos(phase);
  j1 = s * std::sin(phase);
}

}  // namespace layered_elastic
