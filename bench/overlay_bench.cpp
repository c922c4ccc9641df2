// Cost of Bralvine's design of one station: every trial of the thickness search,
// four seasons each, with and without stress-dependent layers.
#include <benchmark/benchmark.h>

#include "overlay/design_inputs.h"
#include "overlay/example_general_data.h"
#include "overlay/season_model.h"
#include "overlay/thickness_search.h"

namespace {

using namespace overlay;

// The example's general data, standard values and traffic.
DesignInputs example_inputs(OverlayState& state) {
  DesignInputs in;
  in.standard = {70.0f, 4.47e17f, -3.291f, -0.854f, 9.94e17f, -4.477f};
  in.general = example_general_data();
  GeneralData& g = in.general;
  set_up_wheels(g, state);
  in.air_temperature = air_temperatures_f(g);
  in.traffic.traffic_type = 1;
  in.traffic.esal = 150000.0f;
  in.traffic.design_years = 20.0f;
  in.traffic.growth_percent = 3.0f;
  in.traffic.lane_factor = 0.9f;
  in.total_traffic = design_traffic(in.traffic);
  split_traffic(g, in.total_traffic, state.season_traffic);
  return in;
}

void set_station(OverlayState& s, bool stress_dependent) {
  s.layer_count = 5;
  s.material = {0, 0, stress_dependent ? 1 : 3, stress_dependent ? 2 : 4, 6};
  s.layer_modulus = {500000.0f, 350000.0f, 25000.0f, 8000.0f, 1.0e6f};
  s.layer_poisson = {0.35f, 0.35f, 0.40f, 0.45f, 0.30f};
  s.layer_thickness = {2.0f, 3.0f, 10.0f, 120.0f};
  s.unit_weight = {0.0839f, 0.0839f, 0.0781f, 0.0694f, 0.0868f};
  s.k1 = {0.0f, 0.0f, 30000.0f, 6000.0f, 0.0f};
  s.k2 = {0.0f, 0.0f, 0.5f, -0.2f, 0.0f};
  s.unit_factor = {1.0f, 1.0f, 1.0f, 0.0005787f};
}

void BM_DesignStation(benchmark::State& bench) {
  const bool stress_dependent = bench.range(0) != 0;
  OverlayState state;
  const DesignInputs inputs = example_inputs(state);
  StationInfo info;
  info.stress_dependent = stress_dependent;
  info.iteration_limit = 50;
  info.tolerance = 1.0f;
  const SearchLimits limits{2.0f, 0.5f, 1.0f};
  int trials = 0;
  for (auto _ : bench) {
    set_station(state, stress_dependent);
    const StationBaseline baseline = prepare_station(state);
    const TrialDamage damage = search_thickness(state, limits, [&](OverlayState& trial) {
                                 ++trials;
                                 return run_trial(trial, inputs, info, baseline);
                               }).damage;
    benchmark::DoNotOptimize(damage);
  }
  bench.counters["trials"] = benchmark::Counter(trials, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DesignStation)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
