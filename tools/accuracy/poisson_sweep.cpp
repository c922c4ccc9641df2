#include "tools/accuracy/poisson_sweep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace accuracy {
namespace {

// The range of pavement materials, as the random set draws its ratios.
constexpr double ratios[] = {0.15, 0.20, 0.25, 0.30, 0.35, 0.40, 0.45, 0.50};
constexpr std::size_t ratio_count = std::size(ratios);

constexpr const char* page_group = "falling-weight pavements of the summary table";
constexpr const char* further_group = "further falling-weight pavements";

// Pavements beyond the summary table and the random set that fare worse than any of
// theirs of the same kind: an ordinary four-layer pavement, no layer stiffer than the
// surface, whose basin a low subgrade ratio shifts more than that of any such random
// system.
std::vector<System> further_systems() {
  return {
      {"four layers: 3.3/17.4/19.5 in at 155/98/39 ksi on 5.7 ksi",
       {{155000.0, 0.35, 3.3}, {98000.0, 0.40, 17.4}, {39000.0, 0.40, 19.5}, {5700.0, 0.45, 0.0}},
       further_group}};
}

// The layers and the sensors of one falling-weight test, the first sensor at the centre
// of the plate.
struct Basin {
  std::string name;
  std::string group;
  std::vector<reference::Layer> layers;
  Load load;
  std::vector<double> offsets;
};

struct Sensor {
  double offset;
  double engine, exact, refined;
  double central;  // the reference's deflection under the plate
  // Korvadin's fit weighs a sensor's error by the deflection under the plate (weighting
  // option 1) or by the sensor's own (option 0); it leaves out a sensor below 0.01 mils.
  bool fitted() const { return std::fabs(exact) >= smallest_fitted_deflection; }
  double of_centre() const { return std::fabs(engine - exact) / central; }
  double own() const { return fitted() ? std::fabs(relative(engine, exact)) : 0.0; }
  double convergence() const { return std::fabs(relative(refined, exact)); }
};

using Sweep = std::array<std::vector<Sensor>, ratio_count>;  // per ratio, per sensor

Sweep sweep(const Basin& b) {
  Sweep out;
  for (std::size_t k = 0; k < ratio_count; ++k) {
    Pavement p{b.name.c_str(), b.layers, {b.load}, {}};
    p.layers.back().poisson = ratios[k];
    for (double r : b.offsets) p.points.push_back({"", 1, b.load.x + r, 0.0});
    // Only sensors: one call, as Korvadin's fit computes a basin.
    const std::vector<Values> engine = run_engine(p);
    const std::vector<Values> exact = run_reference(p, {});
    const std::vector<Values> refined = run_reference(p, finer);
    for (std::size_t i = 0; i < b.offsets.size(); ++i)
      out[k].push_back({b.offsets[i], engine[i].deflection, exact[i].deflection,
                        refined[i].deflection, exact[0].deflection});
  }
  return out;
}

std::vector<Basin> basins(const std::vector<Pavement>& pavements, int random_systems) {
  std::vector<Basin> out;
  for (const Pavement& p : pavements) {
    if (p.loads.size() != 1) continue;
    Basin b{p.name, page_group, p.layers, p.loads[0], {}};
    for (const Where& w : p.points)
      if (w.depth == 0.0) b.offsets.push_back(std::fabs(w.x - b.load.x));
    if (!b.offsets.empty() && b.offsets[0] == 0.0) out.push_back(b);
  }
  std::vector<System> systems = further_systems();
  const std::vector<System> random = random_set(random_systems);
  systems.insert(systems.end(), random.begin(), random.end());
  for (const System& s : systems)
    out.push_back({s.name, s.group, s.layers, fwd_plate,
                   std::vector<double>(std::begin(usual_sensors), std::end(usual_sensors))});
  return out;
}

struct Worst {
  const Basin* basin = nullptr;
  const Sensor* sensor = nullptr;
};

// Per ratio one line of the group's largest errors; false when the reference is not
// converged to a tenth of the engine's largest relative error at some ratio.
bool summarize(const std::vector<Basin>& all, const std::vector<Sweep>& swept,
               const std::string& group) {
  // No group: every random system.
  const auto member = [&group](const Basin& b) {
    return group.empty() ? b.group != page_group && b.group != further_group : b.group == group;
  };
  const auto count = std::count_if(all.begin(), all.end(), member);
  std::printf("\n%td %s\n", count, group.empty() ? "random systems, all of them" : group.c_str());
  std::printf("  %5s %7s %7s %9s %9s %9s   %s\n", "ratio", "sensors", "small", "of centre",
              "relative", "ref.conv", "largest of centre at; largest relative at");
  bool trusted = true;
  for (std::size_t k = 0; k < ratio_count; ++k) {
    Worst centre, own;
    double convergence = 0.0;
    int sensors = 0, small = 0;
    for (std::size_t j = 0; j < all.size(); ++j) {
      const Basin& b = all[j];
      if (!member(b)) continue;
      for (const Sensor& s : swept[j][k]) {
        ++sensors;
        small += s.fitted() ? 0 : 1;
        if (s.fitted()) convergence = std::max(convergence, s.convergence());
        if (centre.sensor == nullptr || s.of_centre() > centre.sensor->of_centre())
          centre = {&b, &s};
        if (own.sensor == nullptr || s.own() > own.sensor->own()) own = {&b, &s};
      }
    }
    if (sensors == 0) continue;
    const bool converged = convergence <= 0.1 * own.sensor->own();
    trusted = trusted && converged;
    std::printf("  %5.2f %7d %7d %9.4f %9.4f %9.1e%s  %s at %g; %s at %g: %.6g, reference %.6g\n",
                ratios[k], sensors, small, 100.0 * centre.sensor->of_centre(),
                100.0 * own.sensor->own(), 100.0 * convergence, converged ? " " : "!",
                centre.basin->name.c_str(), centre.sensor->offset, own.basin->name.c_str(),
                own.sensor->offset, own.sensor->engine, own.sensor->exact);
  }
  return trusted;
}

// One row per basin: its largest error at each ratio, by the measure given.
void per_basin(const std::vector<Basin>& all, const std::vector<Sweep>& swept, const char* title,
               double (Sensor::*measure)() const) {
  std::printf("\n%s, by the last layer's Poisson's ratio\n  %-72s", title, "");
  for (double nu : ratios) std::printf(" %7.2f", nu);
  std::printf("  as given\n");
  for (std::size_t j = 0; j < all.size(); ++j) {
    std::printf("  %-72s", all[j].name.c_str());
    for (const std::vector<Sensor>& sensors : swept[j]) {
      double worst = 0.0;
      for (const Sensor& s : sensors) worst = std::max(worst, (s.*measure)());
      std::printf(" %7.4f", 100.0 * worst);
    }
    std::printf("  %.2f\n", all[j].layers.back().poisson);
  }
}

}  // namespace

