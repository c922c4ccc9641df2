/*
 * Runs one pavement through the engine or the reference and turns either's output into the shared
 * Values, so the studies compare the two point by point. run_engine packs the pavement into the
 * engine's fixed-capacity load and point sets and reads back one table row per point.
 * run_engine_as_korvadin splits the points into three groups, each a separate run_engine call.
 * run_reference solves each load on its own about its axis and sums the fields. random_set and
 * for_each_in_parallel supply the studies' seeded systems and spread their work over threads.
 */
#include "tools/accuracy/study.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>

#include "layered_elastic/analyze_layered_system.h"
#include "layered_elastic/layered_elastic.h"

namespace accuracy {
namespace {

namespace le = layered_elastic;
// The studies' capacities: Bralvine's, the larger of the two programs'.
constexpr int points_capacity = 50;
constexpr int loads_capacity = 20;

// The engine always takes five layers: fewer are completed as both programs do.
le::LayerSystem engine_layers(const std::vector<reference::Layer>& layers) {
  // Needs at least one layer. Missing layers repeat the last one: with two layers, moduli and
  // ratios are layers 0,1,1,1,1 and all four thicknesses are layer 0's; a lone half-space gets 10
  // in everywhere.
  le::LayerSystem system;
  const int n = static_cast<int>(layers.size());
  for (int k = 0; k < 5; ++k) {
    const reference::Layer& l = layers[static_cast<std::size_t>(std::min(k, n - 1))];
    system.modulus[static_cast<std::size_t>(k)] = l.modulus;
    system.poisson_ratio[static_cast<std::size_t>(k)] = l.poisson;
  }
  for (int k = 0; k < 4; ++k) {
    system.thickness[static_cast<std::size_t>(k)] =
        n == 1 ? 10.0 : layers[static_cast<std::size_t>(std::min(k, n - 2))].thickness;
  }
  return system;
}

// Portable draws: the 64-bit Mersenne twister is the same everywhere, the standard
// distributions are not.
double uniform(std::mt19937_64& draw, double low, double high) {
  // The top 53 bits times 2^-53 give a unit value in [0, 1), so `high` itself is never drawn.
  const double unit = static_cast<double>(draw() >> 11) * 0x1.0p-53;
  return low + (high - low) * unit;
}

}  // namespace

std::vector<Values> run_engine(const Pavement& p) {
  // The loops below index fixed-size sets, so larger pavements are refused before anything is
  // written.
  if (p.points.size() > points_capacity || p.loads.size() > loads_capacity)
    throw std::length_error("more points or loads than the study's capacities");
  le::LayerSystem system = engine_layers(p.layers);
  le::LoadSet<loads_capacity> loads;
  for (std::size_t j = 0; j < p.loads.size(); ++j) {
    loads.pressure[j] = p.loads[j].pressure();
    loads.radius[j] = p.loads[j].radius;
    loads.x[j] = p.loads[j].x;
  }
  le::PointSet<points_capacity> points;
  for (std::size_t i = 0; i < p.points.size(); ++i) {
    points.layer[i] = p.points[i].layer;
    points.x[i] = p.points[i].x;
    points.depth[i] = p.points[i].depth;
  }
  le::ResponseTable<points_capacity> table;
  const auto load_count = static_cast<std::int32_t>(p.loads.size());
  const auto point_count = static_cast<std::int32_t>(p.points.size());
  // Every point goes in this single call, so the engine's step is set by the farthest of them.
  le::analyze_layered_system(system, load_count, loads, point_count, points, table, 1);
  std::vector<Values> out(p.points.size());
  for (std::size_t i = 0; i < p.points.size(); ++i) {
    // The table's rows count from 1.
    const int row = static_cast<int>(i) + 1;
    // Each component is negated to match the signs Values declares.
    out[i].deflection = -table.at(le::u_z, row);
    out[i].sigma_z = -table.at(le::sigma_z, row);
    out[i].sigma_x = -table.at(le::sigma_x, row);
    out[i].sigma_y = -table.at(le::sigma_y, row);
    out[i].eps_x = -table.at(le::eps_x, row);
    out[i].eps_y = -table.at(le::eps_y, row);
    out[i].eps_z = -table.at(le::eps_z, row);
  }
  return out;
}

std::vector<Values> run_engine_as_korvadin(const Pavement& p) {
  std::vector<Values> out(p.points.size());
  const auto group = [&p](std::size_t i) {
    const Where& w = p.points[i];
    // 0 for surface sensors, 1 for points below the first load's centre, 2 for all other points
    // below the surface.
    return w.depth == 0.0 ? 0 : w.x == p.loads[0].x ? 1 : 2;
  };
  for (int g = 0; g < 3; ++g) {
    Pavement call{p.name, p.layers, p.loads, {}};
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < p.points.size(); ++i) {
      if (group(i) != g) continue;
      call.points.push_back(p.points[i]);
      chosen.push_back(i);
    }
    // An empty group makes no call.
    if (chosen.empty()) continue;
    const std::vector<Values> values = run_engine(call);
    for (std::size_t j = 0; j < chosen.size(); ++j) out[chosen[j]] = values[j];
  }
  return out;
}

