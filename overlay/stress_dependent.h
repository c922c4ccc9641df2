// Moduli of the stress-dependent layers: the square system in the base-10
// logarithms of their moduli, solved with the hybrid method.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "overlay/overlay_state.h"

namespace overlay {

// Geostatic vertical stress at the stress point of every layer, psi.
void compute_overburden(const OverlayState& state, std::array<float, max_layers>& overburden);

// The modulus 10^X at which the analysis runs for the logarithm X. A trial point of
// the solver far outside any pavement modulus is analysed at the nearest bound of
// this range, so that no modulus leaves the 4-byte range or breaks the analysis.
inline constexpr double smallest_log_modulus = 0.0;  // 1 psi
inline constexpr double largest_log_modulus = 10.0;  // 1e10 psi
float modulus_from_log(float log_modulus);

// F of one layer (psi) from its stresses with the overburden added (compression
// positive): K1 times the bulk (code 1) or deviator (code 2) ratio to the power K2,
// less the modulus; -modulus for a coarse-grained layer without compression.
double stress_model_residual(std::int32_t code, double sx, double sy, double sz, float k1, float k2,
                             double modulus);

// Replaces E of the stress-dependent layers of `state` by the solution; called only
// for a station that has such layers. Empty when solved; after a failure of the
// solver its message line, for the driver to report with the station and the season
// before it ends the run.
[[nodiscard]] std::string solve_stress_dependent_moduli(OverlayState& state);

// FCN of the solver, closed over the station's `state`: F(j), psi, of the j-th
// stress-dependent layer at X.
void moduli_residual(OverlayState& state, std::span<const float> x, std::span<float> f,
                     const std::int32_t& n);

}  // namespace overlay