int poisson_sweep(const std::vector<Pavement>& pavements, bool detail, int random_systems) {
  std::printf(
      "Sensors' deflections with the Poisson's ratio of the last layer set to %.2f to %.2f, "
      "the other layers as they are, all sensors in one call of the engine as Korvadin's fit "
      "makes it. Largest errors in percent: of centre, in percent of the deflection under the "
      "plate (how Korvadin's weighting option 1 weighs a sensor); relative, in percent of the "
      "sensor's own deflection (weighting option 0), of the sensors of 0.01 mils or more, which "
      "the fit takes (small: the sensors below); ref.conv: the reference against itself "
      "refined at those sensors, relative ('!' where it is not below a tenth of the largest "
      "relative error).\n",
      ratios[0], ratios[ratio_count - 1]);
  const std::vector<Basin> all = basins(pavements, random_systems);
  std::vector<Sweep> swept(all.size());
  for_each_in_parallel(all.size(), [&](std::size_t j) { swept[j] = sweep(all[j]); });

  bool trusted = summarize(all, swept, page_group);
  trusted = summarize(all, swept, further_group) && trusted;
  std::printf("\nThe random set (seed %llu):\n", static_cast<unsigned long long>(random_seed));
  trusted = summarize(all, swept, "") && trusted;
  for (const char* group : random_groups) trusted = summarize(all, swept, group) && trusted;

  per_basin(all, swept, "Largest error in percent of the deflection under the plate",
            &Sensor::of_centre);
  per_basin(all, swept,
            "Largest error in percent of the sensor's own deflection (0.01 mils or more)",
            &Sensor::own);
  if (detail) {
    for (std::size_t j = 0; j < all.size(); ++j) {
      for (std::size_t k = 0; k < ratio_count; ++k) {
        for (const Sensor& s : swept[j][k])
          std::printf(
              "  %-72s ratio %.2f sensor at %6.2f in %14.7g  ref %14.7g  of centre %+9.4f %%  "
              "relative %+9.4f %%  ref.conv %8.1e %%\n",
              all[j].name.c_str(), ratios[k], s.offset, s.engine, s.exact,
              100.0 * (s.engine - s.exact) / s.central, 100.0 * relative(s.engine, s.exact),
              100.0 * s.convergence());
      }
    }
  }
  if (!trusted) std::printf("\nThe reference is not converged well below the engine's errors.\n");
  return trusted ? 0 : 1;
}

}  // namespace accuracy
