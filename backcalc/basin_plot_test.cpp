#include "backcalc/basin_plot.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "charting/chart_test_support.h"
#include "runtime/units.h"
#include "window_shell/drawing.h"
#include "window_shell/png_writer.h"
#include "window_shell/window_shell.h"

namespace backcalc {
namespace {

using charting::testing_support::count_in;
using charting::testing_support::find_frame;
using charting::testing_support::find_text;
using charting::testing_support::Frame;
using charting::testing_support::pixel_of;
using window_shell::Picture;
using window_shell::pixel_at;
using window_shell::PixelRect;

constexpr int graphics_unit = 12;
constexpr int black = 0, dark_blue = 1, dark_green = 2, light_grey = 7, yellow = 14, white = 15;
// Of the plot's text and marks in the default 640 x 480 graphics window: labels 14
// pixels high.
constexpr int scale = 2;

struct Basin {
  std::vector<float> r, meas, calc;
};

// Seven sensors of an English run (in, mils); the fit misses every sensor by about
// a mil, so the calculated line passes clear of the measured markers.
const Basin english{{0, 8, 12, 18, 24, 36, 60},
                    {20.1f, 15.3f, 13.0f, 10.2f, 8.1f, 5.4f, 2.9f},
                    {19.0f, 16.4f, 12.0f, 11.3f, 7.1f, 6.4f, 1.8f}};
// The same shape in a metric run (cm, microns).
const Basin metric{{0, 20, 30, 45, 60, 90, 150},
                   {510, 390, 330, 260, 205, 137, 74},
                   {530, 370, 350, 240, 225, 117, 54}};

std::string padded(std::string text, std::size_t length = 80) {
  text.resize(length, ' ');
  return text;
}

class BasinPlotTest : public testing::Test {
 protected:
  void SetUp() override {
    window_shell::start_frame("Korvadin");
    runtime::open_window_unit(graphics_unit, "Graphics Output", false);
    // Black, so that what the plot leaves alone shows apart from its dark blue.
    window_shell::focus_window(graphics_unit);
    window_shell::background_colour(black);
    window_shell::clear_window();
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  }
  void TearDown() override {
    fedisableexcept(FE_ALL_EXCEPT);
    runtime::close_unit(graphics_unit);
  }

