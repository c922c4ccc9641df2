// Guard for work on the analysis's speed, on a fixed table of diverse cases. The
// scalar lanes, which use the C library's exp, sin and cos, reproduce the recorded
// bits of every value that the analysis writes into the response table. Every lane set
// that this processor runs keeps each value within 1e-12 of its recorded value,
// relative to it; with two allowances for values that cannot hold that bound under any
// change in the last bits of the integrals:
// - a stress, displacement or strain component that is rounding noise of its point
//   (a shear stress that vanishes on a frictionless interface, say) is measured
//   against the largest component of its kind there;
// - the principal stresses and strains come from the trigonometric solution of the
//   characteristic cubic, whose arc cosine near a double root (sigma_1 = sigma_2 on a
//   load's axis) turns a change of 1e-16 in the stresses into one of 1e-8 and more,
//   and a root near 0 is a small difference of large terms: each may move by 1e-12 of
//   the largest principal value at its point plus what the arc cosine loses there.
// A change that is meant to alter results re-records the patterns: run the test with
// LAYERED_ELASTIC_WRITE_GOLDEN=<path of bit_exact_golden.h>.
#include <fenv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layered_elastic/analyze_layered_system.h"
#include "layered_elastic/bit_exact_golden.h"
#include "layered_elastic/layered_elastic.h"
#include "layered_elastic/node_batch.h"
#include "layered_elastic/test_capacities.h"

