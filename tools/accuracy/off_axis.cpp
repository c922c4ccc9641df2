/*
 * Measures the engine's errors at points off the load axis, at the surface and on both sides of
 * each interface, against the layered reference and against a refined reference run. measure
 * builds every place-and-offset point of one system and runs the reference twice on all of them.
 * It then calls the engine once for the usual surface sensors together and once per offset, and
 * turns each value into a Sample. measure_all does this per system in parallel and concatenates
 * the results. summarize groups samples into fixed categories by kind and offset, interface_pairs
 * compares sigma_z on the two sides of each interface, and off_axis_study drives both for fixed
 * and random systems, returning 1 when some category's reference is not converged enough.
 */
#include "tools/accuracy/off_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/accuracy/study.h"

namespace accuracy {
namespace {

// Surface points: a usual falling-weight layout to 72 in, then farther out. The points
// on the interfaces stand at every one of these offsets too.
constexpr double offsets[] = {0, 8, 12, 18, 24, 36, 48, 60, 72, 96, 120, 180, 240};
// Upper offset of the usual-sensor categories; system_line also splits its deflection columns
// here.
constexpr double usual_reach = 72.0;

enum class Kind { deflection, strain, stress };

// A place of the study: the surface, or an interface as a point of the layer above
// (the bottom of layer k) or of the layer below (the top of layer k+1).
struct Place {
  // A label such as "bottom of layer 2" or "surface", used in reports and to pair interfaces.
  std::string label;
  // 1-based, as the reference's points take it.
  int layer = 1;
  double depth = 0.0;
};

// One value at one point: the engine's, the reference's and the refined reference's.
struct Sample {
  // Non-owning pointer into the vector given to measure_all. Samples of one system are told apart
  // by this address, so that vector must outlive them.
  const System* system;
  // Index into the result of places_of; 0 is the surface.
  std::size_t place;
  std::string point;
  const char* quantity;
  Kind kind;
  double r;
  // Only surface samples of the grouped sensor call set this; strains and stresses always have
  // false.
  bool basin_call;  // a deflection of the usual sensors computed in one call
  double engine, exact, refined;
  // Filled after all of a system's samples exist, across both engine calls.
  double peak = 0.0;  // the largest reference value of the quantity at the place
  // Each value against itself; one below 1 % of the peak (near a change of sign)
  // against that 1 %.
  double scale() const { return std::max(std::fabs(exact), 0.01 * peak); }
  double error() const { return std::fabs(engine - exact) / scale(); }
  double of_peak() const { return std::fabs(engine - exact) / peak; }
  // A deflection against itself, floor or not, as Korvadin's fit weighs a sensor's
  // error with weighting option 0; nothing where the fit leaves the sensor out.
  double own() const {
    // Only deflections of at least smallest_fitted_deflection count; the rest give 0 and so never
    // raise a largest value.
    return kind == Kind::deflection && std::fabs(exact) >= smallest_fitted_deflection
               ? std::fabs(relative(engine, exact))
               : 0.0;
  }
  // The refined reference against the default one, in the same scale as error(), so the two can be
  // compared directly.
  double convergence() const { return std::fabs(refined - exact) / scale(); }
};

// A bonded interface is one plane: its sigma_z is the same as a point of either layer.
struct InterfacePair {
  const System* system;
  std::string point;
  double upper, lower;              // the engine's
  double exact_upper, exact_lower;  // the reference's, a check of itself
  // The upper sample's scale, used for both the engine's gap and the reference's gap.
  double scale;
};

struct Measured {
  std::vector<Sample> samples;
  std::vector<InterfacePair> pairs;
};

// Three layers of 12 and 6 in give: surface (1, 0); bottom of layer 1 (1, 12); top of layer 2 (2,
// 12); bottom of layer 2 (2, 18); top of layer 3 (3, 18). With five layers, the bottom of layer 4
// has no matching top.
std::vector<Place> places_of(const System& s) {
  std::vector<Place> places = {{"surface", 1, 0.0}};
  const int n = static_cast<int>(s.layers.size());
  double depth = 0.0;
  for (int k = 1; k < n; ++k) {
    depth += s.layers[static_cast<std::size_t>(k - 1)].thickness;
    places.push_back({"bottom of layer " + std::to_string(k), k, depth});
    // The analysis gives no values in the fifth layer.
    if (k + 1 <= 4) places.push_back({"top of layer " + std::to_string(k + 1), k + 1, depth});
  }
  return places;
}

// E.g. "surface" and 24 give "surface at 24 in"; %g drops trailing zeros.
std::string at_offset(const std::string& what, double r) {
  char text[32];
  std::snprintf(text, sizeof text, " at %g in", r);
  return what + text;
}

// Only an exact match counts.
bool usual_sensor(double r) {
  return std::find(std::begin(usual_sensors), std::end(usual_sensors), r) !=
         std::end(usual_sensors);
}

// The engine's accuracy at a point depends on the farthest point of its call, which
// caps its step. Each offset is therefore its own call, as
// the farthest point a program asks for; the usual sensors also go in one call as
// Korvadin's fit makes it.
Measured measure(const System& s) {
  // study and all.points are parallel arrays built offset by offset, so entry i is offset index
  // times places.size() plus the place.
  const std::vector<Place> places = places_of(s);
  struct StudyPoint {
    std::size_t place;
    double r;
  };
  std::vector<StudyPoint> study;
  Pavement all{s.name.c_str(), s.layers, {fwd_plate}, {}};
  for (double r : offsets) {
    for (std::size_t k = 0; k < places.size(); ++k) {
      all.points.push_back({"", places[k].layer, r, places[k].depth});
      study.push_back({k, r});
    }
  }
  // The reference sees every point at once, with default settings and with finer ones; the refined
  // run only measures the reference's own convergence.
  const std::vector<Values> exact = run_reference(all, {});
  const std::vector<Values> refined = run_reference(all, finer);

  Measured out;
  // member picks study points. The call receives them in study order, so engine result j belongs
  // to study entry chosen[j].
  const auto run_call = [&](bool basin, auto&& member) {
    Pavement call{s.name.c_str(), s.layers, {fwd_plate}, {}};
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < study.size(); ++i) {
      if (!member(study[i])) continue;
      call.points.push_back(all.points[i]);
      chosen.push_back(i);
    }
    const std::vector<Values> engine = run_engine(call);
    for (std::size_t j = 0; j < chosen.size(); ++j) {
      const std::size_t i = chosen[j];
      const Values &e = engine[j], &x = exact[i], &f = refined[i];
      const StudyPoint& p = study[i];
      const std::string label = at_offset(places[p.place].label, p.r);
      // Surface points yield a deflection only; interface points yield three strains and three
      // stresses.
      if (p.place == 0) {
        out.samples.push_back({&s, p.place, label, "deflection", Kind::deflection, p.r, basin,
                               e.deflection, x.deflection, f.deflection});
        continue;
      }
      // Stores the engine's x and y components as radial and tangential.
      const auto add = [&](const char* quantity, Kind kind, double Values::*field) {
        out.samples.push_back(
            {&s, p.place, label, quantity, kind, p.r, false, e.*field, x.*field, f.*field});
      };
      add("eps_r", Kind::strain, &Values::eps_x);
      add("eps_t", Kind::strain, &Values::eps_y);
      add("eps_z", Kind::strain, &Values::eps_z);
      add("sigma_r", Kind::stress, &Values::sigma_x);
      add("sigma_t", Kind::stress, &Values::sigma_y);
      add("sigma_z", Kind::stress, &Values::sigma_z);
    }
  };
  // Surface points at the usual sensors are measured twice, together here with basin_call true and
  // again in their offset's call with false. The categories keep the two apart.
  run_call(true, [](const StudyPoint& p) { return p.place == 0 && usual_sensor(p.r); });
  for (double r : offsets) run_call(false, [r](const StudyPoint& p) { return p.r == r; });