  Picture plot(const Basin& b, const std::string& title = padded("Station: 1+000 - Drop No:  1")) {
    const auto n = static_cast<std::int32_t>(b.r.size());
    plot_basin(title, n, b.r, b.meas, b.calc);
    return *window_shell::window_picture(graphics_unit);
  }
};

// The axes as the kit's round scaling gives them for the two runs, worked by hand.
struct ExpectedAxes {
  double x_high, x_increment, y_low, y_increment;
  const char* last_x_label;
  const char* lowest_y_label;
};

void expect_basin_picture(const Picture& p, const Basin& b, const ExpectedAxes& axes) {
  // Viewport: the whole window, nothing of its own black background left.
  const int viewport_bottom = p.height - 1;
  EXPECT_EQ(count_in(p, {0, 0, p.width - 1, p.height - 1}, black), 0);
  for (const auto& [x, y] : std::array<std::pair<int, int>, 4>{
           {{0, 0}, {p.width - 1, 0}, {0, viewport_bottom}, {p.width - 1, viewport_bottom}}})
    EXPECT_EQ(pixel_at(p, x, y), dark_blue) << x << "," << y;

  const Frame f = find_frame(p, light_grey);
  ASSERT_GT(f.right - f.left, p.width / 2);
  ASSERT_GT(f.bottom - f.top, viewport_bottom / 2);
  ASSERT_LT(f.bottom, viewport_bottom);
  const PixelRect inside{f.left + 1, f.top + 1, f.right - 1, f.bottom - 1};
  EXPECT_GT(count_in(p, inside, dark_blue),
            (inside.right - inside.left) * (inside.bottom - inside.top) / 2);

  auto px = [&](double v) { return pixel_of(v, 0.0, axes.x_high, f.left, f.right); };
  auto py = [&](double v) { return pixel_of(v, axes.y_low, 0.0, f.bottom, f.top); };
  const int height = f.bottom - f.top - 1;
  const int width = f.right - f.left - 1;

  // The x axis along the top: its labels and title above the frame, none below it.
  const PixelRect above{0, 0, p.width - 1, f.top - 1};
  const auto last = find_text(p, axes.last_x_label, white, above, scale);
  ASSERT_TRUE(last.has_value()) << axes.last_x_label;
  const int last_width =
      window_shell::text_extent(std::string_view(axes.last_x_label).size(), scale);
  EXPECT_NEAR(last->x + last_width / 2.0, f.right, 1.5);
  EXPECT_TRUE(find_text(p, "0.0", white, {0, 0, f.left + 10, f.top - 1}, scale).has_value());
  EXPECT_TRUE(find_text(p, "Radial Distance", white, above, scale).has_value());
  EXPECT_FALSE(
      find_text(p, axes.last_x_label, white, {0, f.bottom, p.width - 1, p.height - 1}, scale));
  // The y axis on the left, labels with two decimals, its title reading upward.
  EXPECT_TRUE(
      find_text(p, axes.lowest_y_label, white, {0, f.bottom - 10, f.left, f.bottom}, scale));
  EXPECT_TRUE(find_text(p, "0.00", white, {0, f.top - 10, f.left, f.top}, scale));
  EXPECT_TRUE(find_text(p, "Deflection", white, {0, 0, f.left, viewport_bottom}, scale,
                        window_shell::TextDirection::vertical));

  // Yellow grid lines at every labelled tick inside the frame, and none between.
  for (double v = axes.x_increment; v < axes.x_high - 1e-9; v += axes.x_increment) {
    const PixelRect column{px(v), inside.top, px(v), inside.bottom};
    EXPECT_GT(count_in(p, column, yellow), height * 2 / 5) << "x grid at " << v;
    const int between = px(v - axes.x_increment / 2);
    EXPECT_LT(count_in(p, {between, inside.top, between, inside.bottom}, yellow), height / 6)
        << "between x ticks at " << v - axes.x_increment / 2;
  }
  for (double v = axes.y_low + axes.y_increment; v < -1e-9; v += axes.y_increment) {
    const PixelRect row{inside.left, py(v), inside.right, py(v)};
    EXPECT_GT(count_in(p, row, yellow), width * 2 / 5) << "y grid at " << v;
    const int between = py(v - axes.y_increment / 2);
    EXPECT_LT(count_in(p, {inside.left, between, inside.right, between}, yellow), width / 6)
        << "between y ticks at " << v - axes.y_increment / 2;
  }

  auto on_grid = [&](int x, int y) {
    for (double v = 0; v <= axes.x_high + 1e-9; v += axes.x_increment)
      if (x == px(v)) return true;
    for (double v = axes.y_low; v <= 1e-9; v += axes.y_increment)
      if (y == py(v)) return true;
    return false;
  };
  const std::size_t n = b.r.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A filled yellow octagon at every measured point.
    const int mx = px(b.r[i]);
    const int my = py(-b.meas[i]);
    EXPECT_EQ(count_in(p, {mx - 2, my - 2, mx + 2, my + 2}, yellow), 25) << "marker " << i;
    // The dark-green line through every calculated point.
    const int cx = px(b.r[i]);
    const int cy = py(-b.calc[i]);
    EXPECT_GT(count_in(p, {cx - 1, cy - 1, cx + 1, cy + 1}, dark_green), 2) << "line at " << i;
    if (i + 1 == n) break;
    // Halfway to the next calculated point the line is still there.
    const int hx = (cx + px(b.r[i + 1])) / 2;
    const int hy = (cy + py(-b.calc[i + 1])) / 2;
    EXPECT_GT(count_in(p, {hx - 1, hy - 1, hx + 1, hy + 1}, dark_green), 0) << "line after " << i;
    // No line joins the measured markers: off the grid, nothing yellow on the way.
    const int nx = px(b.r[i + 1]);
    const int ny = py(-b.meas[i + 1]);
    const int steps = std::max(std::abs(nx - mx), std::abs(ny - my));
    for (int s = 0; s <= steps; ++s) {
      const int x = mx + (nx - mx) * s / steps;
      const int y = my + (ny - my) * s / steps;
      if (std::abs(x - mx) + std::abs(y - my) < 8 * scale ||
          std::abs(x - nx) + std::abs(y - ny) < 8 * scale || on_grid(x, y))
        continue;
      EXPECT_NE(pixel_at(p, x, y), yellow) << "between markers " << i << " at " << x << "," << y;
    }
  }

