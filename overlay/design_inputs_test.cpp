/*
 * Unit tests of the design inputs: the design traffic of each traffic type with and without
 * growth, the seasonal split, the metric conversion of tire data and temperatures, and the checks
 * that refuse values together with the record they come from.
 */
#include "overlay/design_inputs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "overlay/example_general_data.h"

namespace overlay {
namespace {

TEST(DesignTraffic, EveryTrafficTypeWithAndWithoutGrowth) {
  EXPECT_FLOAT_EQ(growth_factor(20.0f, 0.0f), 20.0f);
  // 1.05^20 is about 2.653, so G is about 33.07.
  EXPECT_NEAR(growth_factor(20.0f, 5.0f), (std::pow(1.05, 20.0) - 1.0) / 0.05, 1e-4);

  struct Case {
    TrafficData traffic;
    double expected;
  };
  TrafficData type0;
  type0.traffic_type = 0;
  type0.esal = 2.0e6f;
  type0.lane_factor = 0.9f;
  TrafficData type1 = type0;
  type1.traffic_type = 1;
  type1.esal = 1.5e5f;
  type1.design_years = 20.0f;
  type1.growth_percent = 5.0f;
  TrafficData type1_flat = type1;
  // A growth of exactly 0 takes the n branch, so G is 20.
  type1_flat.growth_percent = 0.0f;
  TrafficData type7;
  // Type 7 is neither 0 nor 1, so it takes the ADT formula: 365 × 8000 × 0.12 × 0.8 × 0.6 × 15 =
  // 2,522,880.
  type7.traffic_type = 7;
  type7.adt = 8000.0f;
  type7.truck_percent = 12.0f;
  type7.truck_factor = 0.8f;
  type7.design_years = 15.0f;
  type7.growth_percent = 0.0f;
  type7.lane_factor = 0.6f;
  const double g20 = (std::pow(1.05, 20.0) - 1.0) / 0.05;
  const Case cases[] = {
      {type0, 2.0e6 * 0.9},
      {type1, 1.5e5 * 0.9 * g20},
      {type1_flat, 1.5e5 * 0.9 * 20.0},
      {type7, 365.0 * 8000.0 * 0.12 * 0.8 * 0.6 * 15.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(design_traffic(c.traffic), c.expected, c.expected * 1e-6) << c.traffic.traffic_type;
}

TEST(DesignTraffic, SeasonalSplitFollowsPeriodTimesVolume) {
  GeneralData g = example_general_data();
  g.period_months = {2.0f, 4.0f, 3.0f, 3.0f};
  g.traffic_volume = {1.0f, 1.5f, 0.0f, 0.5f};
  std::array<float, season_count> nseas{};
  split_traffic(g, 1.0e6f, nseas);
  // The products L V are 2, 6, 0 and 1.5, so summer gets 6 / 9.5 of the traffic, about 631579.
  const double s = 2.0 + 6.0 + 0.0 + 1.5;
  EXPECT_NEAR(nseas[0], 2.0 / s * 1e6, 1.0);
  EXPECT_NEAR(nseas[1], 6.0 / s * 1e6, 1.0);
  // A season with volume 0 gets exactly 0.
  EXPECT_EQ(nseas[2], 0.0f);
  EXPECT_NEAR(nseas[0] + nseas[1] + nseas[2] + nseas[3], 1.0e6, 1.0);
}

TEST(Wheels, MetricTireDataAndTemperaturesConverted) {
  GeneralData g = example_general_data();
  g.units = 0;
  g.tire_load = 20000.0f;    // N
  g.tire_pressure = 700.0f;  // kPa
  g.dual_spacing = 34.0f;    // cm
  g.air_temperature = {10.0f, 25.0f, -5.0f, 0.0f};
  const GeneralData as_read = g;
  OverlayState state;
  set_up_wheels(g, state);
  const std::array<float, season_count> fahrenheit = air_temperatures_f(g);
  // The factors are taken as floats widened to double, as set_up_wheels does, so the expected
  // values round the same way.
  const double load = 20000.0 * 0.2248f;
  const double pressure = 700.0 * 0.145f;
  EXPECT_FLOAT_EQ(state.wheel_load[1], static_cast<float>(load));
  EXPECT_FLOAT_EQ(state.tire_pressure[0], static_cast<float>(pressure));
  // This is about sqrt(4496 / (101.5 π)), roughly 3.76 in.
  EXPECT_NEAR(state.contact_radius[0], std::sqrt(load / (pressure * 3.1415927)), 1e-5);
  EXPECT_EQ(state.contact_radius[0], state.contact_radius[1]);
  EXPECT_FLOAT_EQ(state.wheel_x[0], -0.5f * 34.0f * 0.3937f);
  EXPECT_FLOAT_EQ(state.wheel_x[1], 0.5f * 34.0f * 0.3937f);
  EXPECT_EQ(state.wheel_y[0], 0.0f);
  // 10 °C is 50 °F, -5 °C is 23 °F and 0 °C is 32 °F.
  EXPECT_FLOAT_EQ(fahrenheit[0], 50.0f);
  EXPECT_FLOAT_EQ(fahrenheit[2], 23.0f);
  EXPECT_FLOAT_EQ(fahrenheit[3], 32.0f);
  // The record stays as read: the report prints it so.
  EXPECT_EQ(g.tire_load, as_read.tire_load);
  EXPECT_EQ(g.dual_spacing, as_read.dual_spacing);
  EXPECT_EQ(g.air_temperature, as_read.air_temperature);

  const GeneralData e = example_general_data();
  set_up_wheels(e, state);
  EXPECT_EQ(state.wheel_load[0], 4500.0f);
  EXPECT_EQ(air_temperatures_f(e)[1], 82.0f);
}

TEST(InputChecks, RefuseValuesOutsideTheDesign) {
  EXPECT_EQ(check_general_data(example_general_data()), "");
  struct Case {
    const char* what;
    void (*edit)(GeneralData&);
    const char* message_part;
  };
  const Case cases[] = {
      {"units 2", [](GeneralData& g) { g.units = 2; }, "record 2: units switch 2"},
      {"pressure 0", [](GeneralData& g) { g.tire_pressure = 0.0f; }, "record 3: tire pressure"},
      {"load negative", [](GeneralData& g) { g.tire_load = -1.0f; }, "record 3: design tire load"},
      {"period 0", [](GeneralData& g) { g.period_months[2] = 0.0f; }, "record 9: fall period"},
      {"no traffic",
       [](GeneralData& g) {
         // All volumes 0 make the period-weighted sum 0, which is refused as record 7.
         g.traffic_volume = {0.0f, 0.0f, 0.0f, 0.0f};
       },
       "record 7"},
  };
  for (const Case& c : cases) {
    GeneralData g = example_general_data();
    c.edit(g);
    const std::string problem = check_general_data(g);
    EXPECT_NE(problem.find(c.message_part), std::string::npos) << c.what << ": " << problem;
  }

  TrafficData t;
  t.traffic_type = 1;
  t.esal = 1.0e5f;
  t.design_years = 20.0f;
  t.lane_factor = 1.0f;
  t.growth_percent = 4.0f;
  EXPECT_EQ(check_traffic_data(t), "");
  // -100 % makes the base 1 + r equal to 0, which is refused.
  t.growth_percent = -100.0f;
  EXPECT_NE(check_traffic_data(t).find("annual growth -100"), std::string::npos);
  // 900 × log10(11) is about 937, above the power limit of 30.
  t.growth_percent = 1000.0f;
  t.design_years = 900.0f;
  EXPECT_NE(check_traffic_data(t).find("no finite traffic"), std::string::npos);

  StandardValues sv{70.0f, 4.47e17f, -3.291f, -0.854f, 9.94e17f, -4.477f};
  EXPECT_EQ(check_standard_values(sv), "");
  sv.rutting_e = 1.0e30f;  // as stored, not above the 4-byte limit
  EXPECT_EQ(check_standard_values(sv), "");
  // A coefficient of 0 fails check_positive and is named as record 3.
  sv.rutting_e = 0.0f;
  EXPECT_NE(check_standard_values(sv).find("record 3"), std::string::npos);
}

}  // namespace
}  // namespace overlay