namespace layered_elastic {
namespace {

struct Load {
  double pressure, radius, x, y;
};
struct Point {
  std::int32_t layer;
  double x, y, depth;
};

struct Case {
  const char* name;
  LayerSystem system;
  std::vector<Load> loads;
  std::vector<Point> points;
  std::int32_t mode;
  bool bralvine;  // Bralvine's capacities, else Korvadin's
};

LayerSystem make_system(std::array<double, 5> e, std::array<double, 5> nu, std::array<double, 4> h,
                        std::array<double, 3> factor = {1, 1, 1}) {
  LayerSystem s;
  s.modulus = e;
  s.poisson_ratio = nu;
  s.thickness = h;
  s.interface_factor = factor;
  return s;
}

const LayerSystem fwd_system = make_system({400000, 40000, 15000, 10000, 10000},
                                           {0.35, 0.40, 0.40, 0.45, 0.45}, {4, 8, 12, 12});

std::vector<Point> fwd_sensors() {
  std::vector<Point> p;
  for (double x : {0, 8, 12, 18, 24, 36, 60}) p.push_back({1, x, 0, 0});
  return p;
}

// Points in every layer, on and off the load's axis, at both sides of interfaces and
// in layer 5 (not evaluated).
std::vector<Point> deep_points() {
  return {{1, 0, 0, 0}, {1, 3, 4, 0},   {1, 0, 0, 2},  {1, 7, 0, 4},   {2, 7, 0, 4},
          {2, 0, 0, 8}, {3, 5, -3, 16}, {3, 0, 0, 24}, {4, 10, 2, 30}, {5, 0, 0, 40}};
}

std::vector<Case> cases() {
  const double pi = 3.1415927f;
  std::vector<Case> out;
  out.push_back({"falling_weight_basin",
                 fwd_system,
                 {{9000 / (pi * 5.91 * 5.91), 5.91, 0, 0}},
                 fwd_sensors(),
                 1,
                 false});

  const double tire_radius = std::sqrt(4500 / (pi * 100));
  std::vector<Point> dual_points;
  for (auto [layer, depth] : {std::pair{1, 0.0}, {1, 3.0}, {2, 8.0}, {4, 30.0}}) {
    for (double x : {0.0, 6.75}) dual_points.push_back({layer, x, 0, depth});
  }
  out.push_back({"dual_wheel",
                 make_system({500000, 350000, 30000, 15000, 8000}, {0.35, 0.35, 0.40, 0.40, 0.45},
                             {3, 5, 10, 12}),
                 {{100, tire_radius, -6.75, 0}, {100, tire_radius, 6.75, 0}},
                 dual_points,
                 1,
                 true});

  // Surface points inside, on the edge of and outside the load.
  out.push_back({"homogeneous",
                 make_system({50000, 50000, 50000, 50000, 50000}, {0.35, 0.35, 0.35, 0.35, 0.35},
                             {5, 5, 5, 5}),
                 {{80, 6, 0, 0}},
                 {{1, 0, 0, 0},
                  {1, 3, 0, 0},
                  {1, 6, 0, 0},
                  {1, 12, 5, 0},
                  {1, 0, 0, 2},
                  {1, 4, 0, 2},
                  {2, 0, 0, 7},
                  {3, 5, 3, 12},
                  {4, 10, 0, 18},
                  {1, 30, 0, 0}},
                 1,
                 false});

  out.push_back(
      {"below_surface_off_centre", fwd_system, {{90, 5.91, 1, 2}}, deep_points(), 1, false});

  // Layer 3 softer than layer 5: the first step comes from the kernel march.
  out.push_back({"soft_interlayer",
                 make_system({300000, 50000, 8000, 40000, 20000}, {0.35, 0.35, 0.45, 0.35, 0.40},
                             {5, 6, 10, 14}),
                 {{100, 6, 0, 0}},
                 deep_points(),
                 1,
                 false});

  out.push_back({"partial_slip",
                 make_system({400000, 40000, 15000, 10000, 10000}, {0.35, 0.40, 0.40, 0.45, 0.45},
                             {4, 8, 12, 12}, {0.5, 1.0, 0.8}),
                 {{90, 5.91, 0, 0}},
                 deep_points(),
                 1,
                 false});

  // Interface factor exactly 0: the alternative kernel on Simpson's rule.
  out.push_back({"frictionless_first",
                 make_system({400000, 40000, 15000, 10000, 10000}, {0.35, 0.40, 0.40, 0.45, 0.45},
                             {4, 8, 12, 12}, {0.0, 1.0, 1.0}),
                 {{90, 5.91, 0, 0}},
                 deep_points(),
                 1,
                 false});
  out.push_back({"frictionless_second",
                 make_system({250000, 60000, 20000, 30000, 12000}, {0.30, 0.35, 0.40, 0.40, 0.45},
                             {6, 6, 10, 20}, {1.0, 0.0, 1.0}),
                 {{90, 5.91, 3, 0}},
                 deep_points(),
                 1,
                 false});

  // Surface-only mode: the points below the surface are left out of the integration.
  out.push_back({"surface_only",
                 fwd_system,
                 {{9000 / (pi * 5.91 * 5.91), 5.91, 0, 0}},
                 deep_points(),
                 2,
                 false});

  // A load of more than 100 thicknesses of layer 1: the first step falls back to the cap.
  out.push_back({"wide_load_thin_top",
                 make_system({300000, 40000, 15000, 10000, 10000}, {0.35, 0.40, 0.40, 0.45, 0.45},
                             {1, 8, 12, 12}),
                 {{10, 120, 0, 0}},
                 fwd_sensors(),
                 1,
                 false});

  // Bralvine's full capacities: 20 loads on a grid, 50 points in all layers, with
  // repeated distances.
  std::vector<Load> grid_loads;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 5; ++col) {
      grid_loads.push_back({80.0 + 5 * row, 5.0 + 0.5 * col, 13.5 * col - 27, 20.0 * row - 30});
    }
  }
  std::vector<Point> grid_points;
  const std::int32_t layers[] = {1, 1, 1, 2, 2, 3, 3, 4, 4, 5};
  const double depths[] = {0, 1.5, 3, 3, 6, 9, 14, 18, 26, 40};
  for (int k = 0; k < 10; ++k) {
    for (int n = 0; n < 5; ++n) {
      grid_points.push_back({layers[k], 6.75 * n - 13.5, 10.0 * (n % 3) - 10, depths[k]});
    }
  }
  out.push_back({"bralvine_full",
                 make_system({500000, 350000, 30000, 15000, 8000}, {0.35, 0.35, 0.40, 0.40, 0.45},
                             {3, 5, 10, 12}),
                 grid_loads, grid_points, 1, true});
  return out;
}

