// Measures the accuracy of the layered elastic analysis that both programs use: the
// engine's deflections, stresses and strains on a set of pavements against the
// independent reference of layered_reference.cpp, which is first checked against the
// closed-form half-space solutions and against itself at twice its resolution.
//
//   layered_accuracy                       the summary table per pavement
//   layered_accuracy --detail              every point and quantity
//   layered_accuracy --off-axis [--detail] points far from the load (off_axis.cpp)
//   layered_accuracy --poisson [--detail]  the sensors over the subgrade's Poisson's
//                                          ratios (poisson_sweep.cpp)
//   either with --systems N                on the first N systems of the random set
//                                          (by default 40 off the axis, 100 for --poisson)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/accuracy/layered_reference.h"
#include "tools/accuracy/off_axis.h"
#include "tools/accuracy/poisson_sweep.h"
#include "tools/accuracy/study.h"

namespace accuracy {
namespace {

// Holds the largest absolute relative errors over one pavement, as fractions. Surface deflections
// are split into near and far from the first load. Strains and stresses are kept both with the 2 %
// floor and against their own values. reference is the reference's change when refined.
struct Summary {
  double deflection = 0.0, deflection_far = 0.0, strain = 0.0, stress = 0.0, reference = 0.0;
  double strain_own = 0.0, stress_own = 0.0;  // against the values themselves, no floor
};

// Strains and stresses are compared where they matter for design: a value below
// 2 % of the largest of its kind in the pavement (a strain changing sign) is
// measured against that 2 % instead of itself.
Summary compare(const Pavement& p, bool detail) {
  // The dual wheel's points are Bralvine's critical points, which it computes in one call.
  const std::vector<Values> engine =
      p.loads.size() == 1 ? run_engine_as_korvadin(p) : run_engine(p);
  // The reference is run at its default setting and again with finer; the difference between the
  // two measures its own convergence, not the engine's error.
  const std::vector<Values> fine = run_reference(p, {});
  const std::vector<Values> refined = run_reference(p, finer);
  // The scales come from the reference over every point, surface points included, so the engine's
  // own errors cannot move the floor.
  double strain_scale = 0.0, stress_scale = 0.0;
  for (const Values& v : fine) {
    strain_scale =
        std::max({strain_scale, std::fabs(v.eps_x), std::fabs(v.eps_y), std::fabs(v.eps_z)});
    stress_scale = std::max({stress_scale, std::fabs(v.sigma_z), std::fabs(v.sigma_x)});
  }
  // Example: with a scale of 1000e-6 and an exact strain of 5e-6, the divisor is max(5e-6, 20e-6)
  // = 20e-6. An engine value of 7e-6 then counts as an error of 0.1, not 0.4.
  const auto strain_error = [&](double value, double exact) {
    return (value - exact) / std::max(std::fabs(exact), 0.02 * strain_scale);
  };
  const auto stress_error = [&](double value, double exact) {
    return (value - exact) / std::max(std::fabs(exact), 0.02 * stress_scale);
  };
  Summary s;
  if (detail) std::printf("\n%s\n", p.name);
  // engine, fine and refined are indexed like p.points, so each must return one Values per point,
  // in the same order.
  for (std::size_t i = 0; i < p.points.size(); ++i) {
    const Values& e = engine[i];
    const Values& r = fine[i];
    const Values& r2 = refined[i];
    // A surface point is compared by its deflection only; continue skips the strain and stress
    // checks below.
    if (p.points[i].depth == 0.0) {
      const double err = relative(e.deflection, r.deflection);
      // The distance is measured along x from the first load only. Example: with the plate radius
      // of 5.91 the limit is 17.73 in, so the sensor at 24 in counts as far and the one at 12 in
      // as near.
      const double far = std::fabs(p.points[i].x - p.loads[0].x) > 3.0 * p.loads[0].radius;
      (far ? s.deflection_far : s.deflection) =
          std::max(far ? s.deflection_far : s.deflection, std::fabs(err));
      // At the surface the reference's convergence is judged on the deflection alone.
      s.reference = std::max(s.reference, std::fabs(relative(r2.deflection, r.deflection)));
      if (detail)
        std::printf("  %-28s deflection %12.6g in  reference %12.6g  error %+8.4f %%\n",
                    p.points[i].label, e.deflection, r.deflection, 100.0 * err);
      continue;
    }
    // The three floored strain errors are kept in an array because the detail lines print them.
    const double errors[] = {strain_error(e.eps_x, r.eps_x), strain_error(e.eps_y, r.eps_y),
                             strain_error(e.eps_z, r.eps_z)};
    for (double err : errors) s.strain = std::max(s.strain, std::fabs(err));
    s.stress = std::max({s.stress, std::fabs(stress_error(e.sigma_z, r.sigma_z)),
                         std::fabs(stress_error(e.sigma_x, r.sigma_x))});
    // The "own" figures use relative against the value itself, with no floor, so a point where the
    // reference value is near zero can dominate them.
    s.strain_own =
        std::max({s.strain_own, std::fabs(relative(e.eps_x, r.eps_x)),
                  std::fabs(relative(e.eps_y, r.eps_y)), std::fabs(relative(e.eps_z, r.eps_z))});
    s.stress_own = std::max({s.stress_own, std::fabs(relative(e.sigma_z, r.sigma_z)),
                             std::fabs(relative(e.sigma_x, r.sigma_x))});
    // Below the surface the convergence uses eps_x, eps_z and sigma_z only, under the same floors
    // as the engine's errors.
    s.reference = std::max({s.reference, std::fabs(strain_error(r2.eps_x, r.eps_x)),
                            std::fabs(strain_error(r2.eps_z, r.eps_z)),
                            std::fabs(stress_error(r2.sigma_z, r.sigma_z))});
    if (detail) {
      // Strains are printed in microstrain (times 1e6), and errors in percent.
      std::printf(
          "  %-28s eps_x %10.3f  ref %10.3f  (%+7.3f %%)   eps_z %10.3f  ref %10.3f  (%+7.3f %%)\n",
          p.points[i].label, 1e6 * e.eps_x, 1e6 * r.eps_x, 100.0 * errors[0], 1e6 * e.eps_z,
          1e6 * r.eps_z, 100.0 * errors[2]);
      std::printf(
          "  %-28s eps_y %10.3f  ref %10.3f  (%+7.3f %%)   sig_z %10.3f  ref %10.3f   sig_x %10.3f "
          " ref %10.3f psi\n",
          "", 1e6 * e.eps_y, 1e6 * r.eps_y, 100.0 * errors[1], e.sigma_z, r.sigma_z, e.sigma_x,
          r.sigma_x);
    }
  }
  return s;
}

// Closed forms of a homogeneous half-space against the reference, for Poisson's ratios
// across the programs' range.
void check_reference() {
  // A single layer of thickness 0 is the half-space: every pavement below also ends in a layer of
  // thickness 0.
  const double p = 80.0, a = 6.0, e = 30000.0;
  double worst = 0.0;
  for (double nu : {0.15, 0.35, 0.5}) {
    const std::vector<reference::Layer> half_space = {{e, nu, 0.0}};
    std::vector<reference::Point> points;
    // There are six surface points at growing offsets and three points on the axis at depth, all
    // in layer 1.
    for (double r : {0.0, 3.0, 6.0, 12.0, 36.0, 72.0}) points.push_back({1, r, 0.0});
    for (double z : {1.0, 5.0, 20.0}) points.push_back({1, 0.0, z});
    const auto r = reference::solve(half_space, p, a, points);
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (points[i].depth == 0.0) continue;  // the surface uses the closed form itself
      const double z = points[i].depth;
      worst = std::max(
          {worst, std::fabs(relative(r[i].sigma_z, reference::half_space_axis_sigma_z(p, a, z))),
           std::fabs(relative(r[i].sigma_r, reference::half_space_axis_sigma_r(nu, p, a, z)))});
    }
    // A stack of equal layers is the same half-space: its surface deflections come from
    // the integration of the layered kernel minus the closed form.
    const std::vector<reference::Layer> stack = {
        {e, nu, 2.0}, {e, nu, 7.0}, {e, nu, 11.0}, {e, nu, 0.0}};
    // The layer boundaries fall at the cumulative depths 2, 9 and 20. A point on a boundary is
    // given the layer above it: depth 5 goes to layer 2, and depth 20 goes to layer 3.
    for (reference::Point& point : points)  // the layer that holds each depth
      point.layer = point.depth <= 2.0 ? 1 : point.depth <= 9.0 ? 2 : point.depth <= 20.0 ? 3 : 4;
    const auto s = reference::solve(stack, p, a, points);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double z = points[i].depth;
      // In the stack solve the surface deflection is not the closed form itself, so there it is
      // checked against the closed form.
      if (z == 0.0) {
        const double exact = reference::half_space_surface_deflection(e, nu, p, a, points[i].r);
        worst = std::max(worst, std::fabs(relative(s[i].u_z, exact)));
        continue;
      }
      worst = std::max(
          {worst, std::fabs(relative(s[i].sigma_z, reference::half_space_axis_sigma_z(p, a, z))),
           std::fabs(relative(s[i].sigma_r, reference::half_space_axis_sigma_r(nu, p, a, z)))});
    }
  }
  // Only the worst error over all three Poisson's ratios is printed; nothing here changes the exit
  // code.
  std::printf("Reference against the closed-form half-space: largest relative error %.1e\n", worst);
}

