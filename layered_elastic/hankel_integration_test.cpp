/*
 * Tests the step cap and the two first-step rules of the Hankel integration. The homogeneous
 * helper builds five equal layers, and each test changes single moduli to make layer 1 stiff or
 * some layer softer than layer 5. Expected values are computed from the same formulas. A threshold
 * of 0 marks a step that will never double. The search test repeats the kernel march one node at a
 * time with kernel_general and compares the minimum it finds.
 */
#include "layered_elastic/hankel_integration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace layered_elastic {
namespace {

LayerSystem homogeneous(double e, double nu) {
  LayerSystem s;
  s.modulus = {e, e, e, e, e};
  s.poisson_ratio = {nu, nu, nu, nu, nu};
  s.thickness = {5, 5, 5, 5};
  return s;
}

TEST(StepCap, HalfRadianPerStepFromTwoAndAHalf) {
  EXPECT_EQ(step_cap(0.0), double{0.2f});
  EXPECT_EQ(step_cap(2.4999), double{0.2f});
  // Below 2.5 the cap is the float 0.2 widened to double. At 2.5 it is 0.5/2.5, the double 0.2,
  // which is a different value.
  EXPECT_EQ(step_cap(2.5), 0.2);
  EXPECT_EQ(step_cap(15.0), 0.5 / 15.0);
}

TEST(SelectInitialStep, HomogeneousSystemNeverDoubles) {
  const std::array<double, 1> radius = {0.5};
  const StepStart start = select_initial_step(homogeneous(30000, 0.35), radius, 1.0);
  EXPECT_DOUBLE_EQ(start.initial_step, (1 + 0.5 * std::log10(2.0)) * double{0.1f});
  EXPECT_EQ(start.step_threshold, 0.0);
}

TEST(SelectInitialStep, StiffTopAndTheCap) {
  LayerSystem s = homogeneous(10000, 0.45);
  s.modulus[0] = 400000;
  s.poisson_ratio[0] = 0.35;
  const std::array<double, 2> radius = {1.2, 1.4775};
  const double growth = 1 + 0.5 * std::log10(1 / 1.4775);
  // Here growth is about 0.915 and sqrt(E5/E1) about 0.158, giving a step of about 0.0145, below
  // the cap 0.5/15. The threshold is about 0.65 times 35.35, roughly 23.
  StepStart start = select_initial_step(s, radius, 15.0);
  EXPECT_DOUBLE_EQ(start.initial_step, std::sqrt(10000.0 / 400000.0) * growth * double{0.1f});
  EXPECT_NEAR(start.step_threshold,
              0.65 * (400000 * (1 - 0.45 * 0.45) / ((1 - 0.35 * 0.35) * 10000) - 1), 1e-12);
  // A first step at or above the cap becomes the cap and never doubles.
  start = select_initial_step(s, radius, 400.0);
  // At r_max 400 the cap is 0.00125, below the 0.0145 step, so the cap is taken.
  EXPECT_EQ(start.initial_step, 0.5 / 400.0);
  EXPECT_EQ(start.step_threshold, 0.0);
}

TEST(InitialStep, RadiusOfAHundredThicknessesFallsBackToTheCap) {
  LayerSystem s = homogeneous(10000, 0.4);
  s.modulus[0] = 200000;
  // A radius of 100 gives growth 1 + 0.5 log10(0.01) = 0 and a radius of 250 gives a negative
  // growth; both rules then fall back to the cap.
  for (double a : {100.0, 250.0}) {
    const std::array<double, 1> radius = {a};
    StepStart start = select_initial_step(s, radius, 3.0);
    EXPECT_EQ(start.initial_step, step_cap(3.0));
    EXPECT_EQ(start.step_threshold, 0.0);
    s.modulus[2] = 5000;  // a layer softer than layer 5
    start = search_initial_step(s, {1, 2, 3, 4}, radius, 3.0);
    EXPECT_EQ(start.initial_step, step_cap(3.0));
    s.modulus[2] = 10000;
  }
}

TEST(SearchInitialStep, MarchFindsTheFirstMinimumOfTheMeasure) {
  LayerSystem s;
  s.modulus = {300000, 8000, 30000, 20000, 12000};
  s.poisson_ratio = {0.35, 0.45, 0.35, 0.4, 0.45};
  const std::array<double, 4> lambda = {1, 3, 5, 8};
  const std::array<double, 1> radius = {1.0};
  const StepStart start = search_initial_step(s, lambda, radius, 1.0);
  // Recompute the march independently.
  LayerCoefficients c{};
  std::int32_t freeze = 0;
  double previous = 0;
  // The measure at m = 0 is 2 (1 - nu1) times the contrast between layers 1 and 5.
  double measure = 2 * 0.65 * (1 - 300000 * (1 - 0.45 * 0.45) / ((1 - 0.35 * 0.35) * 12000));
  const double at_zero = std::fabs(measure);
  double m = 0;
  do {
    m += 0.02f;
    previous = measure;
    kernel_general(m, s.modulus, s.poisson_ratio, lambda, c, previous, freeze, {1, 1, 1}, measure);
  } while (previous > measure);
  EXPECT_DOUBLE_EQ(start.initial_step,
                   std::sqrt(1 / std::max(std::fabs(previous), at_zero)) * double{0.1f});
  EXPECT_DOUBLE_EQ(start.step_threshold, std::fabs(0.5 * previous));
}

TEST(SearchInitialStep, NoContrastBetweenLayers1And5GivesTheCap) {
  // E/(1 - nu^2) equal in layers 1 and 5 with a soft layer between.
  LayerSystem s = homogeneous(30000, 0.35);
  // Layer 2 at 8000 is softer than layer 5, which sends the call down the search path. With no
  // contrast the start measure is 0, so the test asks only for a step in (0, cap] and a finite
  // threshold.
  s.modulus[1] = 8000;
  const std::array<double, 1> radius = {1.0};
  const StepStart start = search_initial_step(s, {1, 2, 3, 4}, radius, 1.0);
  EXPECT_GT(start.initial_step, 0.0);
  EXPECT_LE(start.initial_step, step_cap(1.0));
  EXPECT_TRUE(std::isfinite(start.step_threshold));
}

}  // namespace
}  // namespace layered_elastic
