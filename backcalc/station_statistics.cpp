#include "backcalc/station_statistics.h"

#include <array>
#include <cmath>
#include <limits>

#include "backcalc/backcalc_state.h"

namespace backcalc {
namespace {

constexpr std::int32_t class_none = 0;
constexpr std::int32_t class_coarse = 1;
constexpr std::int32_t class_fine = 2;
// 10 to a larger power is beyond the 4-byte range (and soon beyond the 8-byte one);
// 10 to a power below its negative is a K1 of 0, no model either.
constexpr double largest_k1_exponent = 39.0;

// Geostatic vertical stress at the default critical points: the bottom of layer 1,
// the middles of the layers between, the top of the last non-stiff layer.
void add_overburden(const BackcalcState& s, int drop_count, int n, LoadedStresses& loaded) {
  loaded.vertical = s.vertical_stress;
  loaded.radial = s.radial_stress;
  loaded.bulk = s.bulk_stress;
  loaded.deviator = s.deviator_stress;
  // With a single non-stiff layer the last-point rule has no layer above it; nothing
  // after the statistics reads point 1's stresses, so the overburden is left out.
  if (n < 2) return;
  const double c = double{s.unit_factor[0]} / s.unit_factor[3];
  const auto weight = [&](int layer) {  // H x w of a layer, in the run's stress unit
    return double{s.layer_thickness[layer - 1]} * overburden_unit_weight[layer - 1];
  };
  std::array<float, max_layers> ob{};
  for (int k = 1; k <= n; ++k) {
    double value;
    if (k == n) {
      value = ob[k - 2] + 0.5 * weight(k - 1) * c;
    } else if (k == 1) {
      value = weight(1) * c;
    } else if (k == 2) {
      value = ob[0] + 0.5 * weight(2) * c;
    } else {
      value = ob[k - 2] + 0.5 * (weight(k - 1) + weight(k)) * c;
    }
    ob[k - 1] = static_cast<float>(value);
  }
  for (int d = 0; d < drop_count; ++d) {
    for (int k = 0; k < n; ++k) {
      const double nu = s.layer_poisson[k];
      float& vertical = loaded.vertical[d][k];
      float& radial = loaded.radial[d][k];
      vertical = static_cast<float>(double{vertical} + ob[k]);
      radial = static_cast<float>(double{radial} + ob[k] * nu / (1.0 - nu));
      loaded.bulk[d][k] = static_cast<float>(double{vertical} + 2.0 * radial);
      loaded.deviator[d][k] = static_cast<float>(std::fabs(double{radial} - vertical));
    }
  }
}

struct LineFit {
  float xm, ym, sxy, sxx;
};

// Least-squares line of log modulus on log(stress / PA) over the drops.
LineFit fit_line(const std::array<float, max_drops>& x, const std::array<float, max_drops>& y,
                 int drop_count) {
  double x_sum = 0.0, y_sum = 0.0;
  for (int d = 0; d < drop_count; ++d) {
    x_sum += x[d];
    y_sum += y[d];
  }
  LineFit fit{};
  fit.xm = static_cast<float>(x_sum / drop_count);
  fit.ym = static_cast<float>(y_sum / drop_count);
  double sxy = 0.0, sxx = 0.0;
  for (int d = 0; d < drop_count; ++d) {
    sxy += (double{x[d]} - fit.xm) * (double{y[d]} - fit.ym);
    sxx += (double{x[d]} - fit.xm) * (double{x[d]} - fit.xm);
  }
  fit.sxy = static_cast<float>(sxy);
  fit.sxx = static_cast<float>(sxx);
  return fit;
}

// log10(stress / PA) and log10(modulus) of layer i over the drops; false when a
// stress is not positive and has no logarithm.
bool log_points(const BackcalcState& s, const DropPointTable& stress, int layer, int drop_count,
                std::array<float, max_drops>& x, std::array<float, max_drops>& y) {
  for (int d = 0; d < drop_count; ++d) {
    const float stress_value = stress[d][layer - 1];
    if (!(stress_value > 0.0f)) return false;
    x[d] = static_cast<float>(std::log10(double{stress_value} / s.atmospheric_pressure));
    y[d] = static_cast<float>(std::log10(double{s.moduli[d][layer - 1]}));
  }
  return true;
}

std::int32_t material_class_of(const BackcalcState& s, const LoadedStresses& loaded, int layer,
                               int drop_count) {
  std::array<float, max_drops> x{}, y{};
  if (!log_points(s, loaded.bulk, layer, drop_count, x, y)) return class_fine;
  const LineFit fit = fit_line(x, y, drop_count);
  return fit.sxx > 0.0f && double{fit.sxy} / fit.sxx > 0.0 ? class_coarse : class_fine;
}

// E = K1 (s / PA)^K2 with s the bulk stress of a coarse, the deviator stress of a
// fine layer; false when the layer's data give no such model.
bool fit_stress_sensitivity(const BackcalcState& s, int layer, std::int32_t material_class,
                            int drop_count, StationStatistics& result) {
  const LoadedStresses& loaded = result.stresses;
  const DropPointTable& stress = material_class == class_coarse ? loaded.bulk : loaded.deviator;
  std::array<float, max_drops> x{}, y{};
  if (!log_points(s, stress, layer, drop_count, x, y)) return false;
  const LineFit fit = fit_line(x, y, drop_count);
  if (!(fit.sxx > 0.0f)) return false;
  // K1 and K2 are stored in 4 bytes: a regression whose coefficients do not fit them
  // (nearly equal stresses over the drops give a slope without bound) has no model.
  const double slope = double{fit.sxy} / fit.sxx;
  if (!(std::fabs(slope) <= std::numeric_limits<float>::max())) return false;
  const float k2 = static_cast<float>(slope);
  // A coarse layer stiffens and a fine one softens with stress.
  if (material_class == class_coarse ? k2 < 0.0f : k2 > 0.0f) return false;
  const double intercept = fit.ym - double{k2} * fit.xm;
  if (!(intercept <= largest_k1_exponent && intercept >= -largest_k1_exponent)) return false;
  const float a = static_cast<float>(intercept);
  double ssr = 0.0, sst = 0.0;
  for (int d = 0; d < drop_count; ++d) {
    const double explained = double{k2} * x[d] + a - fit.ym;
    ssr += explained * explained;
    sst += (double{y[d]} - fit.ym) * (double{y[d]} - fit.ym);
  }
  const float ssr_value = static_cast<float>(ssr);
  const float sst_value = static_cast<float>(sst);
  if (!(sst_value > 0.0f)) return false;
  const double k1 = std::pow(10.0, double{a});
  if (!(k1 <= std::numeric_limits<float>::max())) return false;
  result.K1[layer - 2] = static_cast<float>(k1);
  result.K2[layer - 2] = k2;
  result.r_squared[layer - 2] =
      static_cast<float>(100.0 * std::sqrt(double{ssr_value} / sst_value));
  return true;
}

void classify_layers(const BackcalcState& s, int drop_count, int n, StationStatistics& result) {
  for (int layer = 2; layer <= s.layer_count; ++layer) {
    const int slot = layer - 2;
    result.material_class[slot] = class_none;
    if (s.fixed_flag[layer - 1] == 1) continue;
    // A layer below the last non-stiff one has no default critical point of its own.
    std::int32_t material_class = class_none;
    if (layer <= n) material_class = material_class_of(s, result.stresses, layer, drop_count);
    if (material_class != class_none &&
        fit_stress_sensitivity(s, layer, material_class, drop_count, result)) {
      result.material_class[slot] = material_class;
    } else {
      result.K1[slot] = 0.0f;
      result.K2[slot] = 0.0f;
      result.r_squared[slot] = 0.0f;
    }
  }
}

void average_drops(const BackcalcState& s, int drop_count, StationStatistics& result) {
  for (int i = 0; i < s.layer_count; ++i) {
    double sum = 0.0;
    for (int d = 0; d < drop_count; ++d) sum += s.moduli[d][i];
    result.mean_moduli[i] = static_cast<float>(sum / drop_count);
    result.normalized_moduli[i] = 0.0f;
  }
  double sum = 0.0;
  for (int d = 0; d < drop_count; ++d) sum += s.adjusted_modulus[d];
  result.mean_adjusted = static_cast<float>(sum / drop_count);
  result.normalized_adjusted = 0.0f;
}

// Moduli at the standard load: a drop at exactly that load, else the straight line
// between the nearest drops below and above it.
void normalize_to_standard_load(const BackcalcState& s, int drop_count, StationStatistics& result) {
  const float standard_load = s.unit_factor[0] < 1.0f ? 40000.0f : 9000.0f;
  float below = -1.0e8f;
  float above = 1.0e8f;
  int lo = 0, hi = 0;
  for (int d = 0; d < drop_count; ++d) {
    if (s.drop_load[d] == standard_load) {
      for (int i = 0; i < s.layer_count; ++i) result.normalized_moduli[i] = s.moduli[d][i];
      result.normalized_adjusted = s.adjusted_modulus[d];
      return;
    }
    const float diff = static_cast<float>(double{s.drop_load[d]} - standard_load);
    if (diff < 0.0f && diff > below) {
      lo = d;
      below = diff;
    }
    if (diff > 0.0f && diff < above) {
      hi = d;
      above = diff;
    }
  }
  if (!(below > -100000.0f && above < 100000.0f)) return;
  const double load_step = double{standard_load} - s.drop_load[lo];
  const double load_span = double{s.drop_load[hi]} - s.drop_load[lo];
  const auto between = [&](float low_value, float high_value) {
    return static_cast<float>(low_value + (double{high_value} - low_value) * load_step / load_span);
  };
  for (int i = 0; i < s.layer_count; ++i)
    result.normalized_moduli[i] = between(s.moduli[lo][i], s.moduli[hi][i]);
  result.normalized_adjusted = between(s.adjusted_modulus[lo], s.adjusted_modulus[hi]);
}

}  // namespace

void station_statistics(const BackcalcState& state, const std::int32_t& drop_count,
                        StationStatistics& statistics) {
  const int n = state.layer_count - state.stiff_layer;
  add_overburden(state, drop_count, n, statistics.stresses);
  classify_layers(state, drop_count, n, statistics);
  average_drops(state, drop_count, statistics);
  normalize_to_standard_load(state, drop_count, statistics);
}

}  // namespace backcalc
