// The transformed boundary-value problem of the five-layer system at one value m of
// the Hankel parameter: the layer coefficients that the integrands read, and the
// kernel measure and freeze flag that steer the step control of the integration.
// Lengths are in units of the thickness of layer 1; m in units of its inverse.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "layered_elastic/lanes.h"

namespace layered_elastic {

// A1, C1 (layer 1's correction part), then A, B, C, D of layers 2, 3 and 4.
using LayerCoefficients = std::array<double, 14>;

// Position (0-based) of coefficient A of layer k = 2..4; B, C, D follow it.
constexpr int layer_coefficient_start(int k) { return 4 * k - 6; }

// e^(-x), cut to 0 once |x| >= 20 so that no exponential grows or underflows noisily.
inline double cut_exp(double x) { return cut_exp_lanes<ScalarLanes>(x); }

// Shear-modulus ratio R_k = E_k (1 + nu_(k+1)) / ((1 + nu_k) E_(k+1)), k = 1..4.
std::array<double, 4> shear_modulus_ratios(const std::array<double, 5>& modulus,
                                           const std::array<double, 5>& poisson_ratio);

// What the kernels need of the layer system apart from m, computed once per analysis.
struct KernelConstants {
  std::array<double, 5> nu{};
  std::array<double, 4> lambda{};
  std::array<double, 4> ratio{};       // R_1 .. R_4
  std::array<double, 3> slip_ratio{};  // interface_factor_k R_k
  // False when a denominator of the model vanishes (a Poisson's ratio of 1 or -1, a
  // modulus of 0): the kernels then return 0 everywhere rather than trap.
  bool valid = false;
  double det_free = 0.0;  // product of the B,D block determinants of Z1, Z2, Z3
  double f = 0.0;         // (1 - nu1)(1 - nu2)(1 - nu3)
  // Interface 4 with rho = R4: h = 1 + (3 - 4 nu5) rho, n = rho + 3 - 4 nu4.
  double h = 0.0, n = 0.0, hn = 0.0, rho_minus_1 = 0.0, one_minus_4nu4 = 0.0;
  double ta2_square = 0.0, ta2_linear = 0.0, ta2_constant = 0.0, tc1 = 0.0;
};

KernelConstants kernel_constants(const std::array<double, 5>& modulus,
                                 const std::array<double, 5>& poisson_ratio,
                                 const std::array<double, 4>& lambda,
                                 const std::array<double, 3>& interface_factor);

// Bonded (or partly slipping, by interface_factor) interfaces. Writes the 14
// coefficients, the kernel measure (the larger in magnitude of the two vertical
// displacement kernels at interface 1) and the freeze flag (1 when |measure| exceeds
// the step threshold).
void kernel_general(double m, const std::array<double, 5>& modulus,
                    const std::array<double, 5>& poisson_ratio, const std::array<double, 4>& lambda,
                    LayerCoefficients& coefficients, double step_threshold,
                    std::int32_t& freeze_flag, const std::array<double, 3>& interface_factor,
                    double& kernel_measure);
void kernel_general_at(double m, const KernelConstants& constants, LayerCoefficients& coefficients,
                       double step_threshold, std::int32_t& freeze_flag, double& kernel_measure);
// The same with decay1 = cut_exp(m lambda1) given: the node loop shares it with the
// surface integrand.
void kernel_general_at(double m, double decay1, const KernelConstants& constants,
                       LayerCoefficients& coefficients, double step_threshold,
                       std::int32_t& freeze_flag, double& kernel_measure);

// Frictionless interfaces below layers 1 and 2, bonded below 3 and 4. The freeze flag
// is 1 when any coefficient other than A4 and C4 exceeds the step threshold.
void kernel_alternative(double m, const std::array<double, 5>& modulus,
                        const std::array<double, 5>& poisson_ratio,
                        const std::array<double, 4>& lambda, LayerCoefficients& coefficients,
                        double step_threshold, std::int32_t& freeze_flag);
void kernel_alternative_at(double m, const KernelConstants& constants,
                           LayerCoefficients& coefficients, double step_threshold,
                           std::int32_t& freeze_flag);
void kernel_alternative_at(double m, double decay1, const KernelConstants& constants,
                           LayerCoefficients& coefficients, double step_threshold,
                           std::int32_t& freeze_flag);

namespace detail {

using Matrix4 = std::array<std::array<double, 4>, 4>;  // [row][column]

// Interface 4 with layer 5's growing terms eliminated: A4 and C4 at the interface as
// multiples of B4 and D4 there; one value per lane (layered_elastic/lanes.h).
template <class V>
struct Interface4Lanes {
  V ta1, ta2, tc1, tc2;
};
using Interface4Map = Interface4Lanes<double>;

// Both kernels share the bottom of the sweep. Returns false for constants outside the
// model.
bool interface4_map(double m, const KernelConstants& constants, Interface4Map& map);

// Z = Q(nu_k, s) S_k P(nu_(k+1), s): maps the lower layer's values at the interface to
// -4(1 - nu_k) times the upper layer's values there.
void transfer_matrix(double nu_upper, double nu_lower, double s, double ratio, double slip_ratio,
                     Matrix4& z);

// Rows P(nu, s) and Q(nu, s) = -4(1 - nu) P^-1 of the layer form.
void layer_matrix(double nu, double s, Matrix4& p);
void inverse_layer_matrix(double nu, double s, Matrix4& q);

}  // namespace detail

}  // namespace layered_elastic
