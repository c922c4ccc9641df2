// Cost of Bralvine's design of one station: every trial of the thickness search,
// four seasons each, with and without stress-dependent layers. The station goes
// through the driver's own set-up and search; only the window lines are left out.
#include <benchmark/benchmark.h>

#include "overlay/design_inputs.h"
#include "overlay/example_general_data.h"
#include "overlay/season_model.h"
#include "overlay/station_record.h"
#include "runtime/process.h"

namespace {

using namespace overlay;

// The example's general data, standard values and traffic.
DesignInputs example_inputs(OverlayState& state) {
  DesignInputs in;
  in.standard = {70.0f, 4.47e17f, -3.291f, -0.854f, 9.94e17f, -4.477f};
  in.general = example_general_data();
  const GeneralData& g = in.general;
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

// The example's second station (English): old asphalt on a granular base and a silty
// subgrade over bedrock; the base and subgrade stress-dependent, or seasonal only.
StationRecord example_station(bool stress_dependent) {
  StationRecord r;
  r.units = 1;
  r.name = "STA 25+00 ";
  r.overlay_modulus = 500.0f;
  r.overlay_poisson = 0.35f;
  r.min_thickness = 2.0f;
  r.thickness_increment = 0.5f;
  r.overlay_unit_weight = 145.0f;
  r.existing_layer_count = 4;
  r.material_code = {0.0f, stress_dependent ? 1.0f : 3.0f, stress_dependent ? 2.0f : 4.0f, 6.0f};
  r.poisson = {0.35f, 0.40f, 0.45f, 0.30f};
  r.thickness = {3.0f, 10.0f, 120.0f, 0.0f};
  r.modulus = {350.0f, 25.0f, 8.0f, 1000.0f};
  r.k1 = {0.0f, 30.0f, 6.0f, 0.0f};
  r.k2 = {0.0f, 0.5f, -0.2f, 0.0f};
  r.unit_weight = {145.0f, 135.0f, 120.0f, 150.0f};
  r.iteration_limit = 50;
  r.tolerance = 1.0f;
  return r;
}

void BM_DesignStation(benchmark::State& bench) {
  const bool stress_dependent = bench.range(0) != 0;
  OverlayState state;
  const DesignInputs inputs = example_inputs(state);
  const StationInfo info = set_up_station(example_station(stress_dependent));
  int trials = 0;
  for (auto _ : bench) {
    convert_station_units(info, state);
    const TrialDamage damage =
        search_station(
            state, inputs, info, [&](float, const TrialDamage&) { ++trials; },
            [](const SeasonFailure& failure) { runtime::stop_failure(failure.message); })
            .damage;
    benchmark::DoNotOptimize(damage);
  }
  bench.counters["trials"] = benchmark::Counter(trials, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DesignStation)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
