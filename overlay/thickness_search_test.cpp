#include "overlay/thickness_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace overlay {
namespace {

TEST(ThicknessStep, StepsAreWholeIncrements) {
  EXPECT_EQ(step_increments(5.0, 0.5f), 10);
  EXPECT_EQ(step_increments(5.0, 0.3f), 17);           // 5.1 in
  EXPECT_EQ(step_increments(5.0, 2.0f * 0.3937f), 6);  // 4.7244 in
  EXPECT_EQ(step_increments(0.5, 2.0f), 0);

  const SearchLimits metric{4.0f, 2.0f, 0.3937f};
  const ThicknessStep s = thickness_search_step(700.0f, 4.0f * 0.3937f, metric);
  EXPECT_FALSE(s.ends);
  EXPECT_EQ(s.increments, 6);
  EXPECT_NEAR(s.thickness, 4.0 * 0.3937 + 6 * 2.0 * 0.3937, 1e-5);
}

TEST(ThicknessStep, TableBoundaries) {
  const SearchLimits limits{2.0f, 0.5f, 1.0f};
  struct Case {
    float dmax;
    float h1;
    bool ends;
    std::int32_t increments;
  };
  const Case cases[] = {
      {600.5f, 2.0f, false, 10}, {600.0f, 2.0f, false, 9},  {250.0f, 2.0f, false, 8},
      {180.0f, 2.0f, false, 7},  {100.0f, 2.0f, false, 6},  {30.0f, 2.0f, false, 5},
      {25.0f, 2.0f, false, 4},   {15.0f, 2.0f, false, 3},   {10.0f, 2.0f, false, 2},
      {4.0f, 2.0f, false, 1},    {3.5f, 2.0f, false, 1},    {3.0f, 2.0f, false, 1},
      {1.0001f, 2.0f, false, 1}, {1.0f, 2.0f, true, 0},     {0.6f, 2.0f, true, 0},
      {0.59f, 2.0f, true, 0},    {0.59f, 7.0f, false, -10},
  };
  for (const Case& c : cases) {
    const ThicknessStep s = thickness_search_step(c.dmax, c.h1, limits);
    EXPECT_EQ(s.ends, c.ends) << c.dmax;
    EXPECT_EQ(s.increments, c.increments) << c.dmax;
  }
}

TEST(ThicknessStep, MovesAtLeastOneIncrementAndNeverBelowTheMinimum) {
  const SearchLimits wide{2.0f, 2.0f, 1.0f};  // steps 0.5 in round to no increment
  ThicknessStep s = thickness_search_step(3.5f, 2.0f, wide);
  EXPECT_EQ(s.increments, 1);
  EXPECT_FLOAT_EQ(s.thickness, 4.0f);

  const SearchLimits limits{2.0f, 0.5f, 1.0f};
  s = thickness_search_step(0.1f, 3.0f, limits);  // down 5 in from 3 in
  EXPECT_FALSE(s.ends);
  EXPECT_FLOAT_EQ(s.thickness, 2.0f);
}

// A fake trial: DMAX from the thickness; records the thicknesses tried.
struct FakeStation {
  std::function<float(float)> damage_at;
  std::vector<float> tried{};
  TrialDamage operator()(OverlayState& state) {
    const float h = state.layer_thickness[0];
    tried.push_back(h);
    const float d = damage_at(h);
    state.strain_new_ac[0] = 100.0f * h;  // marks which trial left its results
    return {d, d, 0.0f, 0.0f};
  }
};

TEST(ThicknessSearch, EndsWithDamageBetweenLimitsOrAtTheMinimum) {
  const SearchLimits limits{2.0f, 0.5f, 1.0f};
  OverlayState state;
  state.layer_thickness[0] = 2.0f;
  FakeStation station{[](float h) { return 2000.0f * std::pow(h, -4.0f); }};
  const TrialDamage d = search_thickness(state, limits, std::ref(station)).damage;
  EXPECT_GE(d.dmax, 0.6f);
  EXPECT_LE(d.dmax, 1.0f);
  EXPECT_EQ(state.strain_new_ac[0], 100.0f * state.layer_thickness[0]);
  for (float h : station.tried) {
    EXPECT_GE(h, 2.0f);
    EXPECT_NEAR(std::fmod(h - 2.0f, 0.5f), 0.0f, 1e-4f);
  }

  OverlayState thin;
  thin.layer_thickness[0] = 2.0f;
  FakeStation light{[](float) { return 0.1f; }};
  EXPECT_FLOAT_EQ(search_thickness(thin, limits, std::ref(light)).damage.dmax, 0.1f);
  EXPECT_EQ(light.tried.size(), 1u);
}

// A search that comes back to a thickness it has tried ends at the thinnest trial
// whose largest damage is at most 1, with that trial's results, whichever came last.
TEST(ThicknessSearch, ARevisitEndsAtTheThinnestPassingTrial) {
  struct Case {
    const char* what;
    float (*damage_at)(float);
    std::vector<float> tried;
    float thickness;  // where the search ends
    float dmax;
  };
  const Case cases[] = {
      // 2.0 -> 2.5 -> down to the minimum 2.0 again: the last trial is the one chosen.
      {"from above 1 to below 0.6 within one increment",
       [](float h) { return h < 2.25f ? 1.5f : 0.3f; },
       {2.0f, 2.5f},
       2.5f,
       0.3f},
      // Up to 15.5, down twice to 5.5, up again to 12.5, whose step of 3 in comes back
      // to 15.5: the results go back from 12.5 to the earlier, thinner 10.5.
      {"the last trial a thicker failing one",
       [](float h) {
         static constexpr std::array<std::array<float, 2>, 8> damage{{{2.0f, 300.0f},
                                                                      {6.5f, 300.0f},
                                                                      {11.0f, 300.0f},
                                                                      {15.5f, 0.3f},
                                                                      {10.5f, 0.4f},
                                                                      {5.5f, 20.0f},
                                                                      {7.5f, 700.0f},
                                                                      {12.5f, 50.0f}}};
         for (const auto& [thickness, dmax] : damage)
           if (std::fabs(h - thickness) < 1e-3f) return dmax;
         return 1.0e6f;  // not a thickness of this search
       },
       {2.0f, 6.5f, 11.0f, 15.5f, 10.5f, 5.5f, 7.5f, 12.5f},
       10.5f,
       0.4f},
  };
  const SearchLimits limits{2.0f, 0.5f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OverlayState state;
    state.layer_thickness[0] = 2.0f;
    FakeStation station{c.damage_at};
    const SearchOutcome outcome = search_thickness(state, limits, std::ref(station));
    EXPECT_EQ(station.tried, c.tried);
    EXPECT_TRUE(outcome.damage_limit_reached);
    EXPECT_FLOAT_EQ(outcome.damage.dmax, c.dmax);
    EXPECT_FLOAT_EQ(state.layer_thickness[0], c.thickness);
    EXPECT_EQ(state.strain_new_ac[0], 100.0f * c.thickness);
  }
}

// No trial brings the damage down to 1: the search ends at its thickest trial, with
// that trial's damage and results.
TEST(ThicknessSearch, WithoutAPassingTrialEndsAtTheThickestTrial) {
  const SearchLimits limits{2.0f, 0.5f, 1.0f};
  OverlayState state;
  state.layer_thickness[0] = 2.0f;
  FakeStation station{[](float h) { return 2000.0f / h; }};  // 20 at 100 in
  const SearchOutcome outcome = search_thickness(state, limits, std::ref(station));
  ASSERT_GT(station.tried.size(), 2u);
  const float thickest = *std::max_element(station.tried.begin(), station.tried.end());
  EXPECT_FALSE(outcome.damage_limit_reached);
  EXPECT_EQ(state.layer_thickness[0], thickest);
  EXPECT_EQ(outcome.damage.dmax, 2000.0f / thickest);
  EXPECT_EQ(state.strain_new_ac[0], 100.0f * thickest);
}

// A damage that no thickness brings down: the search climbs to the largest thickness
// the report prints (99.99 in or cm) and stops there, saying so.
TEST(ThicknessSearch, ADamageNoThicknessBringsDownStopsAtTheLargestPrintedThickness) {
  struct Case {
    SearchLimits limits;
    float largest;  // the last trial thickness, in the station's units
  };
  const Case cases[] = {{{2.0f, 0.5f, 1.0f}, 99.5f},      // steps of 5 in reach 97, then one of 2.5
                        {{2.0f, 0.3f, 1.0f}, 99.8f},      // 2 + 326 x 0.3
                        {{3.0f, 2.0f, 0.3937f}, 99.0f},   // metric: 3 + 48 x 2 cm
                        {{1.0f, 0.01f, 1.0f}, 99.99f},    // the finest increment ends on the limit
                        {{99.99f, 0.5f, 1.0f}, 99.99f}};  // a minimum at the limit tries it alone
  for (const Case& c : cases) {
    OverlayState state;
    state.layer_thickness[0] = c.limits.min_thickness * c.limits.length_factor;
    FakeStation failing{[](float) { return 700.0f; }};
    const SearchOutcome outcome = search_thickness(state, c.limits, std::ref(failing));
    EXPECT_FALSE(outcome.damage_limit_reached) << c.largest;
    EXPECT_FLOAT_EQ(outcome.damage.dmax, 700.0f);
    EXPECT_NEAR(thickness_as_printed(state.layer_thickness[0], c.limits), c.largest, 1e-3)
        << c.largest;
    EXPECT_TRUE(prints(failing.tried.back(), c.limits));
    for (std::size_t i = 1; i < failing.tried.size(); ++i)
      EXPECT_GT(failing.tried[i], failing.tried[i - 1]);
    EXPECT_LT(failing.tried.size(), 30u) << c.largest;
  }

  // A damage that passes on the way up keeps the search's normal end.
  OverlayState state;
  state.layer_thickness[0] = 2.0f;
  FakeStation passing{[](float h) { return h < 90.0f ? 700.0f : 0.8f; }};
  EXPECT_TRUE(search_thickness(state, {2.0f, 0.5f, 1.0f}, std::ref(passing)).damage_limit_reached);
  EXPECT_FLOAT_EQ(state.layer_thickness[0], 92.0f);
}

}  // namespace
}  // namespace overlay