  // The legend below the frame names both sets, each after its sample, in the last
  // rows of the window: below it nothing but the graph's margin.
  const PixelRect below{0, f.bottom + 1, p.width - 1, viewport_bottom};
  const auto measured = find_text(p, "Measured", white, below, scale);
  const auto calculated = find_text(p, "Calculated", white, below, scale);
  ASSERT_TRUE(measured.has_value());
  ASSERT_TRUE(calculated.has_value());
  EXPECT_LE(p.height - (measured->y + window_shell::glyph_height * scale), 8 * scale);
  const auto sample = [&](const charting::testing_support::Found& at, int above) {
    return PixelRect{at.x - 30 * scale, at.y - above * scale, at.x - 1, at.y + 8 * scale};
  };
  EXPECT_GT(count_in(p, sample(*measured, 2), yellow), 20);
  EXPECT_GT(count_in(p, sample(*calculated, 0), dark_green), 20);
}

TEST_F(BasinPlotTest, EnglishSevenSensorBasin) {
  const Picture p = plot(english);
  // x 0..60 by 10; y -25..0 by 5 (data -20.1..-1.8).
  expect_basin_picture(p, english, {60.0, 10.0, -25.0, 5.0, "60.0", "-25.00"});
  EXPECT_TRUE(find_text(p, "Station: 1+000 - Drop No:  1", white, {0, 0, p.width - 1, 30}, 2));
  // A picture to look at.
  EXPECT_TRUE(window_shell::write_png("basin_plot_english.png", p));
}

TEST_F(BasinPlotTest, MetricSevenSensorBasin) {
  const Picture p = plot(metric);
  // x 0..150 by 25; y -600..0 by 100 (data -530..-54).
  expect_basin_picture(p, metric, {150.0, 25.0, -600.0, 100.0, "150.0", "-600.00"});
  EXPECT_TRUE(window_shell::write_png("basin_plot_metric.png", p));
}

TEST_F(BasinPlotTest, EachCallReplacesThePreviousPicture) {
  plot(metric);
  const Picture again = plot(english);
  const Picture fresh = [&] {
    window_shell::clear_window();
    return plot(english);
  }();
  EXPECT_EQ(again.pixels, fresh.pixels);
}

TEST_F(BasinPlotTest, TitleIsCutToFortyCharacters) {
  const std::string first40 = "Station: NORTHBOUND LANE KM 12+345 - Dro";
  ASSERT_EQ(first40.size(), 40u);
  const Picture long_title = plot(english, padded(first40 + "p No:  1 and what follows"));
  const Picture other_tail =
      plot(english, padded(first40 + "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"));
  EXPECT_EQ(long_title.pixels, other_tail.pixels);
  EXPECT_TRUE(find_text(long_title, first40, white, {0, 0, long_title.width - 1, 30}, 2));
  std::string changed = first40;
  changed[39] = 'X';
  EXPECT_NE(plot(english, padded(changed + "p No:  1")).pixels, long_title.pixels);
}

// Flat and degenerate basins still get axes, with the points inside the frame and
// away from its edges; nothing traps.
TEST_F(BasinPlotTest, FlatBasinsStillScale) {
  const std::vector<float> offsets{0, 8, 12, 18, 24, 36, 60};
  const std::vector<float> flat(7, 10.0f);
  const std::vector<float> zeros(7, 0.0f);
  const std::vector<float> nearly{10.0f, 10.001f, 10.0f, 9.999f, 10.0f, 10.0f, 10.002f};
  struct Case {
    const char* name;
    Basin basin;
  };
  const Case cases[] = {
      {"flat", {offsets, flat, flat}},
      {"nearly flat", {offsets, nearly, nearly}},
      {"zero", {offsets, zeros, zeros}},
      {"one sensor", {{0}, {12.5f}, {12.5f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture p = plot(c.basin);
    const Frame f = find_frame(p, light_grey);
    ASSERT_GT(f.right - f.left, p.width / 2);
    ASSERT_GT(f.bottom - f.top, 100);
    // The markers: yellow pixels inside the frame, all well inside vertically.
    int top = p.height, bottom = -1;
    for (int y = f.top + 1; y < f.bottom; ++y)
      for (int x = f.left - 4; x <= f.right + 4; ++x)
        if (pixel_at(p, x, y) == yellow && pixel_at(p, x, y - 1) == yellow &&
            pixel_at(p, x, y + 1) == yellow && pixel_at(p, x + 1, y) == yellow)
          top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_GE(bottom, 0) << "no marker";
    const int margin = (f.bottom - f.top) / 5;
    EXPECT_GT(top, f.top + margin);
    EXPECT_LT(bottom, f.bottom - margin);
    EXPECT_TRUE(find_text(p, "Measured", white, {0, f.bottom, p.width - 1, p.height - 1}, scale));
  }
}

TEST_F(BasinPlotTest, NoGraphicsWindowStopsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  runtime::close_unit(graphics_unit);
  EXPECT_EXIT(plot_basin(padded("Station"), 7, english.r, english.meas, english.calc),
              testing::ExitedWithCode(0), "Window Not Open");
}

}  // namespace
}  // namespace backcalc
