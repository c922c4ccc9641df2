/*
 * Builds the per-analysis KernelConstants and gives the scalar entry points of the bonded kernel.
 * kernel_constants first rejects data whose model denominators vanish. It then derives
 * shear-modulus ratios, slip ratios, the closed-form exponential-free determinant and the
 * interface-4 factors. The detail wrappers and kernel_general_at instantiate the lane templates
 * with ScalarLanes, one node at a time. kernel_general rebuilds the constants on each call, while
 * the _at overloads take them ready-made.
 */
#include "layered_elastic/layer_kernel.h"

#include "layered_elastic/layer_kernel_lanes.h"

namespace layered_elastic {

namespace {

using detail::Matrix4;

// Determinant of the B,D block of Z_k in closed form: it does not depend on s, while
// the block's entries grow with s^2, so forming it from the entries would cancel.
double bd_block_determinant(double nu, double nu_lower, double ratio, double slip_ratio) {
  const double r = ratio;
  const double rp = slip_ratio;
  // The second term vanishes when r = rp (bonded). Worked: nu = nu_lower = 0.35, r = rp = 1 gives
  // (−2.6)(−2.6) = 6.76.
  return ((4.0 * nu_lower - 2.0) * r - rp - 1.0) * ((4.0 - 2.0 * (r - rp)) * nu - rp - 3.0) +
         (r - rp) * ((8.0 * nu_lower - 4.0) * nu * r + (1.0 - 2.0 * nu) * rp +
                     (6.0 - 8.0 * nu) * nu_lower - 1.0);
}

}  // namespace

std::array<double, 4> shear_modulus_ratios(const std::array<double, 5>& modulus,
                                           const std::array<double, 5>& poisson_ratio) {
  std::array<double, 4> ratio{};
  for (int k = 0; k < 4; ++k) {
    // Equals G_k / G_(k+1) with G = E / (2(1 + nu)). Same nu with E 45000 over 30000 gives 1.5.
    ratio[k] =
        modulus[k] * (1.0 + poisson_ratio[k + 1]) / ((1.0 + poisson_ratio[k]) * modulus[k + 1]);
  }
  return ratio;
}

namespace detail {

// V = double instances of the lane templates, so scalar and vector paths share every formula.
void layer_matrix(double nu, double s, Matrix4& p) { layer_matrix_lanes(nu, s, p); }

void inverse_layer_matrix(double nu, double s, Matrix4& q) { inverse_layer_matrix_lanes(nu, s, q); }

void transfer_matrix(double nu_upper, double nu_lower, double s, double ratio, double slip_ratio,
                     Matrix4& z) {
  transfer_matrix_lanes(nu_upper, nu_lower, s, ratio, slip_ratio, z);
}

bool interface4_map(double m, const KernelConstants& k, Interface4Map& map) {
  // The map is left untouched: interface4_lanes divides by n and hn, which exist only for valid
  // constants.
  if (!k.valid) return false;
  map = interface4_lanes(m, k);
  return true;
}

}  // namespace detail

KernelConstants kernel_constants(const std::array<double, 5>& modulus,
                                 const std::array<double, 5>& poisson_ratio,
                                 const std::array<double, 4>& lambda,
                                 const std::array<double, 3>& interface_factor) {
  KernelConstants k;
  k.nu = poisson_ratio;
  k.lambda = lambda;
  // Last line against data outside the model: a vanishing denominator gives a kernel
  // of 0 (as if every exponential were cut off) rather than a trap.
  k.valid = true;
  for (int i = 0; i < 5; ++i) {
    // nu = −1 or E = 0 zeroes a ratio denominator. nu = 1 in layers 1..3 zeroes the 4(1 − nu)
    // divisors and f.
    if (poisson_ratio[i] == -1.0 || modulus[i] == 0.0 || (i < 3 && poisson_ratio[i] == 1.0)) {
      k.valid = false;
    }
  }
  // The remaining fields keep their 0 defaults.
  if (!k.valid) return k;
  k.ratio = shear_modulus_ratios(modulus, poisson_ratio);
  // A factor of 1 makes slip_ratio equal ratio; kernel_alternative passes {0, 0, 1}.
  for (int i = 0; i < 3; ++i) k.slip_ratio[i] = interface_factor[i] * k.ratio[i];
  const double nu1 = poisson_ratio[0];
  const double nu2 = poisson_ratio[1];
  const double nu3 = poisson_ratio[2];
  const double nu4 = poisson_ratio[3];
  const double nu5 = poisson_ratio[4];
  // Added as the exponential-free constant of the 2 × 2 surface determinant in
  // kernel_general_lanes.
  k.det_free = bd_block_determinant(nu1, nu2, k.ratio[0], k.slip_ratio[0]) *
               bd_block_determinant(nu2, nu3, k.ratio[1], k.slip_ratio[1]) *
               bd_block_determinant(nu3, nu4, k.ratio[2], k.slip_ratio[2]);
  k.f = (1.0 - nu1) * (1.0 - nu2) * (1.0 - nu3);
  // Interface 4: A4 and C4 in terms of B4 and D4, with rho = R4.
  const double rho = k.ratio[3];
  k.h = 1.0 + (3.0 - 4.0 * nu5) * rho;
  k.n = rho + 3.0 - 4.0 * nu4;
  k.hn = k.h * k.n;
  // The check comes before tc1, so n = 0 is never divided by. Example: rho = 1, nu5 = 0.35 gives h
  // = 1 + 1.6 = 2.6.
  if (k.hn == 0.0) {
    k.valid = false;
    return k;
  }
  k.rho_minus_1 = rho - 1.0;
  k.one_minus_4nu4 = 1.0 - 4.0 * nu4;
  // ta2 is split into m-free parts, so interface4_lanes adds only the sigma² term per node. At rho
  // = 1, ta1, tc1 and tc2 are all 0.
  k.ta2_square = 4.0 * nu4 * (1.0 - 2.0 * nu4) * (3.0 - 4.0 * nu5) * rho * rho;
  k.ta2_linear = 4.0 * (1.0 - 3.0 * nu4 + 4.0 * nu4 * nu4) * (1.0 - 2.0 * nu5) * rho;
  k.ta2_constant = 4.0 * (1.0 - 2.0 * nu4);
  k.tc1 = 2.0 * (rho - 1.0) / k.n;
  return k;
}

void kernel_general(double m, const std::array<double, 5>& modulus,
                    const std::array<double, 5>& poisson_ratio, const std::array<double, 4>& lambda,
                    LayerCoefficients& coefficients, double step_threshold,
                    std::int32_t& freeze_flag, const std::array<double, 3>& interface_factor,
                    double& kernel_measure) {
  kernel_general_at(m, kernel_constants(modulus, poisson_ratio, lambda, interface_factor),
                    coefficients, step_threshold, freeze_flag, kernel_measure);
}

void kernel_general_at(double m, const KernelConstants& k, LayerCoefficients& coefficients,
                       double step_threshold, std::int32_t& freeze_flag, double& kernel_measure) {
  // m lambda1 ≥ 20 gives decay1 = 0.
  kernel_general_at(m, cut_exp(m * k.lambda[0]), k, coefficients, step_threshold, freeze_flag,
                    kernel_measure);
}

void kernel_general_at(double m, double decay1, const KernelConstants& k,
                       LayerCoefficients& coefficients, double step_threshold,
                       std::int32_t& freeze_flag, double& kernel_measure) {
  double c[14];
  // Staged through a plain array because the template takes V(&)[14].
  kernel_general_lanes<ScalarLanes>(m, decay1, k, c, kernel_measure);
  for (int i = 0; i < 14; ++i) coefficients[i] = c[i];
  // A zeroed measure (invalid constants, singular surface system) raises the flag only for a
  // negative step_threshold.
  freeze_flag = std::fabs(kernel_measure) > step_threshold ? 1 : 0;
}

}  // namespace layered_elastic