  // The peak spans every sample of the same place and quantity in this system, at every offset and
  // from both calls.
  for (Sample& a : out.samples) {
    for (const Sample& b : out.samples) {
      if (b.place == a.place && b.quantity == a.quantity)
        a.peak = std::max(a.peak, std::fabs(b.exact));
    }
  }
  // A sigma_z sample at a bottom place is paired with the top place after it at the same offset. A
  // bottom with no top after it is skipped.
  for (const Sample& upper : out.samples) {
    if (upper.quantity != std::string("sigma_z") || upper.place + 1 >= places.size() ||
        places[upper.place].label.rfind("bottom", 0) != 0 ||
        places[upper.place + 1].depth != places[upper.place].depth)
      continue;
    for (const Sample& lower : out.samples) {
      if (lower.place == upper.place + 1 && lower.r == upper.r && lower.quantity == upper.quantity)
        out.pairs.push_back(
            {&s, upper.point, upper.engine, lower.engine, upper.exact, lower.exact, upper.scale()});
    }
  }
  return out;
}

Measured measure_all(const std::vector<System>& systems) {
  std::vector<Measured> each(systems.size());
  // Each task writes only its own slot; results are then joined in system order.
  for_each_in_parallel(systems.size(), [&](std::size_t k) { each[k] = measure(systems[k]); });
  Measured all;
  for (const Measured& part : each) {
    all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
    all.pairs.insert(all.pairs.end(), part.pairs.begin(), part.pairs.end());
  }
  return all;
}

struct Category {
  const char* label;
  Kind kind;
  double r_from, r_to;
  bool basin_call;  // deflections: only those of the usual sensors in one call
};

// Offset bounds are inclusive. The second line is a subset of the first, and deflection lines also
// select by basin_call.
constexpr Category categories[] = {
    {"deflection at 0-72 in, usual sensors", Kind::deflection, 0.0, usual_reach, true},
    {"  of them under the plate", Kind::deflection, 0.0, 0.0, true},
    {"deflection under the plate, alone in a call", Kind::deflection, 0.0, 0.0, false},
    {"deflection at 8-72 in, each alone in a call", Kind::deflection, 8.0, usual_reach, false},
    {"deflection at 96-240 in", Kind::deflection, 96.0, 240.0, false},
    {"strain on the axis", Kind::strain, 0.0, 0.0, false},
    {"strain at 8-72 in", Kind::strain, 8.0, usual_reach, false},
    {"strain at 96-240 in", Kind::strain, 96.0, 240.0, false},
    {"stress on the axis", Kind::stress, 0.0, 0.0, false},
    {"stress at 8-72 in", Kind::stress, 8.0, usual_reach, false},
    {"stress at 96-240 in", Kind::stress, 96.0, 240.0, false},
};

// basin_call is checked only for deflections, because strain and stress samples never set it.
bool in_category(const Sample& s, const Category& c) {
  return s.kind == c.kind && s.r >= c.r_from && s.r <= c.r_to &&
         (c.kind != Kind::deflection || s.basin_call == c.basin_call);
}

// One line per category; false when the reference is not converged to a tenth of the
// engine's largest error in some category (the line is marked).
bool summarize(const std::vector<Sample>& samples, const std::string& title,
               const std::string& group = {}) {
  // An empty group takes every system's samples. A category with no samples prints nothing and
  // does not affect the result.
  bool trusted = true;
  std::printf("\n%s\n", title.c_str());
  for (const Category& c : categories) {
    std::vector<double> errors;
    const Sample* worst = nullptr;
    double convergence = 0.0, of_peak = 0.0, own = 0.0;
    for (const Sample& s : samples) {
      if (!in_category(s, c) || (!group.empty() && s.system->group != group)) continue;
      errors.push_back(s.error());
      if (worst == nullptr || s.error() > worst->error()) worst = &s;
      convergence = std::max(convergence, s.convergence());
      of_peak = std::max(of_peak, s.of_peak());
      own = std::max(own, s.own());
    }
    if (worst == nullptr) continue;
    // For an even count this is the upper median, e.g. index 2, the third smallest of 4.
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    const double median = errors[errors.size() / 2];
    // E.g. a largest error of 0.5 % passes with ref.conv 0.03 % and fails with 0.08 %, which
    // exceeds 0.05 %.
    const bool converged = convergence <= 0.1 * worst->error();
    trusted = trusted && converged;
    // Non-deflection lines print a dash padded to the field width.
    char own_text[16] = "        -";
    if (c.kind == Kind::deflection) std::snprintf(own_text, sizeof own_text, "%9.4f", 100.0 * own);
    std::printf("  %-44s %5zu %9.4f %9.4f %9.1e%s %9.4f %s   %s, %s %s: %.6g, reference %.6g\n",
                c.label, errors.size(), 100.0 * median, 100.0 * worst->error(), 100.0 * convergence,
                converged ? " " : "!", 100.0 * of_peak, own_text, worst->system->name.c_str(),
                worst->point.c_str(), worst->quantity, worst->engine, worst->exact);
  }
  return trusted;
}

// Tracks both the engine's largest gap and the reference's own largest gap; with detail, every
// pair is printed.
void interface_pairs(const std::vector<InterfacePair>& pairs, bool detail) {
  const InterfacePair* worst = nullptr;
  double reference_gap = 0.0;
  const auto gap = [](const InterfacePair& p) { return std::fabs(p.upper - p.lower) / p.scale; };
  for (const InterfacePair& p : pairs) {
    reference_gap = std::max(reference_gap, std::fabs(p.exact_upper - p.exact_lower) / p.scale);
    if (worst == nullptr || gap(p) > gap(*worst)) worst = &p;
    if (detail)
      std::printf("  %-40s %-26s sigma_z %12.6g | %12.6g psi, reference %12.6g | %12.6g\n",
                  p.system->name.c_str(), p.point.c_str(), p.upper, p.lower, p.exact_upper,
                  p.exact_lower);
  }
  if (worst == nullptr) return;
  std::printf(
      "  sigma_z on an interface, as a point of the layer above and of the layer below: up to "
      "%.3f %% apart (%s, %s: %.6g and %.6g psi, reference %.6g); the reference's two: %.1e %%\n",
      100.0 * gap(*worst), worst->system->name.c_str(), worst->point.c_str(), worst->upper,
      worst->lower, worst->exact_upper, 100.0 * reference_gap);
}

// Per system its layers and its largest errors (percent, as the summaries measure).
void system_line(const System& s, const std::vector<Sample>& samples) {
  // Columns: deflection up to usual_reach and beyond, strain on and off the axis, stress on and
  // off the axis.
  double worst[6] = {};
  for (const Sample& x : samples) {
    if (x.system != &s) continue;
    const int column = x.kind == Kind::deflection ? (x.r <= usual_reach ? 0 : 1)
                       : x.kind == Kind::strain   ? (x.r == 0.0 ? 2 : 3)
                                                  : (x.r == 0.0 ? 4 : 5);
    worst[column] = std::max(worst[column], x.error());
  }
  std::printf("  %-40s", s.name.c_str());
  for (double w : worst) std::printf(" %8.3f", 100.0 * w);
  std::printf("  ");
  for (const reference::Layer& l : s.layers) {
    // Only layers with a thickness print it; the half-space layers here have thickness 0. Moduli
    // are divided by 1000 to print ksi.
    if (l.thickness > 0.0)
      std::printf(" %.2f in %.0f ksi %.2f /", l.thickness, l.modulus / 1000.0, l.poisson);
    else
      std::printf(" %.0f ksi %.2f", l.modulus / 1000.0, l.poisson);
  }
  std::printf("\n");
}

void print_samples(const std::vector<Sample>& samples) {
  for (const Sample& s : samples)
    std::printf(
        "  %-36s %-44s %-10s %14.7g  ref %14.7g  error %+9.4f %%  relative %+9.4g %%  ref.conv "
        "%8.1e %%\n",
        s.system->name.c_str(), (s.point + (s.basin_call ? ", sensors in one call" : "")).c_str(),
        s.quantity, s.engine, s.exact, 100.0 * (s.engine - s.exact) / s.scale(),
        100.0 * relative(s.engine, s.exact), 100.0 * s.convergence());
}

// Each layer is {modulus in psi, Poisson's ratio, thickness in in}, and the last has thickness 0
// as the half-space.
std::vector<System> deep_systems() {
  return {
      {"20 in 4000 ksi on 4 ksi", {{4000000.0, 0.15, 20.0}, {4000.0, 0.45, 0.0}}},
      {"12 in 4000 / 6 in 30 ksi on 5 ksi",
       {{4000000.0, 0.15, 12.0}, {30000.0, 0.35, 6.0}, {5000.0, 0.45, 0.0}}},
      {"10 in 500 / 16 in 2000 ksi on 4 ksi",
       {{500000.0, 0.35, 10.0}, {2000000.0, 0.20, 16.0}, {4000.0, 0.45, 0.0}}},
      {"8 in 3000 / 30 in 15 ksi on 1500 ksi",
       {{3000000.0, 0.15, 8.0}, {15000.0, 0.40, 30.0}, {1500000.0, 0.25, 0.0}}},
      {"14/6/12/24 in 4000/1000/40/10 on 3 ksi",
       {{4000000.0, 0.15, 14.0},
        {1000000.0, 0.20, 6.0},
        {40000.0, 0.35, 12.0},
        {10000.0, 0.40, 24.0},
        {3000.0, 0.45, 0.0}}},
  };
}

}  // namespace

