/*
 * Tests the charting kit by drawing into a real window and checking its pixels. Each test opens
 * window 12, selects it for drawing and turns on floating-point traps; teardown turns the traps
 * off. The `draw` helper runs the three *_defaults calls, lets the test override fields, then
 * calls draw_graph before draw_series. That order matters because draw_graph writes the frame and
 * legend layout into graph_, the record that draw_series reads. The checks go through
 * testing_support: they find the plot frame by colour 7, search for text stamped in the built-in
 * font, and count pixels of a colour.
 */
#include "charting/charting.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "charting/chart_test_support.h"
#include "window_shell/drawing.h"
#include "window_shell/frame.h"
#include "window_shell/window_shell.h"

namespace charting {
namespace {

using testing_support::count_in;
using testing_support::find_frame;
using testing_support::find_text;
using window_shell::Picture;
using window_shell::pixel_at;

// Unit number of the test's window, used to open it, select it and read its picture.
constexpr int unit = 12;
// Of the kit's text, ticks and markers in the default 640 x 480 window: twice the
// font's own size, so that labels are 14 pixels high.
constexpr int scale = 2;

class ChartingTest : public testing::Test {
 protected:
  // The window must be selected for drawing, since the kit draws only into the selected window.
  void SetUp() override {
    window_shell::start_frame("test");
    window_shell::open_window(unit, "Graphics Output", false);
    window_shell::select_drawing_window(unit);
    // With these traps on, an invalid operation, division by zero or overflow anywhere in the kit
    // raises SIGFPE and ends the test run.
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  }
  // Traps are process-wide, so they are cleared before the next test's setup.
  void TearDown() override { fedisableexcept(FE_ALL_EXCEPT); }

  // Returns a copy of the window's pixels at this moment.
  Picture picture() { return *window_shell::window_picture(unit); }

  // One set of points through the kit's defaults, with `adjust` changing the records
  // before they are drawn; returns the codes of draw_graph and draw_series.
  template <typename Adjust>
  std::pair<std::int32_t, std::int32_t> draw(const std::vector<float>& data, Adjust adjust) {
    // One point per x-y pair; an odd trailing value is not counted.
    const auto n = static_cast<std::int32_t>(data.size() / 2);
    // EXPECT rather than ASSERT, so the drawing codes are still returned if a defaults call fails.
    EXPECT_EQ(graph_defaults(xy_graph, graph_), done);
    EXPECT_EQ(series_defaults(graph_, n, data, 1, series_), done);
    EXPECT_EQ(axis_defaults(graph_, 1, series_, x_axis, linear_axis, axes_[0]), done);
    EXPECT_EQ(axis_defaults(graph_, 1, series_, y_axis, linear_axis, axes_[1]), done);
    // Runs after all defaults, so anything the test sets here overrides them.
    adjust(graph_, series_[0], axes_[0], axes_[1]);
    const std::int32_t graph_code = draw_graph(graph_, 2, axes_, 1);
    return {graph_code, draw_series(graph_, data, 1, series_, axes_[0], axes_[1])};
  }

