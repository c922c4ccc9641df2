/*
 * Tests the axis scaling: nice_scale on typical basin ranges, on two thousand random ranges and on
 * flat, reversed or non-finite input; plan_ticks keeping a record's range and increment or
 * replacing ones that cannot be drawn; to_pixel at the ends and middle of an axis; and
 * format_label's decimals and its dropping of the minus sign. is_multiple and is_round check
 * results by property where exact values are not listed.
 */
#include "charting/axis_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace charting {
namespace {

bool is_multiple(double value, double increment) {
  // The tolerance is one millionth of an increment, measured in steps rather than absolute units.
  const double q = value / increment;
  return std::abs(q - std::round(q)) < 1e-6;
}

// 1, 2, 2.5 or 5 times a power of ten.
bool is_round(double increment) {
  // The 1e-12 nudge stops an exact power of ten whose log10 comes out just below an integer from
  // being given the decade below. A factor of 10 is still accepted in case that happens.
  const double step = std::pow(10.0, std::floor(std::log10(increment) + 1e-12));
  const double f = increment / step;
  for (double nice : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (std::abs(f - nice) < 1e-9) return true;
  return false;
}

TEST(AxisScale, RoundRangesOfTypicalBasins) {
  struct Case {
    double low, high;
    double want_low, want_high, want_increment;
    std::int32_t want_decimals;
  };
  // Example trace for 0.0013..0.0092: the span is 0.0079, a sixth is about 0.00132, the power of
  // ten is 0.001 and the factor 1.32 rounds up to 2, giving 0.002. The ends snap to 0 and 5 steps,
  // 0.01, and 0.002 needs three decimals.
  const Case cases[] = {
      {0, 60, 0, 60, 10, 0},         // sensor offsets in inches
      {0, 150, 0, 150, 25, 0},       // in centimetres
      {-20.1, -1.8, -25, 0, 5, 0},   // deflections in mils, negated
      {-530, -54, -600, 0, 100, 0},  // in microns
      {0.0013, 0.0092, 0, 0.01, 0.002, 3},
      {-3.3, 4.1, -4, 6, 2, 0},
      {12, 18, 12, 18, 1, 0},
      {0, 0.75, 0, 0.8, 0.2, 1},
  };
  for (const auto& c : cases) {
    const AxisScale s = nice_scale(c.low, c.high);
    EXPECT_DOUBLE_EQ(s.low, c.want_low) << c.low << ".." << c.high;
    EXPECT_DOUBLE_EQ(s.high, c.want_high) << c.low << ".." << c.high;
    EXPECT_DOUBLE_EQ(s.increment, c.want_increment) << c.low << ".." << c.high;
    EXPECT_EQ(s.decimals, c.want_decimals) << c.low << ".." << c.high;
  }
}

TEST(AxisScale, AnyRangeIsCoveredInRoundSteps) {
  // A fixed seed makes every run test the same ranges.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> exponent(-6, 6);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int trial = 0; trial < 2000; ++trial) {
    const double scale = std::pow(10.0, exponent(random));
    double a = unit(random) * scale, b = unit(random) * scale;
    if (a > b) std::swap(a, b);
    const AxisScale s = nice_scale(a, b);
    ASSERT_LE(s.low, a) << a << ".." << b;
    ASSERT_GE(s.high, b) << a << ".." << b;
    ASSERT_TRUE(is_round(s.increment)) << s.increment;
    ASSERT_TRUE(is_multiple(s.low, s.increment) && is_multiple(s.high, s.increment));
    const double intervals = (s.high - s.low) / s.increment;
    // Rounding a sixth of the span up can cut six intervals to just over three (a factor just
    // above 5 becomes 10), hence the floor of 2.9. Snapping the ends outward only adds intervals.
    ASSERT_GE(intervals, 2.9) << a << ".." << b;
    ASSERT_LE(intervals, 14.1) << a << ".." << b;
  }
}

TEST(AxisScale, FlatAndUnusableRangesStillGetAnAxis) {
  struct Case {
    const char* name;
    double low, high;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"flat basin", -10, -10}, {"nearly flat", -10.002, -9.999},
      {"all zero", 0, 0},       {"below any magnitude", 1e-35, 1e-35},
      {"reversed", 5, 1},       {"not a number", std::nan(""), 3},
      {"infinite", -inf, inf},  {"huge", 3e38, 3e38},
  };
  for (const auto& c : cases) {
    const AxisScale s = nice_scale(c.low, c.high);
    EXPECT_TRUE(std::isfinite(s.low) && std::isfinite(s.high)) << c.name;
    EXPECT_GT(s.high, s.low) << c.name;
    EXPECT_GT(s.increment, 0) << c.name;
    const double intervals = (s.high - s.low) / s.increment;
    EXPECT_GE(intervals, 2.9) << c.name;
    EXPECT_LE(intervals, 14.1) << c.name;
    // Infinite and NaN ends are clamped or zeroed first, so the covering check applies only to
    // finite input.
    if (std::isfinite(c.low) && std::isfinite(c.high)) {
      EXPECT_LE(s.low, std::min(c.low, c.high)) << c.name;
      EXPECT_GE(s.high, std::max(c.low, c.high)) << c.name;
    }
  }
  // The flat basin sits in the middle of its axis, which spans 2% of its depth.
  const AxisScale flat = nice_scale(-10, -10);
  // Trace for -10: the magnitude is 10, so the minimum span is 0.2 and the range becomes
  // -10.1..-9.9. A sixth is about 0.033, which rounds to 0.05, and the ends land on -10.1 and
  // -9.9, which keeps the middle at -10.
  EXPECT_NEAR(0.5 * (flat.low + flat.high), -10, 0.1);
  EXPECT_GE(flat.high - flat.low, 0.2);
  EXPECT_LE(flat.high - flat.low, 0.4);
  const AxisScale zero = nice_scale(0, 0);
  // With magnitude 0 the minimum span is 2, giving -1..1; a sixth, 0.33, rounds to 0.5, and both
  // ends are already multiples of it.
  EXPECT_DOUBLE_EQ(zero.low, -1);
  EXPECT_DOUBLE_EQ(zero.high, 1);
}