std::vector<Values> run_reference(const Pavement& p, const reference::Accuracy& accuracy) {
  std::vector<Values> out(p.points.size());
  for (const Load& load : p.loads) {
    std::vector<reference::Point> points;
    // The reference is axisymmetric, so each point is given as its radial distance from this load;
    // by the x-axis layout, radial maps to x and tangential to y.
    for (const Where& w : p.points) points.push_back({w.layer, std::fabs(w.x - load.x), w.depth});
    const auto r = reference::solve(p.layers, load.pressure(), load.radius, points, accuracy);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].deflection += r[i].u_z;
      out[i].sigma_z += r[i].sigma_z;
      out[i].sigma_x += r[i].sigma_r;
      out[i].sigma_y += r[i].sigma_t;
      out[i].eps_x += r[i].eps_r;
      out[i].eps_y += r[i].eps_t;
      out[i].eps_z += r[i].eps_z;
    }
  }
  return out;
}

double relative(double value, double exact) {
  // An exact zero counts as no error only when the value is also zero, and as a full error
  // otherwise. Example: 1.02 against 1.0 gives 0.02; -2.2 against -2.0 gives -0.1.
  return exact == 0.0 ? (value == 0.0 ? 0.0 : 1.0) : (value - exact) / std::fabs(exact);
}

std::vector<System> random_set(int count) {
  std::mt19937_64 draw(random_seed);
  std::vector<System> systems;
  for (int k = 0; k < count; ++k) {
    const int n = 2 + static_cast<int>(draw() % 4);
    System s{"random " + std::to_string(k + 1) + " (" + std::to_string(n) + " layers)", {}};
    double stiffest_below = 0.0;
    for (int i = 0; i < n; ++i) {
      // This spans 3000 psi at a draw of 0 up to 4,000,000 psi at 1, spread evenly on a log scale.
      const double modulus = 3000.0 * std::pow(4000.0 / 3.0, uniform(draw, 0.0, 1.0));
      const double poisson = uniform(draw, 0.15, 0.5);
      // Thickness runs from 1 to 24 in, again log-uniform; the last layer is the half-space and
      // gets 0.
      const double thickness = i + 1 < n ? std::exp(uniform(draw, 0.0, std::log(24.0))) : 0.0;
      s.layers.push_back({modulus, poisson, thickness});
      if (i > 0) stiffest_below = std::max(stiffest_below, modulus);
    }
    const double ratio = stiffest_below / s.layers[0].modulus;
    // The group is chosen by the stiffest layer below the surface: a 100 ksi surface over a 500
    // ksi layer gives a ratio of 5, which is group 1.
    s.group = random_groups[ratio <= 1.0 ? 0 : ratio <= 10.0 ? 1 : 2];
    systems.push_back(s);
  }
  return systems;
}

void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    // Each worker claims the next free index until the counter passes `count`, so every index runs
    // exactly once; `work` must tolerate concurrent calls on distinct indices.
    for (std::size_t k = next++; k < count; k = next++) work(k);
  };
  // hardware_concurrency may report 0, and the clamp turns that into a single worker.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 3u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
}

}  // namespace accuracy
