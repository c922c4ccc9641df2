/*
 * Builds the inputs of the layered elastic analysis from a station's working state, runs it, and
 * turns its response table into a season's critical values and then into seasonal damage sums.
 * build_layer_system pads the station to five layers, build_loads copies the wheels, and
 * build_points places stress points (mode 1) or critical points (mode 2). evaluate_responses
 * relabels layer-5 points to layer 4 before the analysis and repairs their rows with
 * half_space_response afterwards. record_critical_values must follow a critical-point evaluation
 * for each season, because compute_damage later reads the strains and moduli stored for all
 * seasons. Damage terms whose powers would leave the double range are formed from logarithms
 * instead.
 */
#include "overlay/responses.h"

#include <algorithm>
#include <cmath>

#include "layered_elastic/analyze_layered_system.h"

namespace overlay {
namespace {

using layered_elastic::ResponseColumn;

// A damage sum beyond any design meaning still has to fit its 4-byte variable.
float stored_damage(double sum) { return static_cast<float>(std::min(sum, 1.0e30)); }

// Decimal exponents within which the damage formula runs as written: every power, the
// products of the divisor and the quotient stay finite and above the 8-byte range's
// floor.
constexpr double safe_exponent = 300.0;

// traffic / (coefficient x strain^p x stiffness^q) can be formed factor by factor
// (traffic, coefficient and strain above 0).
bool powers_fit(double traffic, double coefficient, float strain, double p, double stiffness,
                double q) {
  // Zero, negative or NaN traffic has no finite logarithm, so it skips the check and the caller
  // uses the direct formula.
  if (!(traffic > 0.0)) return true;
  // Each exponent is the log10 of a factor or partial product in the order the direct formula
  // builds it. For example, strain 1e-10 with p = -40 gives log_power = 400, outside the range.
  const double log_power = p * std::log10(static_cast<double>(strain));
  const double log_stiffness = q * std::log10(stiffness);
  const double log_divisor = std::log10(coefficient) + log_power;
  const double log_full_divisor = log_divisor + log_stiffness;
  const double log_damage = std::log10(traffic) - log_full_divisor;
  // Any exponent at or beyond ±300 fails; the negated comparison also rejects NaN exponents.
  for (const double exponent :
       {log_power, log_stiffness, log_divisor, log_full_divisor, log_damage})
    if (!(std::fabs(exponent) < safe_exponent)) return false;
  return true;
}

// The same damage when a power leaves the 8-byte range: 0 when it lies below any
// 4-byte value, and beyond the stored cap when above it.
double damage_by_logarithms(double traffic, double coefficient, float strain, double p,
                            double stiffness, double q) {
  // The whole quotient's exponent is formed as one sum, so no power is ever evaluated. Example:
  // traffic 1e5, coefficient 1, strain 1e-10, p = 40, q = 0 gives 5 + 400 = 405.
  const double log_damage = std::log10(traffic) - std::log10(coefficient) -
                            p * std::log10(static_cast<double>(strain)) - q * std::log10(stiffness);
  // Results below 1e-300 become 0, and results above 1e300 become 1e300, which stored_damage then
  // caps at 1e30. The example with 405 reaches the cap; with p = -40 it gives -395 and returns 0.
  if (log_damage < -safe_exponent) return 0.0;
  if (log_damage > safe_exponent) return 1.0e300;
  return std::pow(10.0, log_damage);
}

// Writes one evaluation point in the plane y = 0, tagged with the layer whose response is wanted
// at that depth.
void set_point(BralvinePoints& points, int i, std::int32_t layer, double x, double depth) {
  points.layer[at(i)] = layer;
  points.x[at(i)] = x;
  points.y[at(i)] = 0.0;
  points.depth[at(i)] = depth;
}

}  // namespace

// The analysis always takes five layers. Layers beyond layer_count repeat the last real layer's E
// and nu. Thicknesses use min(k, n - 1), so n = 3 gives h1, h2, h2, h2. The interface factors are
// all 1.0, so the repeated layers form one continuous bottom layer, and their padded thicknesses
// do not change the result.
layered_elastic::LayerSystem build_layer_system(const OverlayState& state) {
  layered_elastic::LayerSystem system;
  const int n = state.layer_count;
  for (int k = 1; k <= 5; ++k) {
    const int real = std::min(k, n);
    system.modulus[at(k)] = state.layer_modulus[at(real)];
    system.poisson_ratio[at(k)] = state.layer_poisson[at(real)];
  }
  for (int k = 1; k <= 4; ++k) {
    // With one layer, all five share a single modulus, so no real thickness exists and 10 only
    // fills the slots.
    if (n == 1)
      system.thickness[at(k)] = 10.0;
    else
      system.thickness[at(k)] = state.layer_thickness[at(std::min(k, n - 1))];
  }
  system.interface_factor = {1.0, 1.0, 1.0};
  return system;
}

// Copies only the first wheel_count wheels; any later entries of `loads` keep whatever they held
// before.
void build_loads(const OverlayState& state, BralvineLoads& loads) {
  for (int j = 1; j <= state.wheel_count; ++j) {
    loads.pressure[at(j)] = state.tire_pressure[at(j)];
    loads.radius[at(j)] = state.contact_radius[at(j)];
    loads.x[at(j)] = state.wheel_x[at(j)];
    loads.y[at(j)] = state.wheel_y[at(j)];
  }
}

// In stress mode, each layer above a stiff bottom gets one point on x = 0: the bottom of layer 1,
// mid-depths of the inner layers, and the top of the last layer. Critical mode returns pairs at
// the first wheel's x and at x = 0.
std::int32_t build_points(const OverlayState& state, std::int32_t mode, BralvinePoints& points) {
  const auto& h = state.layer_thickness;
  if (mode == stress_point_mode) {
    const int count = state.layer_count - state.stiff_bottom;
    double depth = 0.0;
    for (int i = 1; i <= count; ++i) {
      // Each step adds half of the layer just left and half of the next. For h = {2, 4, 6, 8} and
      // count 5, depths are 2, 4, 9, 16 and then 20 for the top of layer 5.
      if (i == 1)
        depth = h[at(1)];
      else if (i == 2 && state.layer_count == 2)
        depth = h[at(1)];  // layer 2 is the half-space: its top
      else if (i == 2)
        depth = depth + 0.5 * h[at(2)];
      else if (i == count)
        depth = depth + 0.5 * h[at(i - 1)];
      else
        depth = depth + 0.5 * (static_cast<double>(h[at(i - 1)]) + h[at(i)]);
      set_point(points, i, i, 0.0, depth);
    }
    // The stress-point count equals layer_count minus the stiff-bottom flag, for example 3 for
    // four layers on a stiff bottom.
    return count;
  }

  // The critical pairs sit at the surface, at the bottom of layer 1, and at the top of the
  // subgrade (the last layer above any stiff bottom). For two layers on a stiff bottom, the
  // subgrade is layer 1 and its points sit at depth 0.
  const double xw = state.wheel_x[0];
  const int subgrade = state.layer_count - state.stiff_bottom;
  double subgrade_depth = 0.0;
  for (int k = 1; k < subgrade; ++k) subgrade_depth += h[at(k)];
  const double overlay_bottom = h[at(1)];
  set_point(points, 1, 1, xw, 0.0);
  set_point(points, 2, 1, 0.0, 0.0);
  set_point(points, 3, 1, xw, overlay_bottom);
  set_point(points, 4, 1, 0.0, overlay_bottom);
  set_point(points, 5, subgrade, xw, subgrade_depth);
  set_point(points, 6, subgrade, 0.0, subgrade_depth);
  // Rows 7 and 8 exist only when layer 2 is old asphalt. record_critical_values reads them under
  // the same test.
  if (!is_old_asphalt(state.material[1])) return 6;
  const double old_bottom = static_cast<double>(h[at(1)]) + h[at(2)];
  set_point(points, 7, 2, xw, old_bottom);
  set_point(points, 8, 2, 0.0, old_bottom);
  return 8;
}

// The vertical stress and the horizontal strains continue across the bonded interface, so layer
// 5's sigma_x and sigma_y are solved from Hooke's law. Here a = sx - nu5·sy and b = sy - nu5·sx,
// and inverting this pair gives the (1 - nu5²) denominators.
void half_space_response(const layered_elastic::LayerSystem& system, BralvineResponseTable& table,
                         int i) {
  const double e4 = system.modulus[3], nu4 = system.poisson_ratio[3];
  const double e5 = system.modulus[4], nu5 = system.poisson_ratio[4];
  const double sz = table.at(ResponseColumn::sigma_z, i);
  const double a = e5 * table.at(ResponseColumn::eps_x, i) + nu5 * sz;
  const double b = e5 * table.at(ResponseColumn::eps_y, i) + nu5 * sz;
  const double sx = (a + nu5 * b) / (1.0 - nu5 * nu5);
  const double sy = (b + nu5 * a) / (1.0 - nu5 * nu5);
  table.at(ResponseColumn::sigma_x, i) = sx;
  table.at(ResponseColumn::sigma_y, i) = sy;
  // The in-plane shear strain is continuous, so the stress scales by G5/G4 = (E5/(1+nu5)) /
  // (E4/(1+nu4)); the factor 2 in each G cancels.
  table.at(ResponseColumn::tau_xy, i) *= (e5 / (1.0 + nu5)) / (e4 / (1.0 + nu4));
  table.at(ResponseColumn::eps_z, i) = (sz - nu5 * (sx + sy)) / e5;
  // As for any row of a layer outside 1 to 4: no principal values.
  for (int k = ResponseColumn::sigma_1; k <= ResponseColumn::eps_3; ++k) table.at(k, i) = 0.0;
}

// The analysis always runs on the five-layer system from build_layer_system, with all of the
// station's wheels, at the points of `mode`.
void evaluate_responses(OverlayState& state, const std::int32_t& mode) {
  const layered_elastic::LayerSystem system = build_layer_system(state);
  BralvineLoads loads;
  build_loads(state, loads);
  BralvinePoints points;
  const std::int32_t point_count = build_points(state, mode, points);
  // The analysis gives nothing for points in the half-space below four layers, which
  // would leave a five-layer subgrade without strain: such points lie on its top, so
  // they are evaluated on the bottom of layer 4 and carried across the bonded interface.
  std::array<bool, point_capacity> in_half_space{};
  // Only points tagged layer 5 are moved; this happens when the subgrade is the fifth of five
  // layers, and such points lie at depth h1+h2+h3+h4.
  for (std::int32_t i = 0; i < point_count; ++i) {
    if (points.layer[static_cast<std::size_t>(i)] != 5) continue;
    points.layer[static_cast<std::size_t>(i)] = 4;
    in_half_space[static_cast<std::size_t>(i)] = true;
  }
  const std::int32_t load_count = state.wheel_count;
  const std::int32_t all_points = 1;
  layered_elastic::analyze_layered_system(system, load_count, loads, point_count, points,
                                          state.responses, all_points);
  // Points are indexed from 0, while their response rows are numbered from 1.
  for (std::int32_t i = 0; i < point_count; ++i)
    if (in_half_space[static_cast<std::size_t>(i)])
      half_space_response(system, state.responses, i + 1);
}

// Tension and upward displacement are negative in the table, so values are negated. The
// multipliers give report units: u_z -0.0162 becomes 16.2, and a strain of -61e-6 becomes 61
// microstrain.
void record_critical_values(OverlayState& state, const std::int32_t& season) {
  const auto& r = state.responses;
  const std::size_t s = at(season);
  // The tensile strain of a pair is the largest tension among both horizontal strains at both
  // points. For example, {55, 40, 61, -10}e-6 gives 61e-6.
  auto tensile = [&](int i, int j) {
    return std::max({-r.at(ResponseColumn::eps_y, i), -r.at(ResponseColumn::eps_x, i),
                     -r.at(ResponseColumn::eps_x, j), -r.at(ResponseColumn::eps_y, j)});
  };
  state.surface_deflection[s] = static_cast<float>(
      1000.0 * std::max(-r.at(ResponseColumn::u_z, 1), -r.at(ResponseColumn::u_z, 2)));
  state.strain_new_ac[s] = static_cast<float>(1000000.0 * tensile(3, 4));
  state.strain_subgrade[s] = static_cast<float>(
      1000000.0 * std::max(r.at(ResponseColumn::eps_z, 5), r.at(ResponseColumn::eps_z, 6)));
  // Without old asphalt, the season's TSO is left untouched rather than zeroed.
  if (is_old_asphalt(state.material[1]))
    state.strain_old_ac[s] = static_cast<float>(1000000.0 * tensile(7, 8));
}

// The three sums are reset, then each season adds traffic /
// (shift·a·strain^b·(E/atmospheric_pressure)^c) for each asphalt layer and traffic / (e·strain^f)
// for rutting. Each running sum passes through stored_damage, so it caps at 1e30 after each
// addition.
void compute_damage(const OverlayState& state, const float& sfn, const float& sfo, const float& a,
                    const float& b, const float& c, const float& e, const float& f, float& dmax,
                    float& dn, float& d_old, float& dr) {
  dn = 0.0f;
  d_old = 0.0f;
  dr = 0.0f;
  const bool old_asphalt = is_old_asphalt(state.material[1]);
  // A season's fatigue damage in an asphalt layer of `modulus` (psi) at `strain`.
  const auto fatigue = [&](double traffic, float shift, float strain, float modulus) {
    const double stiffness = modulus / static_cast<double>(atmospheric_pressure);
    const double coefficient = static_cast<double>(shift) * a;
    if (!powers_fit(traffic, coefficient, strain, b, stiffness, c))
      return damage_by_logarithms(traffic, coefficient, strain, b, stiffness, c);
    return traffic / (coefficient * std::pow(static_cast<double>(strain), b) *
                      std::pow(stiffness, static_cast<double>(c)));
  };
  const auto rutting = [&](double traffic, float strain) {
    // Rutting reuses the fatigue checks with stiffness 1 and exponent 0, so the stiffness terms
    // vanish.
    if (!powers_fit(traffic, e, strain, f, 1.0, 0.0f))
      return damage_by_logarithms(traffic, e, strain, f, 1.0, 0.0f);
    return traffic /
           (static_cast<double>(e) * std::pow(static_cast<double>(strain), static_cast<double>(f)));
  };
  // A season adds nothing for a layer whose strain is zero or negative (compression). d_old stays
  // 0 unless layer 2 is old asphalt.
  for (std::size_t s = 0; s < season_count; ++s) {
    const double traffic = state.season_traffic[s];
    if (state.strain_new_ac[s] > 0.0f)
      dn = stored_damage(dn +
                         fatigue(traffic, sfn, state.strain_new_ac[s], state.season_modulus[0][s]));
    if (old_asphalt && state.strain_old_ac[s] > 0.0f)
      d_old = stored_damage(
          d_old + fatigue(traffic, sfo, state.strain_old_ac[s], state.season_modulus[1][s]));
    if (state.strain_subgrade[s] > 0.0f)
      dr = stored_damage(dr + rutting(traffic, state.strain_subgrade[s]));
  }
  // DMAX is the largest of the three sums after all four seasons.
  dmax = std::max({dn, d_old, dr});
}

}  // namespace overlay