// Returns 0 when every category's reference converged below a tenth of the engine's largest error,
// 1 otherwise.
int off_axis_study(bool detail, int random_systems) {
  std::printf(
      "Points off the load axis under the %.2f in plate at %.1f psi. Errors in percent of each "
      "value, or of 1 %% of the largest value of the same quantity at the same place (the "
      "surface, or one side of an interface) where the value is smaller; ref.conv: the "
      "reference against itself refined, in the same measure (percent; '!' where it is not "
      "below a tenth of the largest error); of peak: the largest error in percent of that "
      "largest value; relative: the largest error of a deflection in percent of the deflection "
      "itself, whatever its size, as Korvadin's fit weighs it with weighting option 0 (of those "
      "of 0.01 mils or more, which the fit takes). Usual sensors: 0, 8, 12, 18, 24, 36, 48, 60 "
      "and 72 in in one call of the "
      "engine, as Korvadin's fit makes it; every other point is computed with the points at "
      "its own offset, the farthest of its call.\n",
      fwd_plate.radius, fwd_plate.pressure());
  std::printf("\n  %-44s %5s %9s %9s %9s  %9s %9s   %s\n", "", "count", "median", "largest",
              "ref.conv", "of peak", "relative", "largest at");
  bool trusted = true;
  const std::vector<System> deep = deep_systems();
  const Measured deep_measured = measure_all(deep);
  // Splits the joined results back per system by matching the system's address.
  for (const System& s : deep) {
    std::vector<Sample> own;
    std::vector<InterfacePair> pairs;
    for (const Sample& x : deep_measured.samples)
      if (x.system == &s) own.push_back(x);
    for (const InterfacePair& p : deep_measured.pairs)
      if (p.system == &s) pairs.push_back(p);
    // summarize comes first so that it still prints after an earlier failure.
    trusted = summarize(own, s.name) && trusted;
    interface_pairs(pairs, detail);
  }

  const std::vector<System> random = random_set(random_systems);
  const Measured measured = measure_all(random);
  char title[96];
  std::snprintf(title, sizeof title, "%d random bonded systems of 2 to 5 layers (seed %llu)",
                random_systems, static_cast<unsigned long long>(random_seed));
  trusted = summarize(measured.samples, title) && trusted;
  interface_pairs(measured.pairs, detail);
  for (const char* group : random_groups) {
    int count = 0;
    for (const System& s : random) count += s.group == group ? 1 : 0;
    // Each group's summary filters the same joined samples by the system's group.
    trusted =
        summarize(measured.samples, "of them " + std::to_string(count) + " with " + group, group) &&
        trusted;
  }

  std::printf(
      "\nLargest errors per system (percent): deflections at 0-72 in, beyond; strains "
      "on the axis, off it; stresses on the axis, off it; the layers\n");
  for (const System& s : deep) system_line(s, deep_measured.samples);
  for (const System& s : random) system_line(s, measured.samples);
  if (detail) {
    print_samples(deep_measured.samples);
    print_samples(measured.samples);
  }
  // Printed only when at least one summary marked a category with '!'.
  if (!trusted) std::printf("\nThe reference is not converged well below the engine's errors.\n");
  return trusted ? 0 : 1;
}

}  // namespace accuracy