// The count of random systems asked for, 1 to 1000 (each takes seconds); -1 for any
// other text, which makes the command a usage error.
int system_count(const char* text) {
  int count = 0;
  // An empty text leaves count at 0, which the final range check turns into -1.
  for (const char* c = text; *c != '\0'; ++c) {
    // count is tested before each new digit is added, so a long digit string cannot overflow.
    // Example: "12345" reaches 1234 and returns -1 at the "5". "1001" ends the loop at 1001 and
    // fails the range check.
    if (*c < '0' || *c > '9' || count > 1000) return -1;
    count = 10 * count + (*c - '0');
  }
  return count >= 1 && count <= 1000 ? count : -1;
}

// Builds a fresh list on each call. A layer is {modulus, Poisson's ratio, thickness}, with 0 for
// the last layer. A load is {force, radius, x}. A point is {label, layer, x, depth}.
std::vector<Pavement> pavements() {
  // Korvadin's example, station KM4+000 drop 2 as fitted (metric input in in and psi).
  const double cm = 0.3937, mpa = 145.0;
  const double h1 = 12.5 * cm, h2 = 25.0 * cm, h3 = 30.0 * cm;
  // 40300 N is converted to lbf with 0.2248, and the plate radius of 15 cm is converted to in.
  const Load fwd{40300.0 * 0.2248, 15.0 * cm, 0.0};
  Pavement korvadin{"Korvadin example KM4+000 (12.5/25/30 cm, FWD 40 kN)",
                    {{3500.86 * mpa, 0.35, h1},
                     {280.05 * mpa, 0.35, h2},
                     {140.0 * mpa, 0.40, h3},
                     {74.88 * mpa, 0.45, 0.0}},
                    {fwd},
                    {}};
  static const char* sensor_labels[] = {"sensor 0 cm",   "sensor 20 cm", "sensor 30 cm",
                                        "sensor 45 cm",  "sensor 60 cm", "sensor 90 cm",
                                        "sensor 120 cm", "sensor 150 cm"};
  const double offsets[] = {0, 20, 30, 45, 60, 90, 120, 150};
  // The eight sensor offsets are given in cm and converted to in; all sensors lie on the surface
  // in layer 1.
  for (int j = 0; j < 8; ++j)
    korvadin.points.push_back({sensor_labels[j], 1, offsets[j] * cm, 0.0});
  // A point on an interface names the side it is taken on: "bottom of layer 1" lies in layer 1 at
  // depth h1, and "top of layer 4" lies in layer 4 at h1 + h2 + h3.
  korvadin.points.push_back({"bottom of layer 1", 1, 0.0, h1});
  korvadin.points.push_back({"middle of layer 2", 2, 0.0, h1 + h2 / 2});
  korvadin.points.push_back({"middle of layer 3", 3, 0.0, h1 + h2 + h3 / 2});
  korvadin.points.push_back({"top of layer 4", 4, 0.0, h1 + h2 + h3});
  korvadin.points.push_back({"top of layer 4 at 30 cm", 4, 30.0 * cm, h1 + h2 + h3});

  // Bralvine's dual wheel: 4500 lbf per tire at 100 psi, 13.5 in apart.
  const double a = std::sqrt(4500.0 / (100.0 * pi));
  // The contact radius follows from force over pressure: sqrt(4500 / (100 pi)) is about 3.785 in.
  // The tires sit at x = -6.75 and +6.75.
  const std::vector<Load> dual = {{4500.0, a, -6.75}, {4500.0, a, 6.75}};
  // Each depth gets one point under a tire (x = -6.75) and one midway between the tires (x = 0).
  // Layer 0 is a placeholder for the subgrade, whose number depends on the pavement. The old-AC
  // points are added only when there is an old layer.
  const auto critical = [](double h_overlay, double h_old, double subgrade_top) {
    std::vector<Where> w = {{"surface under a tire", 1, -6.75, 0.0},
                            {"surface between tires", 1, 0.0, 0.0},
                            {"overlay bottom, under tire", 1, -6.75, h_overlay},
                            {"overlay bottom, between", 1, 0.0, h_overlay}};
    w.push_back({"subgrade top, under tire", 0, -6.75, subgrade_top});
    w.push_back({"subgrade top, between", 0, 0.0, subgrade_top});
    if (h_old > 0.0) {
      w.push_back({"old AC bottom, under tire", 2, -6.75, h_overlay + h_old});
      w.push_back({"old AC bottom, between", 2, 0.0, h_overlay + h_old});
    }
    return w;
  };
  // Replaces the placeholder 0 with the pavement's subgrade layer; the other layer numbers stay as
  // given.
  auto with_subgrade = [](std::vector<Where> w, int layer) {
    for (Where& p : w)
      if (p.layer == 0) p.layer = layer;
    return w;
  };
  Pavement bralvine{
      "Bralvine example STA 10+00, summer, 5 in overlay (dual wheel)",
      {{152090.0, 0.35, 5.0}, {121670.0, 0.35, 4.0}, {30000.0, 0.40, 8.0}, {10000.0, 0.45, 0.0}},
      dual,
      with_subgrade(critical(5.0, 4.0, 17.0), 4)};
  Pavement winter{
      "Bralvine example STA 10+00, winter, 2 in overlay (dual wheel)",
      {{1487300.0, 0.35, 2.0}, {1189840.0, 0.35, 4.0}, {33000.0, 0.40, 8.0}, {12000.0, 0.45, 0.0}},
      dual,
      with_subgrade(critical(2.0, 4.0, 14.0), 4)};

  const Load plate{9000.0, 5.91, 0.0};
  // Nine surface sensors from 0 to 72 in, plus the bottom of layer 1 at depth top, which is that
  // layer's thickness.
  const auto basin = [](double top) {
    std::vector<Where> w = {{"sensor 0 in", 1, 0.0, 0.0},   {"sensor 8 in", 1, 8.0, 0.0},
                            {"sensor 12 in", 1, 12.0, 0.0}, {"sensor 18 in", 1, 18.0, 0.0},
                            {"sensor 24 in", 1, 24.0, 0.0}, {"sensor 36 in", 1, 36.0, 0.0},
                            {"sensor 48 in", 1, 48.0, 0.0}, {"sensor 60 in", 1, 60.0, 0.0},
                            {"sensor 72 in", 1, 72.0, 0.0}};
    w.push_back({"bottom of layer 1", 1, 0.0, top});
    return w;
  };
  // Appends the pavement's own extra depth points to the basin.
  auto add = [](std::vector<Where> w, std::vector<Where> more) {
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  Pavement thin{"thin stiff surface: 1 in at 800 ksi / 10 in base 40 ksi / 8 ksi (FWD)",
                {{800000.0, 0.35, 1.0}, {40000.0, 0.40, 10.0}, {8000.0, 0.45, 0.0}},
                {plate},
                add(basin(1.0), {{"top of subgrade", 3, 0.0, 11.0}})};
  // This pavement has the layers of thin but the dual wheel. With no old layer (h_old = 0), it has
  // no old-AC points, and its subgrade is layer 3.
  Pavement thin_tire{"thin stiff surface under the dual wheel", thin.layers, dual,
                     with_subgrade(critical(1.0, 0.0, 11.0), 3)};
  Pavement thick{"thick asphalt: 16 in at 400 ksi on 12 ksi (FWD)",
                 {{400000.0, 0.35, 16.0}, {12000.0, 0.45, 0.0}},
                 {plate},
                 add(basin(16.0), {{"top of subgrade", 2, 0.0, 16.0}})};
  Pavement bedrock{
      "shallow bedrock: 5/12/60 in on 1000 ksi (FWD)",
      {{300000.0, 0.35, 5.0}, {30000.0, 0.40, 12.0}, {8000.0, 0.45, 60.0}, {1000000.0, 0.25, 0.0}},
      {plate},
      add(basin(5.0), {{"middle of base", 2, 0.0, 11.0}, {"top of subgrade", 3, 0.0, 17.0}})};
  Pavement composite{
      "stiff base: 6 in AC 300 ksi / 8 in CTB 1500 ksi / 10 ksi (FWD)",
      {{300000.0, 0.35, 6.0}, {1500000.0, 0.20, 8.0}, {10000.0, 0.45, 0.0}},
      {plate},
      add(basin(6.0), {{"bottom of base", 2, 0.0, 14.0}, {"top of subgrade", 3, 0.0, 14.0}})};
  Pavement five{"five layers: 3/5/8/12 in at 450/350/40/15 ksi on 7 ksi (FWD)",
                {{450000.0, 0.35, 3.0},
                 {350000.0, 0.35, 5.0},
                 {40000.0, 0.40, 8.0},
                 {15000.0, 0.40, 12.0},
                 {7000.0, 0.45, 0.0}},
                {plate},
                add(basin(3.0), {{"bottom of layer 2", 2, 0.0, 8.0},
                                 {"middle of layer 3", 3, 0.0, 12.0},
                                 {"middle of layer 4", 4, 0.0, 22.0}})};
  Pavement concrete{"rigid-like: 12 in at 4000 ksi on 20 ksi (FWD)",
                    {{4000000.0, 0.15, 12.0}, {20000.0, 0.45, 0.0}},
                    {plate},
                    add(basin(12.0), {{"top of subgrade", 2, 0.0, 12.0}})};
  // Two equal layers form one half-space, so the interface at 6 in separates nothing.
  Pavement homogeneous{"homogeneous half-space 30 ksi (FWD)",
                       {{30000.0, 0.35, 6.0}, {30000.0, 0.35, 0.0}},
                       {plate},
                       add(basin(6.0), {{"depth 20 in", 2, 0.0, 20.0}})};
  Pavement chip{"surface treatment: 0.5 in at 400 ksi / 8 in base 30 ksi / 6 ksi (FWD)",
                {{400000.0, 0.35, 0.5}, {30000.0, 0.40, 8.0}, {6000.0, 0.45, 0.0}},
                {plate},
                add(basin(0.5), {{"top of subgrade", 3, 0.0, 8.5}})};
  Pavement chip_thicker{"thin surface: 0.75 in at 400 ksi / 8 in base 30 ksi / 6 ksi (FWD)",
                        {{400000.0, 0.35, 0.75}, {30000.0, 0.40, 8.0}, {6000.0, 0.45, 0.0}},
                        {plate},
                        add(basin(0.75), {{"top of subgrade", 3, 0.0, 8.75}})};
  Pavement thin_winter{
      "0.5 in winter overlay at 1500 ksi on the example's old pavement (dual)",
      {{1500000.0, 0.35, 0.5}, {1189840.0, 0.35, 4.0}, {33000.0, 0.40, 8.0}, {12000.0, 0.45, 0.0}},
      dual,
      with_subgrade(critical(0.5, 4.0, 12.5), 4)};
  Pavement soft_layer{
      "soft interlayer: 4 in 400 ksi / 6 in 5 ksi / 10 in 60 ksi / 10 ksi (FWD)",
      {{400000.0, 0.35, 4.0}, {5000.0, 0.45, 6.0}, {60000.0, 0.35, 10.0}, {10000.0, 0.45, 0.0}},
      {plate},
      add(basin(4.0), {{"middle of layer 2", 2, 0.0, 7.0}, {"top of subgrade", 4, 0.0, 20.0}})};
  // A subgrade Poisson's ratio of 0.50 is the top of the range check_reference covers.
  Pavement contrast{"high contrast: 10 in at 1000 ksi on 2 ksi, subgrade nu 0.5 (FWD)",
                    {{1000000.0, 0.35, 10.0}, {2000.0, 0.50, 0.0}},
                    {plate},
                    add(basin(10.0), {{"top of subgrade", 2, 0.0, 10.0},
                                      {"top of subgrade at 24 in", 2, 24.0, 10.0}})};
  // This order sets the order of the rows in the table, which is not the order of the
  // declarations.
  return {korvadin, bralvine, winter,       thin, thin_tire,   thick,      bedrock,  composite,
          five,     concrete, chip_thicker, chip, thin_winter, soft_layer, contrast, homogeneous};
}

}  // namespace
}  // namespace accuracy