// Fields not set here keep AxisRecord's defaults.
AxisRecord axis(double low, double high, double increment, std::int32_t decimals) {
  AxisRecord a;
  a.range_low = low;
  a.range_high = high;
  a.increment = increment;
  a.label_decimals = decimals;
  return a;
}

TEST(AxisScale, TicksKeepTheRecordsRangeAndIncrementWhenTheyCanBeDrawn) {
  struct Case {
    AxisRecord axis;
    double low, high, increment;
    std::int64_t first, last;
  };
  // Traces: for 0..59.1 by 10 the last tick is floor(5.91) = 5. For an increment of 1e-9, 60/50 =
  // 1.2 exceeds it, so a round increment of 10 is used. With 0 decimals the finest step is 1, so
  // 0.25 becomes 1, and for 0..0.6 the high end rises to ceil(0.6) = 1.
  const Case cases[] = {
      {axis(0, 60, 10, 1), 0, 60, 10, 0, 6},
      {axis(0, 59.1, 10, 1), 0, 59.1, 10, 0, 5},         // the range ends between ticks
      {axis(-0.3, 0.3, 0.1, 1), -0.3, 0.3, 0.1, -3, 3},  // ends that are multiples in decimal
      {axis(0, 60, 0, 1), 0, 60, 10, 0, 6},              // no increment: a round one
      {axis(0, 60, 1e-9, 1), 0, 60, 10, 0, 6},           // too fine to draw
      {axis(0, 3, 0.25, 0), 0, 3, 1, 0, 3},              // finer than the decimals show
      {axis(0, 0.6, 0.25, 0), 0, 1, 1, 0, 1},            // ... and the range widened to ticks
  };
  for (const auto& c : cases) {
    const TickPlan t = plan_ticks(c.axis);
    EXPECT_DOUBLE_EQ(t.low, c.low) << c.axis.range_high << " by " << c.axis.increment;
    EXPECT_DOUBLE_EQ(t.high, c.high) << c.axis.range_high << " by " << c.axis.increment;
    EXPECT_DOUBLE_EQ(t.increment, c.increment) << c.axis.range_high << " by " << c.axis.increment;
    EXPECT_EQ(t.first, c.first) << c.axis.range_high << " by " << c.axis.increment;
    EXPECT_EQ(t.last, c.last) << c.axis.range_high << " by " << c.axis.increment;
  }
  // An empty or broken range takes the round scaling's.
  for (const AxisRecord& a : {axis(0, 0, 10, 1), axis(5, 1, 1, 1), axis(std::nan(""), 1, 1, 1),
                              axis(1e30, 1e30 * (1 + 1e-15), 1, 1)}) {
    const TickPlan t = plan_ticks(a);
    EXPECT_GT(t.high, t.low);
    EXPECT_GE(t.last, t.first);
    EXPECT_LE(t.last - t.first, max_labelled_intervals);
  }
}

TEST(AxisScale, PixelsRunFromOneEndOfTheAxisToTheOther) {
  // Pixels run from 300 at -25 down to 50 at 0, so the midpoint -12.5 lands halfway, at 175.
  const TickPlan t = plan_ticks(axis(-25, 0, 5, 2));
  EXPECT_DOUBLE_EQ(to_pixel(t, -25, 300, 50), 300);
  EXPECT_DOUBLE_EQ(to_pixel(t, 0, 300, 50), 50);
  EXPECT_DOUBLE_EQ(to_pixel(t, -12.5, 300, 50), 175);
  // Far-off values stay finite.
  EXPECT_TRUE(std::isfinite(to_pixel(t, 3e38, 300, 50)));
  // clamp_finite turns NaN into 0, which maps to pixel 50.
  EXPECT_TRUE(std::isfinite(to_pixel(t, std::nan(""), 300, 50)));
}

TEST(AxisScale, LabelsShowTheGivenDecimals) {
  struct Case {
    double value;
    std::int32_t decimals;
    const char* text;
  };
  // -0.001 at two decimals prints as "-0.00"; the minus is dropped because no digit is nonzero.
  // 12.5 at zero decimals gives "12" because snprintf rounds an exact half to even.
  const Case cases[] = {
      {60, 1, "60.0"},   {-25, 2, "-25.00"},   {0.35, 2, "0.35"}, {-0.001, 2, "0.00"},
      {-0.0, 1, "0.0"},  {12.5, 0, "12"},      {7, 0, "7"},       {-1e-17, 3, "0.000"},
      {150, 1, "150.0"}, {-600, 2, "-600.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(format_label(c.value, c.decimals).view()), c.text) << c.value;
  // 1e300 with nine decimals needs over 300 characters; snprintf stops at the buffer, and length
  // is capped at 47.
  EXPECT_LT(format_label(1e300, 9).length, 48u);  // cut, not overrun
}

}  // namespace
}  // namespace charting
