/*
 * Derives automatic seed moduli from the first drop's deflection basin, and estimates a pavement
 * temperature from two temperatures. estimate_seed_moduli checks the sensors, sums the basin area
 * out to 36 in and interpolates the deflection there. It then fills free layers from regressions:
 * the deepest from that deflection, the upper ones from log10(load x area / d0^2), the thicknesses
 * and the deepest estimate. It clamps layer 1 and the base and writes back into moduli[0] in the
 * run's units. Any failure returns its code before moduli[0] is touched, and seed_estimate_problem
 * turns the code into a message.
 */
#include "backcalc/seed_moduli.h"

#include <array>
#include <cmath>

#include "backcalc/backcalc_state.h"

namespace backcalc {
namespace {

// Powers of ten of the regressions, capped far above every limit so that an absurd
// exponent clamps to the limit instead of overflowing.
double power_of_ten(double exponent) { return exponent > 30.0 ? 1.0e30 : std::pow(10.0, exponent); }

// Estimate of the deepest layer from the deflection at 36 in (psi).
double deepest_layer_estimate(double slope, double intercept, double load, float d36) {
  // A zero or negative deflection at 36 in gives 20000 psi. Example: 0.00762 x 9000 / 0.002 - 466
  // = 33824.
  return d36 > 0.0f ? slope * load / d36 - intercept : 20000.0;
}

// Rejects non-positive estimates and the 1.0e30 cap of power_of_ten.
bool usable_modulus(double modulus) { return modulus > 0.0 && modulus < 1.0e30; }

}  // namespace

// Message text for each failure code; empty for ok.
std::string_view seed_estimate_problem(SeedEstimate result) {
  switch (result) {
    case SeedEstimate::ok:
      return "";
    case SeedEstimate::too_few_sensors:
      return "automatic Seed Moduli need at least two sensors";
    case SeedEstimate::offsets_not_increasing:
      return "automatic Seed Moduli need increasing sensor offsets";
    case SeedEstimate::no_deflection_at_load:
      return "automatic Seed Moduli need a deflection at sensor 1 of drop 1";
    case SeedEstimate::no_basin_area:
      return "the basin of drop 1 gives no positive area for automatic Seed Moduli";
    case SeedEstimate::no_deepest_layer_modulus:
      return "the basin of drop 1 gives no positive modulus of the deepest layer";
  }
  return "";
}

SeedEstimate estimate_seed_moduli(BackcalcState& s) {
  const int nl = s.layer_count;
  const int nd = s.sensor_count;
  const auto& m = s.measured_deflection[0];
  const auto& o = s.sensor_offset;
  const double uf_length = s.unit_factor[0];
  const double uf_force = s.unit_factor[1];
  const double uf_deflection = s.unit_factor[2];
  const double uf_modulus = s.unit_factor[3];

  if (nd < 2) return SeedEstimate::too_few_sensors;
  for (int j = 1; j < nd; ++j) {
    // Written as a negated comparison, so a NaN offset also fails.
    if (!(o[j] > o[j - 1])) return SeedEstimate::offsets_not_increasing;
  }

  // Measured values are scaled by the deflection factor and then by 0.001; with factor 1, a
  // reading of 20 becomes 0.020.
  const float d0 = static_cast<float>(uf_deflection * m[0] * double{0.001f});
  if (d0 == 0.0f) return SeedEstimate::no_deflection_at_load;
  // 36 in expressed in the run's length unit: 36 / 0.3937 is about 91.44 in a metric run.
  const float r36 = static_cast<float>(36.0 / uf_length);

  // Trapezoids out to the sensor before the first one at or beyond 36 in; the area
  // is closed by a strip to 36 in on the line through that sensor and the next.
  float w = 0.0f;
  int j0 = nd;  // 1-based
  for (int j = 2; j <= nd; ++j) {
    if (o[j - 1] >= r36) {
      j0 = j;
      break;
    }
    // Each step adds width x (sum of both deflections) without the half; the 0.0005 below applies
    // the half together with the 0.001 scaling.
    w = static_cast<float>(w + (double{o[j - 1]} - o[j - 2]) * (double{m[j - 2]} + m[j - 1]));
  }
  const float mb = m[j0 - 2];
  const float ob = o[j0 - 2];
  // Deflection at r36 on the line through sensors j0-1 and j0. Example: offsets 0, 12, 24, 36 with
  // deflections 20, 10, 5, 2 give w = 360 + 180 = 540; then d_r36 = 5 + (2 - 5) / 12 x 12 = 2, and
  // w grows by 12 x 7 to 624, an area of 0.312.
  const float d_r36 = static_cast<float>(mb + (double{m[j0 - 1]} - mb) / (double{o[j0 - 1]} - ob) *
                                                  (double{r36} - ob));
  w = static_cast<float>(w + (double{r36} - ob) * (double{d_r36} + mb));
  const float area = static_cast<float>(w * uf_deflection * uf_length * double{0.0005f});
  const float d36 = static_cast<float>(uf_deflection * d_r36 * double{0.001f});

  // Moduli are kept in the run's unit times the modulus factor times 1000: a factor of 0.145 turns
  // 3000 into 435000 psi.
  const double to_psi = uf_modulus * 1000.0;
  std::array<float, max_layers> e{};  // psi
  for (int i = 0; i < nl; ++i) e[i] = static_cast<float>(s.moduli[0][i] * to_psi);
  const auto is_free = [&](int layer) { return s.fixed_flag[layer - 1] == 0; };

  const float load = static_cast<float>(s.drop_load[0] * uf_force);
  // Continuing the example with a load of 9000 and d0 = 0.02: 9000 x 0.312 / 0.0004 = 7020000, so
  // q is about 6.846.
  const double q_argument = double{load} * area / (double{d0} * d0);
  // A one-layer run needs no q, so only runs of two or more layers can fail here.
  if (nl >= 2 && !(q_argument > 0.0)) return SeedEstimate::no_basin_area;
  const double q =
      nl >= 2 ? static_cast<float>(std::log10(q_argument)) : 0.0;  // stored 4-byte value
  const double h1 = static_cast<float>(s.layer_thickness[0] * uf_length);
  const double h2 = static_cast<float>(s.layer_thickness[1] * uf_length);

  std::array<double, max_layers> estimate{};
  for (int i = 0; i < nl; ++i) estimate[i] = e[i];
  if (nl == 1) {
    // With one layer, that layer is the deepest and takes the 36-in estimate.
    if (is_free(1)) estimate[0] = deepest_layer_estimate(0.00762f, 466.0f, load, d36);
    if (!usable_modulus(estimate[0])) return SeedEstimate::no_deepest_layer_modulus;
  } else if (nl == 2) {
    if (is_free(2)) estimate[1] = deepest_layer_estimate(0.00762f, 466.0f, load, d36);
    if (!usable_modulus(estimate[1])) return SeedEstimate::no_deepest_layer_modulus;
    // Rounded to float, like a stored modulus, before it enters the layer 1 regression.
    const double e2 = static_cast<float>(estimate[1]);
    if (is_free(1)) {
      estimate[0] =
          power_of_ten(double{1.78046f} * q - double{0.95144f} * std::log10(e2) -
                       double{1.21181f} * std::pow(h1, double{0.333333343f}) - double{0.5374f});
    }
  } else {
    if (is_free(3)) estimate[2] = deepest_layer_estimate(0.00877f, 530.0f, load, d36);
    if (!usable_modulus(estimate[2])) return SeedEstimate::no_deepest_layer_modulus;
    const double log_e3 = std::log10(double{static_cast<float>(estimate[2])});
    const double thin = std::sqrt(double{5.9f} / h2);
    const double ratio =
        std::sqrt(double{static_cast<float>(double{s.layer_thickness[0]} / s.layer_thickness[1])});
    const double top = double{5.9f} / h1;
    if (is_free(2)) {
      estimate[1] =
          power_of_ten(double{0.25424f} * q + double{0.12541f} * thin - double{0.09416f} * ratio +
                       double{0.51386f} * log_e3 + double{0.03474f} * top + double{0.50634f});
    }
    if (is_free(1)) {
      estimate[0] =
          power_of_ten(double{1.88298f} * q + double{0.92874f} * thin - double{0.69727f} * ratio -
                       double{0.96687f} * log_e3 + double{0.25726f} * top - double{4.13464f});
    }
  }

  // The regressions hold only within these ranges of asphalt and base moduli.
  if (is_free(1) && nl >= 2) {
    // Layer 1 is clamped to 100000–1000000 psi only when it is free and lies above other layers.
    if (estimate[0] < 100000.0) {
      estimate[0] = 100000.0;
    } else if (estimate[0] > 1000000.0) {
      estimate[0] = 1000000.0;
    }
  }
  // The base clamp to 10000–50000 psi applies only to runs of exactly three layers.
  if (nl == 3 && is_free(2)) {
    if (estimate[1] < 10000.0) {
      estimate[1] = 10000.0;
    } else if (estimate[1] > 50000.0) {
      estimate[1] = 50000.0;
    }
  }

  for (int i = 0; i < nl; ++i) {
    e[i] = static_cast<float>(estimate[i]);
    // Back to the run's units: 435000 / 145 = 3000. Fixed layers make the round trip with only
    // float rounding.
    s.moduli[0][i] = static_cast<float>(e[i] / to_psi);
  }
  return SeedEstimate::ok;
}

void estimate_pavement_temperature(const std::array<float, 4>& thickness, const float& t1,
                                   const float& t2, float& tp) {
  // One line T = slope x (T1 + T2) + intercept per depth (in), deg F.
  struct DepthLine {
    float depth, slope, intercept;
  };
  static constexpr std::array<DepthLine, 6> lines{{{1.0f, 0.5972f, -6.56f},
                                                   {2.0f, 0.5594f, -3.52f},
                                                   {4.0f, 0.5082f, -0.46f},
                                                   {6.0f, 0.4753f, 1.88f},
                                                   {8.0f, 0.4563f, 4.04f},
                                                   {12.0f, 0.4331f, 7.03f}}};
  const float d = static_cast<float>(0.5 * thickness[0]);
  const float sum = static_cast<float>(double{t1} + t2);
  const auto line_temperature = [&](const DepthLine& line) {
    return double{line.slope} * sum + line.intercept;
  };
  if (d <= lines.front().depth) {
    tp = static_cast<float>(line_temperature(lines.front()));
    return;
  }
  if (d >= lines.back().depth) {
    tp = static_cast<float>(line_temperature(lines.back()));
    return;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // d lies strictly between the first and last depths here, so some line at or below d always
    // ends the loop.
    if (d <= lines[i].depth) {
      const double upper = line_temperature(lines[i - 1]);
      const double lower = line_temperature(lines[i]);
      tp = static_cast<float>(upper + (lower - upper) * (double{d} - lines[i - 1].depth) /
                                          (double{lines[i].depth} - lines[i - 1].depth));
      return;
    }
  }
}

}  // namespace backcalc
