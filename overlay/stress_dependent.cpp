/*
 * Finds the moduli of the stress-dependent layers by solving one equation per such layer in the
 * base-10 logarithms of their moduli. Each residual call sets the trial moduli in the state and
 * runs the layered analysis at the stress points. It then adds the geostatic overburden to the
 * normal stresses and compares the layer's model modulus, K1 times a stress ratio to the power K2,
 * with its trial modulus. Every residual call writes state.layer_modulus and state.responses, so
 * after solving the responses belong to the solver's last trial point.
 */
#include "overlay/stress_dependent.h"

#include <algorithm>
#include <cmath>

#include "nonlinear_equations/solve_nonlinear_system.h"
#include "overlay/checks.h"
#include "overlay/responses.h"

namespace overlay {
namespace {

using layered_elastic::ResponseColumn;

// Residuals stay within this size so that the solver's sums of squares fit 4 bytes.
inline constexpr double largest_residual = 1.0e18;

// Holds residuals within ±1e18, so that one square, 1e36, and a sum of a few of them stay below
// the float maximum of about 3.4e38.
double limited(double value) { return std::clamp(value, -largest_residual, largest_residual); }

// K1 ratio^K2 without overflow; a zero ratio to a negative power is an infinitely
// stiff layer.
double model_modulus(double k1, double ratio, double k2) {
  // Zero or negative ratio: K2 < 0 would give infinity and returns 1e18 instead; K2 = 0 gives K1
  // because the ratio to the power 0 is 1; K2 > 0 gives 0.
  if (ratio <= 0.0) return k2 < 0.0 ? largest_residual : (k2 == 0.0 ? k1 : 0.0);
  // The base-10 logarithm of the result is checked first, so the power is taken only when the
  // result is at most 1e18 and cannot overflow.
  const double log_model = std::log10(k1) + k2 * std::log10(ratio);
  if (log_model > 18.0) return largest_residual;
  return k1 * std::pow(ratio, k2);
}

// The -E term of a residual at the logarithm X, rising on beyond the analysis range so
// that a step out of it looks worse to the solver, never better.
double modulus_term(float log_modulus, float analysed) {
  if (!is_finite(log_modulus)) return largest_residual;
  // Above 10 the analysis ran at 1e10, but this term keeps rising up to 10^18, so the residual
  // keeps falling as X grows. Below the range, the analysed 1 psi is returned.
  if (log_modulus > largest_log_modulus)
    return std::pow(10.0, std::min(static_cast<double>(log_modulus), 18.0));
  return analysed;
}

}  // namespace

double stress_model_residual(std::int32_t code, double sx, double sy, double sz, float k1, float k2,
                             double modulus) {
  if (code == coarse_stress_dependent) {
    // Bulk stress ratio: the sum of the three normal stresses over atmospheric pressure, e.g. 5 +
    // 6 + 20 = 31 psi.
    const auto theta = static_cast<float>((sz + sy + sx) / atmospheric_pressure);
    // A zero or tensile bulk stress gives a model modulus of zero, so the residual is -modulus,
    // and it is not clamped.
    if (theta <= 0.0f) return -modulus;
    return limited(model_modulus(k1, theta, k2) - modulus);
  }
  // Any code other than coarse_stress_dependent uses the deviator, the largest difference between
  // two normal stresses: 15 from 5, 7 and 20.
  const auto sd =
      static_cast<float>(std::max({std::fabs(sx - sy), std::fabs(sx - sz), std::fabs(sy - sz)}) /
                         atmospheric_pressure);
  return limited(model_modulus(k1, sd, k2) - modulus);
}

float modulus_from_log(float log_modulus) {
  // NaN or infinity is analysed at the top bound, 1e10 psi.
  if (!is_finite(log_modulus)) return static_cast<float>(std::pow(10.0, largest_log_modulus));
  const double x =
      std::clamp(static_cast<double>(log_modulus), smallest_log_modulus, largest_log_modulus);
  return static_cast<float>(std::pow(10.0, x));
}

void compute_overburden(const OverlayState& state, std::array<float, max_layers>& overburden) {
  const auto& h = state.layer_thickness;
  const auto& w = state.unit_weight;
  const int n = state.layer_count;
  for (int k = 1; k <= n; ++k) {
    double value = 0.0;
    // Increasing k matters, since each value builds on layer k - 1's. With H = 2, 4, 6, 8 and W =
    // 0.08, 0.07, 0.06, 0.05, 0.09, layer 1 takes the full 0.08 × 2 = 0.16 and layer 2 adds half
    // of 0.28 for 0.30. Layer 3 adds half of 0.28 + 0.36 for 0.62, and layer 4 gives 1.00. The
    // half-space adds half of 0.05 × 8 for 1.20, and its own unit weight is never used.
    if (k == n)
      value = overburden[at(n - 1)] + static_cast<double>(h[at(n - 1)]) * w[at(n - 1)] / 2.0;
    else if (k == 1)
      value = static_cast<double>(w[at(1)]) * h[at(1)];
    else if (k == 2)
      value = overburden[at(1)] + static_cast<double>(w[at(2)]) * h[at(2)] / 2.0;
    else
      value = overburden[at(k - 1)] + (static_cast<double>(h[at(k - 1)]) * w[at(k - 1)] +
                                       static_cast<double>(w[at(k)]) * h[at(k)]) /
                                          2.0;
    overburden[at(k)] = static_cast<float>(value);
  }
}

void moduli_residual(OverlayState& state, std::span<const float> x, std::span<float> f,
                     const std::int32_t& n) {
  std::array<float, max_layers> overburden{};
  compute_overburden(state, overburden);

  int j = 0;
  // The j-th unknown is the j-th stress-dependent layer in layer order, numbered the same way as
  // in solve_stress_dependent_moduli; j < n stops at the solver's equation count.
  for (int k = 1; k <= state.layer_count && j < n; ++k) {
    if (!is_stress_dependent(state.material[at(k)])) continue;
    state.layer_modulus[at(k)] = modulus_from_log(x[static_cast<std::size_t>(j)]);
    ++j;
  }

  evaluate_responses(state, stress_point_mode);

  const auto& r = state.responses;
  j = 0;
  for (int k = 1; k <= state.layer_count && j < n; ++k) {
    const std::int32_t code = state.material[at(k)];
    if (!is_stress_dependent(code)) continue;
    const double nu = state.layer_poisson[at(k)];
    // The at-rest coefficient turns the vertical overburden into the horizontal one: a Poisson's
    // ratio of 0.40 gives 0.667.
    const double k0 = nu / (1.0 - nu);
    const double vertical = overburden[at(k)];
    // The stresses with the overburden added; the table keeps the analysis's own.
    const double sx = r.at(ResponseColumn::sigma_x, k) + k0 * vertical;
    const double sy = r.at(ResponseColumn::sigma_y, k) + k0 * vertical;
    const double sz = r.at(ResponseColumn::sigma_z, k) + vertical;
    const double modulus = modulus_term(x[static_cast<std::size_t>(j)], state.layer_modulus[at(k)]);
    const double residual =
        stress_model_residual(code, sx, sy, sz, state.k1[at(k)], state.k2[at(k)], modulus);
    f[static_cast<std::size_t>(j)] = static_cast<float>(residual);
    ++j;
  }
}

std::string solve_stress_dependent_moduli(OverlayState& state) {
  std::array<float, max_layers> guess{};
  std::array<float, max_layers> solution{};
  std::int32_t n = 0;
  for (int k = 1; k <= state.layer_count; ++k) {
    if (!is_stress_dependent(state.material[at(k)])) continue;
    // The starting point is log10 of the layer's current modulus: 25000 psi gives about 4.4.
    guess[static_cast<std::size_t>(n)] =
        static_cast<float>(std::log10(static_cast<double>(state.layer_modulus[at(k)])));
    ++n;
  }
  // The tolerance is in percent, so 1.5 becomes a relative error of 0.015.
  const auto errrel =
      static_cast<float>(static_cast<double>(state.solver_tolerance) * static_cast<double>(0.01f));
  const std::int32_t itmax = state.solver_iteration_limit;
  float fnorm = 0.0f;
  const auto count = static_cast<std::size_t>(n);
  const auto residual = [&state](std::span<const float> at_x, std::span<float> into,
                                 const std::int32_t& equations) {
    moduli_residual(state, at_x, into, equations);
  };
  std::string error = nonlinear_equations::try_solve_nonlinear_system(
      residual, errrel, n, itmax, std::span<const float>(guess.data(), count),
      std::span<float>(solution.data(), count), fnorm);
  // On failure, nothing is written back from the solution; layer_modulus keeps whatever the last
  // residual call set.
  if (!error.empty()) return error;
  int j = 0;
  for (int k = 1; k <= state.layer_count; ++k) {
    if (!is_stress_dependent(state.material[at(k)])) continue;
    // Written back through modulus_from_log, so each solved modulus lies between 1 and 1e10 psi.
    state.layer_modulus[at(k)] = modulus_from_log(solution[static_cast<std::size_t>(j)]);
    ++j;
  }
  return {};
}

}  // namespace overlay
