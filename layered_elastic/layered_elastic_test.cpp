/*
 * Runs analyze_layered_system end to end, with floating-point traps for invalid operations,
 * division by zero and overflow enabled in every test. The helpers build a homogeneous and a
 * pavement LayerSystem, single-load sets and point sets; run copies the inputs and returns a fresh
 * table. The tests check closed-form half-space values, continuity across interfaces and exact
 * scaling in pressure, modulus and size. They also cover superposition and symmetry of two loads,
 * identical layers split differently, untouched rows and inputs, the choice of the first step, the
 * surface-only mode, extreme inputs and frictionless interfaces.
 */
#include "layered_elastic/layered_elastic.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <cmath>

#include "layered_elastic/analyze_layered_system.h"
#include "layered_elastic/hankel_integration.h"
#include "layered_elastic/test_capacities.h"

namespace layered_elastic {
namespace {

using KTable = ResponseTable<korvadin_point_capacity>;
using KPoints = PointSet<korvadin_point_capacity>;
using KLoads = LoadSet<korvadin_load_capacity>;
using BTable = ResponseTable<bralvine_point_capacity>;
using BPoints = PointSet<bralvine_point_capacity>;
using BLoads = LoadSet<bralvine_load_capacity>;

// The programs run with these traps on; valid input must never raise them.
class Analysis : public ::testing::Test {
 protected:
  // With the traps enabled, any such operation stops the test program with a signal instead of
  // yielding NaN or infinity. TearDown disables every trap again, so later code runs without them.
  void SetUp() override { feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
  void TearDown() override { fedisableexcept(FE_ALL_EXCEPT); }
};

// Five equal layers, so the layered answer must reduce to half-space formulas.
LayerSystem homogeneous() {
  LayerSystem s;
  s.modulus = {30000, 30000, 30000, 30000, 30000};
  s.poisson_ratio = {0.35, 0.35, 0.35, 0.35, 0.35};
  s.thickness = {5, 5, 5, 5};
  return s;
}

// Layer 1 is 4 thick, so normalized interface depths are 1, 3, 6 and 9 (raw 4, 12, 24, 36).
LayerSystem pavement() {
  LayerSystem s;
  s.modulus = {400000, 40000, 15000, 10000, 10000};
  s.poisson_ratio = {0.35, 0.4, 0.4, 0.45, 0.45};
  s.thickness = {4, 8, 12, 12};
  return s;
}

// Only element 0 is set; x and y stay 0, so the load is centred at the origin.
KLoads one_load(double pressure, double radius) {
  KLoads loads;
  loads.pressure[0] = pressure;
  loads.radius[0] = radius;
  return loads;
}

struct Point {
  std::int32_t layer;
  double x, y, depth;
};

template <int P>
PointSet<P> point_set(std::initializer_list<Point> list) {
  PointSet<P> set;
  int i = 0;
  for (const Point& p : list) {
    set.layer[i] = p.layer;
    set.x[i] = p.x;
    set.y[i] = p.y;
    set.depth[i] = p.depth;
    ++i;
  }
  return set;
}

template <int P, int L>
ResponseTable<P> run(const LayerSystem& s, LoadSet<L> loads, int load_count, PointSet<P> points,
                     int point_count, int mode = 1) {
  ResponseTable<P> table;
  analyze_layered_system<P, L>(s, load_count, loads, point_count, points, table, mode);
  return table;
}

// Surface centre with p = 80, a = 6, E = 30000, nu = 0.35: sigma_x = sigma_y = p (1 + 2 nu) / 2 =
// 68 and u_z = -2 (1 - nu^2) p a / E = -2 x 0.8775 x 480 / 30000 = -0.02808. At depth 7, R =
// sqrt(36 + 49) and sigma_z = 80 (1 - 343 / R^3) = 44.985.
TEST_F(Analysis, HomogeneousSystemGivesTheHalfSpace) {
  const KTable t = run(homogeneous(), one_load(80, 6), 1,
                       point_set<10>({{1, 0, 0, 0}, {2, 0, 0, 7}, {1, 0, 0, 3}}), 3);
  EXPECT_NEAR(t.at(sigma_x, 1), 68, 1e-9);
  EXPECT_NEAR(t.at(sigma_y, 1), 68, 1e-9);
  EXPECT_NEAR(t.at(sigma_z, 1), 80, 1e-12);
  EXPECT_NEAR(t.at(u_z, 1), -0.02808, 1e-9);
  EXPECT_NEAR(t.at(sigma_z, 2), 44.985, 5e-4);
  EXPECT_NEAR(t.at(u_z, 2), -0.016454, 5e-7);
  // Love's axis solution in layer 1.
  const double big_r = std::sqrt(36.0 + 9.0);
  EXPECT_NEAR(t.at(sigma_z, 3), 80 * (1 - 27 / (big_r * big_r * big_r)), 1e-9);
  // On the axis, symmetry makes u_x and tau_xz exactly 0 and sigma_z principal. With sigma_x =
  // sigma_y, Hooke's law in the compression-positive convention gives eps_z = (sigma_z - 2 nu
  // sigma_x) / E.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(t.at(u_x, i), 0.0);
    EXPECT_EQ(t.at(tau_xz, i), 0.0);
    EXPECT_NEAR(t.at(sigma_1, i), t.at(sigma_z, i), 1e-9);
    const double nu = 0.35;
    EXPECT_NEAR(t.at(eps_z, i), (t.at(sigma_z, i) - nu * 2 * t.at(sigma_x, i)) / 30000, 1e-12);
  }
}

TEST_F(Analysis, HomogeneousOffAxisAreaIntegrationMatchesTheHankelIntegral) {
  // The same interface point as layer 1 (half-space by area integration) and as layer
  // 2 (the whole solution by the Hankel integral).
  const KTable t = run(homogeneous(), one_load(80, 6), 1,
                       point_set<10>({{1, 4, 3, 5}, {2, 4, 3, 5}, {1, 9, 0, 5}, {2, 9, 0, 5}}), 4);
  // Points 1 and 3 are the layer-1 copies of points 2 and 4, at r = 5 and r = 9 on interface depth
  // 5. Stresses agree to 0.2% of the pressure, displacements to 0.2% of u_z.
  for (int i : {1, 3}) {
    for (int k : {sigma_x, sigma_y, sigma_z, tau_xz, tau_yz, tau_xy, u_z, u_x, u_y}) {
      const double scale = k >= u_x ? std::fabs(t.at(u_z, i)) : 80.0;
      EXPECT_NEAR(t.at(k, i), t.at(k, i + 1), 2e-3 * scale) << "point " << i << " column " << k;
    }
  }
}

// Pairs of one point seen from the layer above and the layer below the interfaces at depths 4, 12
// and 24. sigma_z gets an extra absolute 0.01 for its small values off the axis.
TEST_F(Analysis, InterfacePointFromBothSides) {
  const LayerSystem s = pavement();
  const KTable t = run(s, one_load(82, 5.91), 1,
                       point_set<10>({{1, 0, 0, 4},
                                      {2, 0, 0, 4},
                                      {1, 8, 0, 4},
                                      {2, 8, 0, 4},
                                      {2, 3, 4, 12},
                                      {3, 3, 4, 12},
                                      {3, 0, 0, 24},
                                      {4, 0, 0, 24}}),
                       8);
  for (int i = 1; i <= 7; i += 2) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(t.at(sigma_z, i), t.at(sigma_z, i + 1), 2e-3 * std::fabs(t.at(sigma_z, i)) + 0.01);
    EXPECT_NEAR(t.at(u_z, i), t.at(u_z, i + 1), 2e-3 * std::fabs(t.at(u_z, i)));
  }
}

// Doubling the pressure doubles every column. Quadrupling all moduli quarters displacements and
// strains but leaves stresses. Doubling every length leaves stresses, strains and the first step
// but doubles displacements. EXPECT_DOUBLE_EQ allows only a few units in the last place, which
// holds because, as the header states, lengths enter divided by layer 1's thickness: 11.82 / 8 =
// 5.91 / 4.
TEST_F(Analysis, ExactInvariances) {
  const LayerSystem s = pavement();
  const KPoints points = point_set<10>(
      {{1, 0, 0, 0}, {1, 12, 0, 0}, {1, 3, 2, 3.9}, {2, 5, 5, 4}, {3, 0, 0, 20}, {4, 36, 0, 30}});
  const KTable base = run(s, one_load(82, 5.91), 1, points, 6);

  const KTable doubled = run(s, one_load(164, 5.91), 1, points, 6);
  LayerSystem stiffer = s;
  for (double& e : stiffer.modulus) e *= 4;
  const KTable stiff = run(stiffer, one_load(82, 5.91), 1, points, 6);
  LayerSystem larger = s;
  for (double& h : larger.thickness) h *= 2;
  KPoints far = points;
  for (int i = 0; i < 6; ++i) {
    far.x[i] *= 2;
    far.y[i] *= 2;
    far.depth[i] *= 2;
  }
  const KTable large = run(larger, one_load(82, 11.82), 1, far, 6);

  for (int i = 1; i <= 6; ++i) {
    for (int k = 1; k <= 18; ++k) {
      SCOPED_TRACE(testing::Message() << "point " << i << " column " << k);
      const bool displacement = k >= u_x && k <= u_z;
      // Strain columns are eps_1 to eps_3 (10 to 12) and eps_x to eps_z (16 to 18); the loop stops
      // before initial_step, which is checked separately.
      const bool strain = (k >= eps_1 && k <= eps_3) || k >= eps_x;
      EXPECT_DOUBLE_EQ(doubled.at(k, i), 2 * base.at(k, i));
      EXPECT_DOUBLE_EQ(stiff.at(k, i), displacement || strain ? base.at(k, i) / 4 : base.at(k, i));
      EXPECT_DOUBLE_EQ(large.at(k, i), displacement ? 2 * base.at(k, i) : base.at(k, i));
    }
    EXPECT_EQ(large.at(initial_step, i), base.at(initial_step, i));
  }
}

TEST_F(Analysis, TwoLoadsSuperpose) {
  const LayerSystem s = pavement();
  // Two far points fix the largest distance, so every run takes the same nodes.
  const BPoints points = point_set<50>({{1, 0, 0, 0},
                                        {1, 0, 3, 3.5},
                                        {2, 0, 5, 6},
                                        {4, 0, 2, 30},
                                        {1, 2, 1, 0},
                                        {1, 80, 0, 0},
                                        {1, -80, 0, 0}});
  // Two loads of 100 at x = -6.75 and +6.75. left keeps only the load at -6.75 through load_count
  // 1; right moves load 1 to +6.75.
  BLoads dual;
  dual.pressure = {100, 100};
  dual.radius = {4.5, 4.5};
  dual.x = {-6.75, 6.75};
  BLoads left = dual;
  BLoads right = dual;
  right.x[0] = 6.75;
  const BTable both = run(s, dual, 2, points, 7);
  const BTable one = run(s, left, 1, points, 7);
  const BTable other = run(s, right, 1, points, 7);
  // Superposition at the five near points, to a relative 1e-12 of the single-load value plus a
  // tiny absolute floor.
  for (int i = 1; i <= 5; ++i) {
    for (int k :
         {sigma_x, sigma_y, sigma_z, tau_yz, tau_xz, tau_xy, u_x, u_y, u_z, eps_x, eps_y, eps_z}) {
      const double sum = one.at(k, i) + other.at(k, i);
      EXPECT_NEAR(both.at(k, i), sum, 1e-12 * (std::fabs(one.at(k, i)) + 1e-6))
          << "point " << i << " column " << k;
    }
  }
  // On the plane of symmetry x = 0 the mirror contributions cancel or add.
  for (int i = 1; i <= 4; ++i) {
    // Only points 1 to 4 lie on x = 0; point 5 at x = 2 is left out of the mirror checks.
    EXPECT_NEAR(one.at(sigma_z, i), other.at(sigma_z, i), 1e-9 * std::fabs(one.at(sigma_z, i)));
    EXPECT_NEAR(one.at(u_x, i), -other.at(u_x, i), 1e-12);
    EXPECT_NEAR(both.at(u_x, i), 0.0, 1e-12);
    EXPECT_NEAR(both.at(tau_xz, i), 0.0, 1e-9);
    EXPECT_NEAR(both.at(tau_xy, i), 0.0, 1e-9);
  }
}

TEST_F(Analysis, FiveLayerCompletionIsTransparent) {
  // Three real layers: completed by repeating layer 3 and thickness 2, or split anyhow.
  LayerSystem completed;
  // Layers 3 to 5 share E = 9000 and nu = 0.45, so moving interfaces 3 and 4 must not change any
  // column, the first step included. split makes layer 3 only 3 thick and layer 4 40 thick.
  completed.modulus = {350000, 30000, 9000, 9000, 9000};
  completed.poisson_ratio = {0.35, 0.4, 0.45, 0.45, 0.45};
  completed.thickness = {5, 10, 10, 10};
  LayerSystem split = completed;
  split.thickness = {5, 10, 3, 40};
  const KPoints points = point_set<10>(
      {{1, 0, 0, 0}, {1, 24, 0, 0}, {1, 0, 0, 5}, {2, 8, 0, 15}, {3, 0, 0, 15}, {3, 12, 0, 18}});
  const KTable a = run(completed, one_load(90, 5.91), 1, points, 6);
  const KTable b = run(split, one_load(90, 5.91), 1, points, 6);
  for (int i = 1; i <= 6; ++i) {
    for (int k = 1; k <= 19; ++k) {
      // Principal values of a double root (on the axis) amplify rounding.
      const double tol = k >= sigma_1 && k <= eps_3 ? 1e-6 : 1e-9;
      EXPECT_NEAR(a.at(k, i), b.at(k, i), tol * std::fabs(a.at(k, i)) + 1e-13)
          << "point " << i << " column " << k;
    }
  }
}

// The -99.5 fill reveals rows the call leaves untouched. The points are a surface point, a surface
// point at depth -0.0, a point in layer 5 and one in layer 2.
TEST_F(Analysis, TableRowsAndInputsAreLeftAsTheyWere) {
  const LayerSystem s = pavement();
  KLoads loads = one_load(82.3, 5.91);
  loads.x[0] = 0.3;
  loads.y[0] = -0.7;
  KPoints points =
      point_set<10>({{1, 0.1, 0.2, 0.0}, {1, 7.3, 1.1, -0.0}, {5, 3, 3, 40}, {2, 1.7, 0.9, 9.1}});
  const KLoads loads_in = loads;
  const KPoints points_in = points;
  KTable table;
  for (auto& column : table.column) column.fill(-99.5);
  analyze_layered_system<10, 1>(s, 1, loads, 4, points, table, 1);
  for (int j = 0; j < 1; ++j) {
    EXPECT_EQ(loads.pressure[j], loads_in.pressure[j]);
    EXPECT_EQ(loads.radius[j], loads_in.radius[j]);
    EXPECT_EQ(loads.x[j], loads_in.x[j]);
    EXPECT_EQ(loads.y[j], loads_in.y[j]);
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(points.x[i], points_in.x[i]);
    EXPECT_EQ(points.y[i], points_in.y[i]);
    EXPECT_EQ(points.depth[i], points_in.depth[i]);
  }
  for (int k = 1; k <= 19; ++k) {
    for (int i = 5; i <= 10; ++i) EXPECT_EQ(table.at(k, i), -99.5);
  }
  // Every row carries the same positive first step.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(table.at(initial_step, i), table.at(initial_step, 1));
  EXPECT_GT(table.at(initial_step, 1), 0.0);
  // Negative zero is a surface point too: the same row as its positive twin would get.
  EXPECT_EQ(table.at(sigma_z, 2), 0.0);
  EXPECT_LT(table.at(u_z, 2), 0.0);
  // Layer 5 below the surface is not evaluated.
  for (int k = 1; k <= 18; ++k) EXPECT_EQ(table.at(k, 3), 0.0);

  for (auto& column : table.column) column.fill(-99.5);
  // With point_count 0 nothing is written, not even the first-step column.
  analyze_layered_system<10, 1>(s, 1, loads, 0, points, table, 1);
  for (auto& column : table.column) {
    for (double v : column) EXPECT_EQ(v, -99.5);
  }
}

TEST_F(Analysis, FirstStepChosenByTheSoftestLayer) {
  const KPoints points = point_set<10>({{1, 0, 0, 0}, {1, 36, 0, 0}});
  // Normalized by layer 1's thickness 4; the third argument 9.0 equals both the far point's 36/4
  // and the last interface depth.
  const std::array<double, 1> radius = {5.91 / 4};
  const std::array<double, 4> lambda = {1, 3, 6, 9};
  // Layers 4 and 5 tie for the softest: the first step comes from layers 1 and 5.
  LayerSystem s = pavement();
  KTable t = run(s, one_load(82, 5.91), 1, points, 2);
  EXPECT_EQ(t.at(initial_step, 1), select_initial_step(s, radius, 9.0).initial_step);
  EXPECT_EQ(t.at(initial_step, 2), t.at(initial_step, 1));
  // A layer softer than layer 5: the march of the kernel.
  s.modulus[2] = 6000;
  t = run(s, one_load(82, 5.91), 1, points, 2);
  // Layer 3 at 6000 is now softer than layer 5's 10000, so the step must match search_initial_step
  // over the interface depths.
  EXPECT_EQ(t.at(initial_step, 1), search_initial_step(s, lambda, radius, 9.0).initial_step);
}

TEST_F(Analysis, SurfaceOnlyModeKeepsSurfaceDeflections) {
  const LayerSystem s = pavement();
  const KPoints points = point_set<10>({{1, 0, 0, 0}, {1, 8, 0, 0}, {1, 12, 0, 0}, {1, 24, 0, 0}});
  const KTable all = run(s, one_load(82, 5.91), 1, points, 4, 1);
  const KTable surface = run(s, one_load(82, 5.91), 1, points, 4, 2);
  for (int i = 1; i <= 4; ++i) {
    // Mode 2 must reproduce the full mode's surface deflections within 0.2%.
    EXPECT_NEAR(surface.at(u_z, i), all.at(u_z, i), 2e-3 * std::fabs(all.at(u_z, i)));
  }
  // Below the surface only the m = 0 term and the half-space part remain.
  const KPoints deep = point_set<10>({{2, 0, 0, 6}, {1, 0, 0, 2}});
  const KTable below = run(s, one_load(82, 5.91), 1, deep, 2, 2);
  const KTable full = run(s, one_load(82, 5.91), 1, deep, 2, 1);
  EXPECT_EQ(below.at(sigma_z, 1), 0.0);
  EXPECT_LT(below.at(u_z, 1), 0.0);
  // The axis point in layer 1 at depth 2 gets the half-space value 82 (1 - 2^3 / R^3) with R =
  // sqrt(5.91^2 + 4), which differs from the layered result. The layer-2 point keeps no stress but
  // still moves downward.
  const double big_r = std::sqrt(5.91 * 5.91 + 4.0);
  EXPECT_NEAR(below.at(sigma_z, 2), 82 * (1 - 8 / (big_r * big_r * big_r)), 1e-9);
  EXPECT_NE(below.at(sigma_z, 2), full.at(sigma_z, 2));
}

TEST_F(Analysis, BrokenGuaranteesEndWithoutTrapOrEndlessLoop) {
  struct Case {
    const char* name;
    LayerSystem system;
    double radius;
  };
  // nu = 0.875 with E4 = 5000 and E5 = 10000 gives R4 = 5000 x 1.875 / (1.875 x 10000) = 0.5, the
  // zero-denominator case of the kernel tests.
  LayerSystem slipping = pavement();
  slipping.poisson_ratio[3] = 0.875;
  slipping.poisson_ratio[4] = 0.875;
  slipping.modulus[3] = 5000;
  slipping.modulus[4] = 10000;
  const Case cases[] = {
      {"radius of 100 thicknesses", pavement(), 400.0},
      {"radius beyond", pavement(), 1000.0},
      {"vanishing kernel denominator", slipping, 5.91},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KTable t =
        run(c.system, one_load(82, c.radius), 1, point_set<10>({{1, 0, 0, 0}, {2, 10, 0, 8}}), 2);
    // Radii of 100 and 250 times layer 1's thickness, and the zero denominator, must still end
    // with finite columns and a positive first step under the enabled traps.
    for (int k = 1; k <= 19; ++k) EXPECT_TRUE(std::isfinite(t.at(k, 1)));
    EXPECT_GT(t.at(initial_step, 1), 0.0);
  }
}

TEST_F(Analysis, FrictionlessInterfacesTakeSimpsonsRule) {
  LayerSystem s = pavement();
  const KPoints points = point_set<10>({{1, 0, 0, 0}, {1, 12, 0, 0}, {3, 0, 0, 20}});
  const KTable bonded = run(s, one_load(82, 5.91), 1, points, 3);
  // -0.0 compares equal to 0, so interface 1 still counts as frictionless and selects the
  // alternative kernel.
  s.interface_factor = {-0.0, 1.0, 1.0};
  const KTable frictionless = run(s, one_load(82, 5.91), 1, points, 3);
  // The first step is then exactly the float 0.1f widened to double.
  EXPECT_EQ(frictionless.at(initial_step, 1), double{0.1f});
  for (int i = 1; i <= 3; ++i) {
    for (int k = 1; k <= 18; ++k) EXPECT_TRUE(std::isfinite(frictionless.at(k, i)));
  }
  // Without shear transfer the surface deflects more.
  EXPECT_LT(frictionless.at(u_z, 1), bonded.at(u_z, 1));
  EXPECT_GT(frictionless.at(sigma_z, 1), 0.0);
}

// Interfaces 1 and 2 frictionless: no shear stress on either face, while the normal
// stress and the vertical displacement pass through and the layers slide over each
// other; the bonded interface 3 below still carries its shear.
TEST_F(Analysis, FrictionlessInterfacesCarryNoShear) {
  LayerSystem s = pavement();
  s.interface_factor = {0.0, 0.0, 1.0};
  const KTable t = run(
      s, one_load(82, 5.91), 1,
      point_set<10>(
          {{1, 8, 0, 4}, {2, 8, 0, 4}, {2, 8, 0, 12}, {3, 8, 0, 12}, {3, 8, 0, 24}, {4, 8, 0, 24}}),
      6);
  // All points sit at x = 8. Pairs 1-2 and 3-4 straddle the frictionless interfaces at depths 4
  // and 12; pair 5-6 straddles the bonded interface at 24.
  for (int i = 1; i <= 5; i += 2) {
    SCOPED_TRACE(i);
    const double scale = std::fabs(t.at(sigma_z, i));
    EXPECT_NEAR(t.at(sigma_z, i), t.at(sigma_z, i + 1), 2e-3 * scale);
    EXPECT_NEAR(t.at(u_z, i), t.at(u_z, i + 1), 2e-3 * std::fabs(t.at(u_z, i)));
    if (i < 5) {
      EXPECT_LT(std::fabs(t.at(tau_xz, i)), 1e-4 * scale);
      EXPECT_LT(std::fabs(t.at(tau_xz, i + 1)), 1e-4 * scale);
      EXPECT_GT(std::fabs(t.at(u_x, i) - t.at(u_x, i + 1)), 0.5 * std::fabs(t.at(u_x, i)));
    } else {
      // At the bonded interface tau_xz must reach 10% of |sigma_z|, so the near-zero shear above
      // is not merely small shear everywhere; both it and u_x must be continuous to 0.2%.
      EXPECT_GT(t.at(tau_xz, i), 0.1 * scale);
      EXPECT_NEAR(t.at(tau_xz, i), t.at(tau_xz, i + 1), 2e-3 * t.at(tau_xz, i));
      EXPECT_NEAR(t.at(u_x, i), t.at(u_x, i + 1), 2e-3 * std::fabs(t.at(u_x, i)));
    }
  }
}

}  // namespace
}  // namespace layered_elastic