  // Shared by `draw` and the checks after it. Tests read graph_'s colours and axes_'s titles back
  // from here.
  GraphRecord graph_;
  std::array<SeriesRecord, 1> series_;
  std::array<AxisRecord, 2> axes_;
};

// Five points, (0,1) (1,3) (2,2) (3,5) (4,4): x runs 0..4 and y runs 1..5.
const std::vector<float> line_data{0, 1, 1, 3, 2, 2, 3, 5, 4, 4};

TEST_F(ChartingTest, DefaultsCoverTheDataAndTheWindow) {
  GraphRecord g;
  ASSERT_EQ(graph_defaults(xy_graph, g), done);
  window_shell::WindowProperties w;
  ASSERT_TRUE(window_shell::window_properties(w));
  EXPECT_EQ(g.viewport_right, w.width_pixels - 1);
  EXPECT_EQ(g.viewport_bottom, w.height_pixels - 1);
  EXPECT_EQ(field_text(g.title), "");
  // Kind 7 is not the x-y kind 4.
  EXPECT_EQ(graph_defaults(7, g), unknown_graph_kind);

  // Two sets of three points; a point that is not a number does not stretch a range.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Set 1 is (1,10) (2,20) (3,NaN) and set 2 is (-4,5) (0,6) (8,7). The NaN y leaves y at 10..20,
  // while x still reaches 3.
  const std::vector<float> data{1, 10, 2, 20, 3, nan, -4, 5, 0, 6, 8, 7};
  std::array<SeriesRecord, 2> s;
  ASSERT_EQ(graph_defaults(xy_graph, g), done);
  ASSERT_EQ(series_defaults(g, 3, data, 2, s), done);
  EXPECT_EQ(s[0].point_count, 3);
  EXPECT_DOUBLE_EQ(s[0].x_low, 1);
  EXPECT_DOUBLE_EQ(s[0].x_high, 3);
  EXPECT_DOUBLE_EQ(s[0].y_low, 10);
  EXPECT_DOUBLE_EQ(s[0].y_high, 20);
  EXPECT_DOUBLE_EQ(s[1].x_low, -4);
  EXPECT_DOUBLE_EQ(s[1].y_high, 7);
  EXPECT_NE(s[0].marker_colour, s[1].marker_colour);  // sets tell apart
  EXPECT_NE(field_text(s[0].title), field_text(s[1].title));
  EXPECT_EQ(s[0].line_type, solid_line);

  AxisRecord x, y;
  ASSERT_EQ(axis_defaults(g, 2, s, x_axis, linear_axis, x), done);
  ASSERT_EQ(axis_defaults(g, 2, s, y_axis, linear_axis, y), done);
  // Only containment of the data is checked, since nice_scale chooses the ends.
  EXPECT_LE(x.range_low, -4);
  EXPECT_GE(x.range_high, 8);
  EXPECT_LE(y.range_low, 5);
  EXPECT_GE(y.range_high, 20);
  EXPECT_EQ(x.axis_position, position_bottom);
  EXPECT_EQ(y.axis_position, position_left);
  EXPECT_FALSE(field_text(x.title).empty());

  // 4 points in 2 sets need 16 floats, but `data` holds 12.
  EXPECT_EQ(series_defaults(g, 4, data, 2, s), bad_counts);  // more points than data
  // Axis kind 2 is neither x (0) nor y (1).
  EXPECT_EQ(axis_defaults(g, 2, s, 2, linear_axis, x), unknown_axis);
  EXPECT_EQ(axis_defaults(g, 2, s, x_axis, 1, x), unknown_axis);  // no logarithmic axes
}

TEST_F(ChartingTest, TextAndMarkersGrowWithTheWindow) {
  struct Case {
    std::int16_t width, height;  // of the drawing surface
    int scale;                   // of the labels
    int title_scale;             // a step larger where a title of 40 characters fits
  };
  // A small window, the default one and those of a frame up to where the labels used
  // to halve; a graphics window maximised on a 1280 x 1024 screen (labels 14 pixels
  // high) and on a 1920 x 1080 one; one on a 2560 x 1440 screen. Only below a small
  // window does the font keep its own size.
  for (const Case& c : {Case{399, 480, 1, 1}, Case{600, 440, 2, 2}, Case{640, 480, 2, 2},
                        Case{796, 529, 2, 3}, Case{1200, 900, 2, 3}, Case{1276, 934, 2, 3},
                        Case{1916, 990, 2, 3}, Case{2556, 1350, 3, 4}}) {
    SCOPED_TRACE(c.width);
    {
      // The surface size is shared shell state, so it is changed under the shell's lock.
      std::lock_guard lock(window_shell::shell_mutex());
      window_shell::find_window(unit)->surface.width_pixels = c.width;
      window_shell::find_window(unit)->surface.height_pixels = c.height;
    }
    int marker_size = 0;
    draw(line_data, [&](GraphRecord& g, SeriesRecord& s, AxisRecord&, AxisRecord&) {
      set_text(g.title, "Basin");
      // Read inside `adjust`, this is the value series_defaults computed: 4 times the label scale.
      marker_size = s.marker_size;
    });
    const Picture p = picture();
    ASSERT_EQ(p.width, c.width);
    // The title is looked for only in a top band 40 pixels per scale step high.
    EXPECT_TRUE(find_text(p, "Basin", graph_.title_colour, {0, 0, p.width - 1, 40 * c.scale},
                          c.title_scale));
    EXPECT_TRUE(find_text(p, "X Axis", axes_[0].title_colour, testing_support::whole(p), c.scale));
    EXPECT_EQ(marker_size, 4 * c.scale);
  }
}

TEST_F(ChartingTest, NothingIsDrawnWithoutADrawingWindow) {
  window_shell::close_window(unit);
  GraphRecord g;
  std::array<AxisRecord, 2> a;
  // Makes the pair a real x and y axis, so the missing window is the only fault reported.
  a[1].axis_kind = y_axis;
  std::array<SeriesRecord, 1> s;
  EXPECT_EQ(draw_graph(g, 2, a, 1), no_drawing_window);
  EXPECT_EQ(draw_series(g, line_data, 1, s, a[0], a[1]), no_drawing_window);
}

TEST_F(ChartingTest, GraphicsModeDecidesWhetherTheWindowIsFreshlyCleared) {
  for (const std::int32_t mode : {0, 1}) {
    // Pre-fills the window with colour 4 to tell kept pixels from cleared ones.
    window_shell::window_clear_picture(4);
    const auto codes = draw(line_data, [&](GraphRecord& g, auto&, auto&, auto&) {
      g.graphics_mode = mode;
      // The viewport ends at row 300, so row 400 lies outside it.
      g.viewport_bottom = 300;
      g.background_colour = 1;
    });
    EXPECT_EQ(codes, std::make_pair(done, done));
    const Picture p = picture();
    EXPECT_EQ(pixel_at(p, 10, 10), 1);
    // Mode 0 leaves the colour-4 fill; mode 1 clears the whole window to black (0).
    EXPECT_EQ(pixel_at(p, 10, 400), mode == 0 ? 4 : 0) << mode;
  }
}

TEST_F(ChartingTest, AxesGoWhereTheirPositionSays) {
  struct Case {
    std::int32_t x_position, y_position;
  };
  for (const Case c : {Case{position_bottom, position_left}, Case{position_top, position_right}}) {
    draw(line_data, [&](auto&, auto&, AxisRecord& x, AxisRecord& y) {
      x.axis_position = c.x_position;
      y.axis_position = c.y_position;
      set_text(x.title, "Offset");
      set_text(y.title, "Depth");
      // Fixed ranges make the labels predictable: "4.0" on x with one decimal, "5" on y with none.
      x.range_low = 0;
      x.range_high = 4;
      x.increment = 1;
      x.label_decimals = 1;
      y.range_low = 0;
      y.range_high = 5;
      y.increment = 1;
      y.label_decimals = 0;
    });
    const Picture p = picture();
    // Frame colour 7 is the graph record's default frame_colour.
    const auto f = find_frame(p, 7);
    // Four bands outside the found frame, where axis labels and titles are searched.
    const window_shell::PixelRect above{0, 0, p.width - 1, f.top - 1};
    const window_shell::PixelRect below{0, f.bottom + 1, p.width - 1, p.height - 1};
    const window_shell::PixelRect left{0, 0, f.left - 1, p.height - 1};
    const window_shell::PixelRect right{f.right + 1, 0, p.width - 1, p.height - 1};
    const bool top = c.x_position == position_top;
    const bool on_right = c.y_position == position_right;
    EXPECT_EQ(find_text(p, "4.0", 15, top ? above : below, scale).has_value(), true);
    EXPECT_EQ(find_text(p, "4.0", 15, top ? below : above, scale).has_value(), false);
    EXPECT_TRUE(find_text(p, "Offset", 15, top ? above : below, scale));
    EXPECT_TRUE(find_text(p, "5", 15, on_right ? right : left, scale));
    EXPECT_FALSE(find_text(p, "5", 15, on_right ? left : right, scale));
    EXPECT_TRUE(find_text(p, "Depth", 15, on_right ? right : left, scale,
                          window_shell::TextDirection::vertical));
  }
}

TEST_F(ChartingTest, TicksPointTheWayTheirTypeSays) {
  struct Case {
    std::int32_t type;
    bool out, in;
  };
  const Case cases[] = {
      {ticks_inside, false, true}, {ticks_outside, true, false}, {ticks_across, true, true}};
  for (const auto& c : cases) {
    draw(line_data, [&](auto&, auto&, AxisRecord& x, AxisRecord&) {
      x.range_low = 0;
      x.range_high = 4;
      x.increment = 1;
      x.minor_intervals = 2;
      x.tick_type = c.type;
    });
    const Picture p = picture();
    const auto f = find_frame(p, 7);
    // With increment 1 and minor_intervals 2, x = 2 has a labelled tick and x = 0.5 a minor one. A
    // frame from 100 to 500 would put them at 300 and 150.
    const int at_two = testing_support::pixel_of(2, 0, 4, f.left, f.right);     // labelled
    const int at_half = testing_support::pixel_of(0.5, 0, 4, f.left, f.right);  // minor
    // Probes 4·scale = 8 pixels below and above the bottom edge, which only a labelled tick
    // reaches.
    EXPECT_EQ(pixel_at(p, at_two, f.bottom + 4 * scale) == 7, c.out) << c.type;
    EXPECT_EQ(pixel_at(p, at_two, f.bottom - 4 * scale) == 7, c.in) << c.type;
    EXPECT_EQ(pixel_at(p, at_half, f.bottom + (c.out ? 2 : -2) * scale), 7) << c.type;
    // Minor ticks are the shorter ones.
    EXPECT_NE(pixel_at(p, at_half, f.bottom + (c.out ? 4 : -4) * scale), 7) << c.type;
  }
}

TEST_F(ChartingTest, MarkersAreFilledOrOutlined) {
  struct Case {
    std::int32_t type;
    bool centre, edge;  // ink at the centre and at the right edge's middle
  };
  const Case cases[] = {
      {plus_marker, true, true},       {cross_marker, true, false},
      {square_marker, false, true},    {filled_square_marker, true, true},
      {triangle_marker, false, false}, {filled_triangle_marker, true, false},
      {diamond_marker, false, true},   {filled_diamond_marker, true, true},
      {octagon_marker, false, true},   {filled_octagon_marker, true, true},
      {no_marker, false, false},
  };
  // With both ranges 0..4, the single point (2,2) lands at the centre of the frame.
  const std::vector<float> one_point{2, 2};
  for (const auto& c : cases) {
    draw(one_point, [&](GraphRecord& g, SeriesRecord& s, AxisRecord& x, AxisRecord& y) {
      g.show_legend = 0;
      s.marker_type = c.type;
      s.marker_colour = 12;
      // Half width 6, so the right edge's middle is at cx + 6.
      s.marker_size = 6;
      x.range_low = y.range_low = 0;
      x.range_high = y.range_high = 4;
    });
    const Picture p = picture();
    const auto f = find_frame(p, 7);
    const int cx = testing_support::pixel_of(2, 0, 4, f.left, f.right);
    // Bottom and top are passed as low and high because pixel rows grow downward.
    const int cy = testing_support::pixel_of(2, 0, 4, f.bottom, f.top);
    EXPECT_EQ(pixel_at(p, cx, cy) == 12, c.centre) << c.type;
    EXPECT_EQ(pixel_at(p, cx + 6, cy) == 12, c.edge) << c.type;
    // With the legend off, every colour-12 pixel must lie in the marker's 13 x 13 box.
    EXPECT_EQ(count_in(p, {0, 0, p.width - 1, p.height - 1}, 12) -
                  count_in(p, {cx - 6, cy - 6, cx + 6, cy + 6}, 12),
              0)
        << c.type;
  }
}

TEST_F(ChartingTest, PointsBeyondTheAxesStayOutOfTheLabels) {
  // Close to the largest float, so turning these points into pixels must not overflow while the
  // traps are on.
  const float huge = 3e38f;
  // Points (-huge,0) (1,1) (2,huge) (huge,huge) (4,-2), all but (1,1) beyond the 0..4 axes.
  const std::vector<float> wild{-huge, 0, 1, 1, 2, huge, huge, huge, 4, -2};
  const auto codes = draw(wild, [](GraphRecord& g, SeriesRecord& s, AxisRecord& x, AxisRecord& y) {
    g.show_legend = 0;
    s.line_colour = s.marker_colour = 12;
    x.range_low = y.range_low = 0;
    x.range_high = y.range_high = 4;
  });
  EXPECT_EQ(codes, std::make_pair(done, done));
  const Picture p = picture();
  const auto f = find_frame(p, 7);
  const int reach = 4 * scale;  // the default marker's half width
  // Colour 12 may reach past the frame only by a marker's half width, never into the labels.
  EXPECT_EQ(count_in(p, {0, 0, p.width - 1, p.height - 1}, 12),
            count_in(p, {f.left - reach, f.top - reach, f.right + reach, f.bottom + reach}, 12));
  EXPECT_GT(count_in(p, {f.left, f.top, f.right, f.bottom}, 12), 0);
}

TEST_F(ChartingTest, ATinyViewportReportsItAndDrawsNoSeries) {
  const auto codes = draw(line_data, [](GraphRecord& g, SeriesRecord& s, auto&, auto&) {
    // A 41 x 31 viewport, too small for the plot frame.
    g.viewport_right = 40;
    g.viewport_bottom = 30;
    s.marker_colour = s.line_colour = 12;
  });
  EXPECT_EQ(codes, std::make_pair(viewport_too_small, viewport_too_small));
  // Neither line nor marker pixels (colour 12) appear anywhere.
  EXPECT_EQ(count_in(picture(), {0, 0, 639, 479}, 12), 0);
}

TEST_F(ChartingTest, LegendNamesEverySetAfterItsSample) {
  // Set 1 is (0,1) (1,2) and set 2 is (0,2) (1,3).
  const std::vector<float> data{0, 1, 1, 2, 0, 2, 1, 3};
  GraphRecord g;
  std::array<SeriesRecord, 2> s;
  std::array<AxisRecord, 2> a;
  graph_defaults(xy_graph, g);
  series_defaults(g, 2, data, 2, s);
  set_text(s[0].title, "Measured");
  set_text(s[1].title, "Calculated");
  // Set 2 is drawn as a line only, so its legend sample has no marker.
  s[1].marker_type = no_marker;
  axis_defaults(g, 2, s, x_axis, linear_axis, a[0]);
  axis_defaults(g, 2, s, y_axis, linear_axis, a[1]);
  ASSERT_EQ(draw_graph(g, 2, a, 2), done);
  ASSERT_EQ(draw_series(g, data, 2, s, a[0], a[1]), done);
  const Picture p = picture();
  // legend_top is laid out by draw_graph; names are searched within two rows of it.
  const window_shell::PixelRect row{0, g.legend_top - 2, p.width - 1, g.legend_top + 2};
  const auto first = find_text(p, "Measured", g.legend_text_colour, row, scale);
  const auto second = find_text(p, "Calculated", g.legend_text_colour, row, scale);
  ASSERT_TRUE(first && second);
  EXPECT_LT(first->x, second->x);
  // The box 30·scale pixels to the left of a name, from `above`·scale above its top down to
  // 8·scale below it.
  const auto sample = [&](const testing_support::Found& at, int above) {
    return window_shell::PixelRect{at.x - 30 * scale, at.y - above * scale, at.x - 1,
                                   at.y + 8 * scale};
  };
  // Set 1's sample includes a marker, which reaches higher than a line alone, so its box starts
  // 2·scale higher.
  EXPECT_GT(count_in(p, sample(*first, 2), s[0].marker_colour), 20);
  EXPECT_GT(count_in(p, sample(*second, 0), s[1].line_colour), 20);
}

}  // namespace
}  // namespace charting
