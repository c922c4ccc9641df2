/*
 * Builds the layered system, the single circular load and one of three point sets for drop k from
 * the backcalculation state. It runs analyze_layered_system on them and writes the results into
 * row k - 1 of the state. Inputs are multiplied by unit_factor on the way in (entry 0 for lengths,
 * 1 for the load, 3 for moduli), and results are divided by it on the way out (entry 2 for
 * deflections, 3 for stresses). A run whose factors are all 1 therefore keeps its numbers. The
 * analysis records are locals, so nothing carries over between calls.
 */
#include "backcalc/compute_responses.h"

#include <algorithm>
#include <cmath>

#include "backcalc/backcalc_state.h"
#include "layered_elastic/analyze_layered_system.h"

namespace backcalc {
namespace {

namespace le = layered_elastic;
// One PointSet serves every mode, so it must hold the largest sensor set and the largest user
// point set.
static_assert(point_capacity >= max_sensors && point_capacity >= max_eval_points);

using Loads = le::LoadSet<load_capacity>;
using Points = le::PointSet<point_capacity>;
constexpr std::int32_t load_count = 1;
constexpr std::int32_t all_points_mode = 1;

// The 4-byte pi of both programs.
constexpr double pi = 3.1415927f;

// Five-layer completion: missing layers repeat the last real layer's constants and
// the last real finite thickness; a half-space alone gets 10 in throughout.
void build_layers(const BackcalcState& s, int k, le::LayerSystem& layer_system) {
  const int nl = s.layer_count;
  const double length = s.unit_factor[0];
  const double modulus_factor = s.unit_factor[3];
  for (int i = 0; i < nl; ++i) layer_system.poisson_ratio[i] = s.layer_poisson[i];
  if (nl == 1) {
    layer_system.thickness.fill(10.0);
  } else {
    for (int i = 0; i < nl - 1; ++i) layer_system.thickness[i] = s.layer_thickness[i] * length;
    // Missing finite thicknesses repeat the last real one: for nl = 3 with 5 and 12, thickness
    // becomes {5, 12, 12, 12}.
    for (int i = nl - 1; i < max_thicknesses; ++i)
      layer_system.thickness[i] = layer_system.thickness[nl - 2];
  }
  // Moduli of row k are scaled by unit_factor[3] and by 1000; with factor 1, 500 becomes 500000.
  for (int i = 0; i < nl; ++i)
    layer_system.modulus[i] = s.moduli[k - 1][i] * modulus_factor * 1000.0;
  for (int i = nl; i < max_layers; ++i) {
    layer_system.modulus[i] = layer_system.modulus[nl - 1];
    layer_system.poisson_ratio[i] = layer_system.poisson_ratio[nl - 1];
  }
  layer_system.interface_factor = {1.0, 1.0, 1.0};
}

void build_load(const BackcalcState& s, int k, Loads& loads) {
  const double radius = s.plate_radius * double{s.unit_factor[0]};
  loads.radius[0] = radius;
  // The area uses the radius already converted by unit_factor[0], and unit_factor[1] converts the
  // load; 9000 over pi × 5.91² gives about 82.0.
  loads.pressure[0] = s.drop_load[k - 1] / (pi * (radius * radius)) * s.unit_factor[1];
  loads.x[0] = 0.0;
  loads.y[0] = 0.0;
}

void set_point(Points& points, int j, std::int32_t layer, double y, double depth) {
  points.layer[j - 1] = layer;
  points.y[j - 1] = y;
  points.depth[j - 1] = depth;
}

std::int32_t build_sensor_points(const BackcalcState& s, Points& points) {
  for (int j = 1; j <= s.sensor_count; ++j)
    set_point(points, j, 1, s.sensor_offset[j - 1] * double{s.unit_factor[0]}, 0.0);
  return s.sensor_count;
}

// One point per non-stiff layer on the load axis: the bottom of layer 1, the
// middles of the layers between, the top of the last; never fewer than three.
std::int32_t build_default_critical_points(const BackcalcState& s,
                                           const le::LayerSystem& layer_system, Points& points) {
  // n counts the layers above the stiff layer. Points 1 and 2 are always written, so the set keeps
  // three points even when n is 1 or 2.
  const int n = s.layer_count - s.stiff_layer;
  const auto T = [&](int i) { return layer_system.thickness[i - 1]; };
  const int count = std::max(n, 3);
  double depth = T(1);
  set_point(points, 1, 1, 0.0, depth);
  depth = T(1) + T(2) / 2.0;
  set_point(points, 2, 2, 0.0, depth);
  // For n = 3 this loop is empty, and the last step lands on T1 + T2, the top of layer 3.
  for (int j = 3; j <= n - 1; ++j) {
    depth = depth + T(j - 1) / 2.0 + T(j) / 2.0;
    set_point(points, j, j, 0.0, depth);
  }
  // With a single non-stiff layer there is no layer n-1; layer 1's thickness keeps
  // the third point below the second as for two layers.
  depth = depth + T(std::max(n - 1, 1)) / 2.0;
  // The last point takes index count but names layer n; for n = 2 that is point 3 in layer 2 at T1
  // + T2/2 + T1/2.
  set_point(points, count, n, 0.0, depth);
  return count;
}

std::int32_t build_user_evaluation_points(const BackcalcState& s,
                                          const le::LayerSystem& layer_system, Points& points) {
  for (int j = 1; j <= s.eval_count; ++j) {
    const int layer = s.eval_layer[j - 1];
    double depth = 0.0;
    for (int i = 1; i < layer; ++i) depth += layer_system.thickness[i - 1];
    // Layer 5 is semi-infinite: its middle and bottom stay at its top.
    if (layer <= max_thicknesses) {
      const double thickness = layer_system.thickness[layer - 1];
      // Position 1 adds half the layer and 2 the whole layer; any other code stays at the top.
      if (s.eval_position[j - 1] == 1) depth += thickness / 2.0;
      if (s.eval_position[j - 1] == 2) depth += thickness;
    }
    set_point(points, j, layer, s.eval_distance[j - 1] * double{s.unit_factor[0]}, depth);
  }
  return s.eval_count;
}

}  // namespace

void compute_responses(BackcalcState& s, const std::int32_t& k, const std::int32_t& mode) {
  // The records of the crossing, built afresh for every analysis.
  le::LayerSystem layer_system;
  Loads loads;
  Points points;
  le::ResponseTable<point_capacity> table;
  build_layers(s, k, layer_system);
  build_load(s, k, loads);

  std::int32_t point_count = 0;
  // Any mode other than 1 and 2 takes the user evaluation points.
  if (mode == sensor_points) {
    point_count = build_sensor_points(s, points);
  } else if (mode == default_critical_points) {
    point_count = build_default_critical_points(s, layer_system, points);
  } else {
    point_count = build_user_evaluation_points(s, layer_system, points);
  }

  le::analyze_layered_system(layer_system, load_count, loads, point_count, points, table,
                             all_points_mode);

  // Only entries 1..point_count of the row are written; later entries keep their old values.
  const int row = k - 1;
  if (mode == sensor_points) {
    const double deflection_factor = s.unit_factor[2];
    for (int j = 1; j <= point_count; ++j) {
      // Negated and multiplied by 1000, so calculated deflections come out positive, as the
      // half-space test expects.
      s.calculated_deflection[row][j - 1] =
          static_cast<float>(-1000.0 * table.at(le::u_z, j) / deflection_factor);
    }
    return;
  }
  // Stresses are divided by the factor that scaled the moduli, without the 1000; strains become
  // microstrain.
  const double stress_factor = s.unit_factor[3];
  for (int j = 1; j <= point_count; ++j) {
    const int c = j - 1;
    s.vertical_strain[row][c] = static_cast<float>(table.at(le::eps_z, j) * 1000000.0);
    s.radial_strain[row][c] = static_cast<float>(table.at(le::eps_x, j) * 1000000.0);
    const float vertical = static_cast<float>(table.at(le::sigma_z, j) / stress_factor);
    const float radial = static_cast<float>(table.at(le::sigma_x, j) / stress_factor);
    s.vertical_stress[row][c] = vertical;
    s.radial_stress[row][c] = radial;
    // Bulk and deviator stress use the float-rounded stresses, so they agree exactly with the
    // values stored beside them.
    s.bulk_stress[row][c] = static_cast<float>(double{vertical} + 2.0 * double{radial});
    s.deviator_stress[row][c] = static_cast<float>(std::fabs(double{radial} - double{vertical}));
  }
}

}  // namespace backcalc
