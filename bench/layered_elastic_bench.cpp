// Cost of one layered elastic analysis in the two programs' typical calls.
#include <benchmark/benchmark.h>

#include <cmath>

#include "backcalc/compute_responses.h"
#include "layered_elastic/analyze_layered_system.h"
#include "layered_elastic/layered_elastic.h"
#include "overlay/overlay_state.h"

namespace {

using namespace layered_elastic;

constexpr int korvadin_point_capacity = backcalc::point_capacity;
constexpr int korvadin_load_capacity = backcalc::load_capacity;
constexpr int bralvine_point_capacity = overlay::point_capacity;
constexpr int bralvine_load_capacity = overlay::load_capacity;

// A falling-weight drop as Korvadin fits it: four layers completed to five, one
// 9000 lbf load on a 5.91 in plate, seven surface sensors.
void BM_FallingWeightBasin(benchmark::State& state) {
  LayerSystem system;
  system.modulus = {400000, 40000, 15000, 10000, 10000};
  system.poisson_ratio = {0.35, 0.40, 0.40, 0.45, 0.45};
  system.thickness = {4, 8, 12, 12};
  const double pi = 3.1415927f;
  LoadSet<korvadin_load_capacity> loads;
  loads.radius[0] = 5.91;
  loads.pressure[0] = 9000 / (pi * 5.91 * 5.91);
  PointSet<korvadin_point_capacity> points;
  const double offsets[] = {0, 8, 12, 18, 24, 36, 60};
  for (int i = 0; i < 7; ++i) {
    points.layer[i] = 1;
    points.x[i] = offsets[i];
  }
  ResponseTable<korvadin_point_capacity> table;
  const std::int32_t load_count = 1;
  const std::int32_t point_count = 7;
  const std::int32_t mode = 1;
  for (auto _ : state) {
    analyze_layered_system(system, load_count, loads, point_count, points, table, mode);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_FallingWeightBasin)->Unit(benchmark::kMicrosecond);

// A dual wheel as Bralvine evaluates a season: critical points under and between the
// wheels at the surface, at the bottoms of the new and the old asphalt and on top of
// the subgrade.
void BM_DualWheelCriticalPoints(benchmark::State& state) {
  LayerSystem system;
  system.modulus = {500000, 350000, 30000, 15000, 8000};
  system.poisson_ratio = {0.35, 0.35, 0.40, 0.40, 0.45};
  system.thickness = {3, 5, 10, 12};
  const double pi = 3.1415927f;
  const double tire_load = 4500;
  const double tire_pressure = 100;
  const double spacing = 13.5;
  LoadSet<bralvine_load_capacity> loads;
  for (int j = 0; j < 2; ++j) {
    loads.pressure[j] = tire_pressure;
    loads.radius[j] = std::sqrt(tire_load / (pi * tire_pressure));
    loads.x[j] = j == 0 ? -spacing / 2 : spacing / 2;
  }
  PointSet<bralvine_point_capacity> points;
  const struct {
    std::int32_t layer;
    double depth;
  } levels[] = {{1, 0}, {1, 3}, {2, 8}, {4, 30}};
  int i = 0;
  for (const auto& level : levels) {
    for (double x : {0.0, spacing / 2}) {
      points.layer[i] = level.layer;
      points.x[i] = x;
      points.depth[i] = level.depth;
      ++i;
    }
  }
  ResponseTable<bralvine_point_capacity> table;
  const std::int32_t load_count = 2;
  const std::int32_t point_count = 8;
  const std::int32_t mode = 1;
  for (auto _ : state) {
    analyze_layered_system(system, load_count, loads, point_count, points, table, mode);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_DualWheelCriticalPoints)->Unit(benchmark::kMicrosecond);

}  // namespace