template <int P, int L>
std::vector<double> run_case(const Case& c) {
  LoadSet<L> loads;
  for (std::size_t j = 0; j < c.loads.size(); ++j) {
    loads.pressure[j] = c.loads[j].pressure;
    loads.radius[j] = c.loads[j].radius;
    loads.x[j] = c.loads[j].x;
    loads.y[j] = c.loads[j].y;
  }
  PointSet<P> points;
  for (std::size_t i = 0; i < c.points.size(); ++i) {
    points.layer[i] = c.points[i].layer;
    points.x[i] = c.points[i].x;
    points.y[i] = c.points[i].y;
    points.depth[i] = c.points[i].depth;
  }
  ResponseTable<P> table;
  const std::int32_t load_count = static_cast<std::int32_t>(c.loads.size());
  const std::int32_t point_count = static_cast<std::int32_t>(c.points.size());
  analyze_layered_system<P, L>(c.system, load_count, loads, point_count, points, table, c.mode);
  std::vector<double> values;
  for (int k = 1; k <= response_column_count; ++k) {
    for (int i = 1; i <= point_count; ++i) values.push_back(table.at(k, i));
  }
  return values;
}

std::vector<double> run_case(const Case& c) {
  return c.bralvine ? run_case<bralvine_point_capacity, bralvine_load_capacity>(c)
                    : run_case<korvadin_point_capacity, korvadin_load_capacity>(c);
}

const golden::Table* find_golden(const std::string& name) {
  for (const golden::Table& t : golden::tables) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

void write_golden(const char* path) {
  std::FILE* f = std::fopen(path, "w");
  ASSERT_NE(f, nullptr) << path;
  std::fprintf(f,
               "// Written by bit_exact_test (LAYERED_ELASTIC_WRITE_GOLDEN): the response tables "
               "of\n// its cases, column after column, as bit patterns of the doubles.\n"
               "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n#include <string_view>\n\n"
               "namespace layered_elastic::golden {\n\n");
  const std::vector<Case> all = cases();
  for (std::size_t n = 0; n < all.size(); ++n) {
    const std::vector<double> values = run_case(all[n]);
    std::fprintf(f, "inline constexpr std::uint64_t case_%zu[] = {", n);
    for (std::size_t v = 0; v < values.size(); ++v) {
      std::fprintf(f, "%s0x%016llxull,", v % 4 == 0 ? "\n    " : " ",
                   static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(values[v])));
    }
    std::fprintf(f, "\n};\n\n");
  }
  std::fprintf(f,
               "struct Table {\n  std::string_view name;\n  const std::uint64_t* bits;\n"
               "  std::size_t count;\n};\n\ninline constexpr Table tables[] = {\n");
  for (std::size_t n = 0; n < all.size(); ++n) {
    std::fprintf(f, "    {\"%s\", case_%zu, std::size(case_%zu)},\n", all[n].name, n, n);
  }
  std::fprintf(f, "};\n\n}  // namespace layered_elastic::golden\n");
  std::fclose(f);
}

