// Cost of fitting one drop: the example's four-layer metric station KM4+000, drop 1
// (layer 3 fixed, three free layers, eight sensors).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "backcalc/backcalc_state.h"
#include "backcalc/fit_drop.h"
#include "runtime/units.h"

namespace {

using namespace backcalc;

// fit_drop writes its log to this unit, which is pointed at /dev/null so nothing is kept.
constexpr int log_unit = 9;
// Drop numbers start at 1; the per-drop arrays are indexed with drop - 1.
constexpr std::int32_t drop = 1;
// One starting modulus per layer, restored before every fit.
constexpr std::array<float, 4> seeds{3000.0f, 250.0f, 140.0f, 80.0f};  // MPa

BackcalcState example_station() {
  BackcalcState s{};
  s.unit_factor = {0.3937f, 0.2248f, 0.03937f, 0.145f};
  s.layer_count = 4;
  s.sensor_count = 8;
  s.plate_radius = 15.0f;
  s.sensor_offset = {0.0f, 20.0f, 30.0f, 45.0f, 60.0f, 90.0f, 120.0f, 150.0f};
  s.layer_poisson = {0.35f, 0.35f, 0.40f, 0.45f};
  s.fixed_flag = {0, 0, 1, 0};
  // The fixed layer's bounds are zero and unused, because the loop below skips fixed layers.
  const std::array<float, 4> low{500.0f, 50.0f, 0.0f, 20.0f}, high{20000.0f, 2000.0f, 0.0f, 500.0f};
  for (int i = 0; i < 4; ++i) {
    if (s.fixed_flag[i] != 0) continue;
    // Bounds are kept as base-10 logarithms: 500 becomes about 2.699 and 20000 about 4.301.
    s.log_min[i] = static_cast<float>(std::log10(double{low[i]}));
    s.log_max[i] = static_cast<float>(std::log10(double{high[i]}));
  }
  s.sensor_weight.fill(1.0f);
  s.layer_thickness = {12.5f, 25.0f, 30.0f, 0.0f};
  s.drop_load[0] = 30100.0f;
  s.measured_deflection[0] = {324.0f, 265.0f, 229.0f, 187.0f, 156.0f, 115.0f, 89.0f, 71.0f};
  return s;
}

void fit_example_drop(benchmark::State& state, float rms_tolerance, float modulus_tolerance) {
  // The unit is opened only if it is not already connected, since both benchmarks use it and each
  // may run several times.
  if (!runtime::is_connected(log_unit))
    runtime::open_file_unit(log_unit, "/dev/null", runtime::FileStatus::unknown);
  BackcalcState station = example_station();
  std::int32_t stop_code = 0, iterations = 0, analyses = 0;
  for (auto _ : state) {
    // The moduli are reset on every pass because the fit's result is read back from
    // station.moduli; without the reset, later passes would start from the previous answer and
    // time a different fit.
    station.moduli[drop - 1] = {seeds[0], seeds[1], seeds[2], seeds[3], 0.0f};
    analyses = fit_drop(station, "KM4+000   ", drop, 100, rms_tolerance, modulus_tolerance,
                        log_unit, stop_code, iterations);
    benchmark::DoNotOptimize(station.moduli[drop - 1]);
  }
  // The counters report the values from the last pass only.
  state.counters["analyses_per_drop"] = analyses;
  state.counters["iterations"] = iterations;
  state.counters["stop_code"] = stop_code;
}

// The example's own tolerances: 1 % RMS error, 0.5 % modulus change.
void BM_FitDropExampleTolerances(benchmark::State& state) { fit_example_drop(state, 1.0f, 0.5f); }
BENCHMARK(BM_FitDropExampleTolerances)->Unit(benchmark::kMillisecond);

// No tolerances of Korvadin's own: the solver runs to its convergence tests.
void BM_FitDropToSolverConvergence(benchmark::State& state) { fit_example_drop(state, 0.0f, 0.0f); }
BENCHMARK(BM_FitDropToSolverConvergence)->Unit(benchmark::kMillisecond);

}  // namespace