int main(int argc, char** argv) {
  bool detail = false, off_axis = false, poisson = false, usage = false;
  int systems = 0;  // not given
  // --systems is taken only once: the systems == 0 test sends a second one, or one without a
  // count, to usage. A bad count leaves -1, which fails below.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--detail") == 0)
      detail = true;
    else if (std::strcmp(argv[i], "--off-axis") == 0)
      off_axis = true;
    else if (std::strcmp(argv[i], "--poisson") == 0)
      poisson = true;
    else if (std::strcmp(argv[i], "--systems") == 0 && i + 1 < argc && systems == 0)
      systems = accuracy::system_count(argv[++i]);
    else
      usage = true;
  }
  // A count is refused unless --off-axis or --poisson asks for it, and the two modes together are
  // refused; a usage error exits with 2.
  if (usage || systems < 0 || (off_axis && poisson) || (systems != 0 && !off_axis && !poisson)) {
    std::printf("usage: layered_accuracy [--off-axis | --poisson] [--systems N] [--detail]\n");
    return 2;
  }
  // The half-space check runs and prints first in every mode.
  accuracy::check_reference();
  if (off_axis) {
    std::printf("\n");
    // The study's return value becomes the process's exit code.
    return accuracy::off_axis_study(detail,
                                    systems != 0 ? systems : accuracy::off_axis_random_systems);
  }
  if (poisson) {
    std::printf("\n");
    return accuracy::poisson_sweep(accuracy::pavements(), detail,
                                   systems != 0 ? systems : accuracy::poisson_random_systems);
  }
  std::printf(
      "\nLargest errors of the engine (percent); near: within 3 load radii of the first "
      "load, far: beyond; strain, stress: against each value or, where it is smaller, 2 %% of the "
      "largest of its kind in the pavement; own: against the value itself; ref.conv: the "
      "reference against itself refined (percent)\n");
  std::printf("%-72s %8s %8s %8s %8s %8s %8s %9s\n", "pavement", "defl.nr", "defl.far", "strain",
              "own", "stress", "own", "ref.conv");
  // With --detail, compare prints every point and the table row is skipped, but the header above
  // is still printed.
  for (const accuracy::Pavement& p : accuracy::pavements()) {
    const accuracy::Summary s = accuracy::compare(p, detail);
    if (detail) continue;
    // Fractions are printed as percentages; the reference's convergence is printed in exponent
    // form, since it is usually far smaller.
    std::printf("%-72s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %9.1e\n", p.name, 100.0 * s.deflection,
                100.0 * s.deflection_far, 100.0 * s.strain, 100.0 * s.strain_own, 100.0 * s.stress,
                100.0 * s.stress_own, 100.0 * s.reference);
  }
  return 0;
}