// Restores the lane set that the processor chose when a test ends.
class BitExact : public ::testing::Test {
 protected:
  void SetUp() override { feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
  void TearDown() override {
    fedisableexcept(FE_ALL_EXCEPT);
    detail::select_lane_set(chosen_);
  }
  const detail::LaneSet chosen_ = detail::active_lane_set();
};

double recorded_value(const golden::Table& g, std::size_t rows, int column, std::size_t point) {
  return std::bit_cast<double>(g.bits[static_cast<std::size_t>(column - 1) * rows + point]);
}

// Largest magnitude at the point among the recorded columns first..last.
double largest_of(const golden::Table& g, std::size_t rows, std::size_t point, int first,
                  int last) {
  double largest = 0.0;
  for (int k = first; k <= last; ++k) {
    largest = std::max(largest, std::fabs(recorded_value(g, rows, k, point)));
  }
  return largest;
}

// The deviatoric scale rho = sqrt(J2/3) of the point's recorded stress state: the
// trigonometric solution writes the principal stresses as I1/3 + 2 rho cos(angle).
double deviatoric_scale(const golden::Table& g, std::size_t rows, std::size_t point) {
  const auto at = [&](int column) { return recorded_value(g, rows, column, point); };
  const double sx = at(sigma_x), sy = at(sigma_y), sz = at(sigma_z);
  const double j2 = ((sx - sy) * (sx - sy) + (sy - sz) * (sy - sz) + (sz - sx) * (sz - sx)) / 6 +
                    at(tau_xy) * at(tau_xy) + at(tau_yz) * at(tau_yz) + at(tau_xz) * at(tau_xz);
  return std::sqrt(j2 / 3);
}

// What a principal value (columns 7 to 12) may move by: `bound` relative to the largest
// principal value of its kind at the point, and, where two roots (nearly) coincide, the
// arc cosine's loss of half the digits: about sqrt(2^-52) of rho, taken as 2^-20 rho.
// A strain carries the stress's allowance through (1 + 2 nu)/E.
double principal_allowance(const Case& c, const golden::Table& g, std::size_t point, int column,
                           double bound) {
  const std::size_t rows = c.points.size();
  const double stresses = bound * largest_of(g, rows, point, sigma_1, sigma_3) +
                          std::ldexp(deviatoric_scale(g, rows, point), -20);
  if (column <= sigma_3) return stresses;
  const Point& p = c.points[point];
  const int k = p.layer >= 1 && p.layer <= 4 ? p.layer : 1;
  const double nu = c.system.poisson_ratio[k - 1];
  return bound * largest_of(g, rows, point, eps_1, eps_3) +
         (1 + 2 * std::fabs(nu)) / c.system.modulus[k - 1] * stresses;
}

struct Deviation {
  double components = 0.0;  // largest relative deviation in columns 1-6 and 13-19
  double principal = 0.0;   // the same in columns 7-12
};

// Compares every case with its recorded values. A bound of 0 asks for the recorded
// bits; otherwise each value may deviate by `bound` relative to it, with the two
// allowances of the file's comment.
Deviation compare_with_recorded(double bound) {
  Deviation largest;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<double> values = run_case(c);
    const golden::Table* g = find_golden(c.name);
    EXPECT_NE(g, nullptr);
    if (g == nullptr) continue;
    EXPECT_EQ(g->count, values.size());
    if (g->count != values.size()) continue;
    const std::size_t rows = c.points.size();
    int mismatches = 0;
    for (std::size_t v = 0; v < values.size() && mismatches < 10; ++v) {
      const int column = static_cast<int>(v / rows) + 1;
      const std::size_t point = v % rows;
      const double recorded = std::bit_cast<double>(g->bits[v]);
      const double deviation = std::fabs(values[v] - recorded);
      const bool principal = column >= sigma_1 && column <= eps_3;
      if (deviation > 0.0) {
        double& worst = principal ? largest.principal : largest.components;
        worst = std::max(worst, deviation / std::fabs(recorded));
      }
      if (std::bit_cast<std::uint64_t>(values[v]) == g->bits[v]) continue;
      double allowed = bound * std::fabs(recorded);
      if (bound > 0.0 && principal) {
        allowed = std::max(allowed, principal_allowance(c, *g, point, column, bound));
      } else if (bound > 0.0) {
        const int first = column <= tau_xy ? sigma_x : column <= u_z ? u_x : eps_x;
        const int last = column <= tau_xy ? tau_xy : column <= u_z ? u_z : eps_z;
        allowed = std::max(allowed, bound * largest_of(*g, rows, point, first, last));
      }
      if (bound > 0.0 && deviation <= allowed) continue;
      ++mismatches;
      ADD_FAILURE() << "column " << column << ", point " << point + 1 << ": " << std::hexfloat
                    << values[v] << " instead of " << recorded;
    }
  }
  return largest;
}

TEST_F(BitExact, ScalarLanesReproduceTheRecordedBits) {
  ASSERT_TRUE(detail::select_lane_set(detail::LaneSet::scalar));
  if (const char* path = std::getenv("LAYERED_ELASTIC_WRITE_GOLDEN")) {
    write_golden(path);
    GTEST_SKIP() << "recorded into " << path;
  }
  compare_with_recorded(0.0);
}

TEST_F(BitExact, EveryLaneSetStaysWithinOneInATrillionOfTheRecordedValues) {
  for (detail::LaneSet lanes : {detail::LaneSet::scalar, detail::LaneSet::avx2}) {
    if (!detail::select_lane_set(lanes)) continue;
    SCOPED_TRACE(static_cast<int>(lanes));
    const Deviation largest = compare_with_recorded(1e-12);
    std::printf("lane set %d: largest relative deviation %.3g (principal values %.3g)\n",
                static_cast<int>(lanes), largest.components, largest.principal);
  }
}

}  // namespace
}  // namespace layered_elastic
