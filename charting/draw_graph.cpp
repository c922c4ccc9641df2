// draw_graph: the graph's background, title, plot frame and axes. It lays out the
// plot frame and the legend row in the graph record for draw_series.
#include <algorithm>
#include <cmath>

#include "charting/axis_scale.h"
#include "charting/charting.h"
#include "charting/graph_metrics.h"
#include "charting/line_style.h"
#include "window_shell/drawing.h"
#include "window_shell/window_shell.h"

namespace charting {
namespace {

using window_shell::PixelPoint;
using window_shell::PixelRect;
using window_shell::TextDirection;

// Both the frame's width (right minus left) and its height are tested against this, so a frame 19
// pixels wide is refused even when it is tall.
constexpr int min_frame_size = 20;  // smaller plot frames are not drawn

// Clamping before lround keeps the result within int for a value mapped far off the frame: 3e9
// becomes 1000000.
int rounded(double pixel) { return static_cast<int>(std::lround(std::clamp(pixel, -1e6, 1e6))); }

// A tick_type that is neither ticks_inside nor ticks_outside passes both tests, so its ticks are
// drawn across the edge both ways.
bool ticks_out(const AxisRecord& a) { return a.tick_type != ticks_inside; }
bool ticks_in(const AxisRecord& a) { return a.tick_type != ticks_outside; }

// Width of the widest label of an axis.
int widest_label(const TickPlan& plan, const GraphMetrics& m) {
  // Returns 0 when the plan has no labelled tick (first above last).
  int widest = 0;
  for (std::int64_t k = plan.first; k <= plan.last; ++k)
    widest = std::max(widest, m.text_extent(format_label(plan.tick(k), plan.decimals).length));
  return widest;
}

// A null record marks an absent axis, and draw_graph then skips its grid, axis and layout band.
struct AxisPlan {
  const AxisRecord* record = nullptr;
  TickPlan ticks;
};

// Every labelled (and, with `minor`, every minor) tick value of an axis in turn.
template <typename Visit>
void for_each_tick(const TickPlan& plan, bool minor, Visit visit) {
  // Starting one interval before the first labelled tick also visits the minor ticks between the
  // axis' low end and that tick. The tick at first - 1 itself is never visited as labelled.
  for (std::int64_t k = plan.first - 1; k <= plan.last; ++k) {
    const double base = plan.tick(k);
    if (k >= plan.first) visit(base, true);
    if (!minor) continue;
    for (std::int32_t j = 1; j < plan.minor_intervals; ++j) {
      // With increment 10, minor_intervals 5 and base 20, this gives 22, 24, 26 and 28. j stops
      // before minor_intervals so the next labelled tick is not repeated. With minor_intervals of
      // 1 or less there are no minor ticks.
      const double v = base + plan.increment * j / plan.minor_intervals;
      if (v >= plan.low && v <= plan.high) visit(v, false);
    }
  }
}

// Grid lines inside the frame, across the plot from every labelled tick (and every
// minor one with grid_all).
void draw_grid(const GraphRecord& g, const AxisPlan& axis) {
  const AxisRecord& a = *axis.record;
  if (a.grid_style == grid_none) return;
  // grid_all adds the minor ticks. Any other style but grid_none draws only at labelled ticks.
  const bool minor = a.grid_style == grid_all;
  for_each_tick(axis.ticks, minor, [&](double v, bool /*labelled*/) {
    if (a.axis_kind == x_axis) {
      // The line stops one pixel short of the top and bottom edges, so the frame border that
      // draw_graph draws afterwards stays unbroken.
      const int px = rounded(to_pixel(axis.ticks, v, g.frame_left, g.frame_right));
      window_shell::window_line({px, g.frame_top + 1}, {px, g.frame_bottom - 1}, a.grid_colour,
                                line_style(a.grid_line_type));
    } else {
      // frame_bottom is passed as the low end, so larger values sit higher on the screen.
      const int py = rounded(to_pixel(axis.ticks, v, g.frame_bottom, g.frame_top));
      window_shell::window_line({g.frame_left + 1, py}, {g.frame_right - 1, py}, a.grid_colour,
                                line_style(a.grid_line_type));
    }
  });
}

void draw_x_axis(const GraphRecord& g, const AxisPlan& x, const GraphMetrics& m) {
  const AxisRecord& a = *x.record;
  const bool top = a.axis_position == position_top;
  const int edge = top ? g.frame_top : g.frame_bottom;
  // outward is the screen direction away from the plot: up (-1) for a top axis and down (+1) for a
  // bottom one.
  const int outward = top ? -1 : 1;
  window_shell::window_line({g.frame_left, edge}, {g.frame_right, edge}, a.axis_colour);
  for_each_tick(x.ticks, true, [&](double v, bool labelled) {
    const int px = rounded(to_pixel(x.ticks, v, g.frame_left, g.frame_right));
    const int length = labelled ? m.major_tick : m.minor_tick;
    // On a bottom axis at edge 400 with 10-pixel major ticks drawn both ways, a labelled tick runs
    // from row 390 to row 410.
    const int from = ticks_in(a) ? edge - outward * length : edge;
    const int to = ticks_out(a) ? edge + outward * length : edge;
    window_shell::window_line({px, from}, {px, to}, a.axis_colour);
    if (!labelled) return;
    const Label label = format_label(v, x.ticks.decimals);
    const int width = m.text_extent(label.length);
    const int away = (ticks_out(a) ? m.major_tick : 0) + m.label_gap;
    // For a top axis y is the label's top row, so cap_height - 1 more is subtracted to put the
    // digits' bottom row exactly `away` above the edge. With edge 50, away 16 and cap 14, y is 21
    // and the digits fill rows 21 to 34.
    const int y = top ? edge - away - m.cap_height + 1 : edge + away;
    window_shell::window_text(px - width / 2, y, label.view(), a.label_colour, m.scale);
  });
  const std::string_view title = field_text(a.title);
  // The axis title sits one label row further out than the labels, plus title_gap. An empty title
  // has width 0 and is placed at the frame's centre.
  const int away = (ticks_out(a) ? m.major_tick : 0) + m.label_gap + m.cap_height + m.title_gap;
  const int y = top ? edge - away - m.cap_height + 1 : edge + away;
  const int centre = (g.frame_left + g.frame_right) / 2;
  window_shell::window_text(centre - m.text_extent(title.size()) / 2, y, title, a.title_colour,
                            m.scale);
}

void draw_y_axis(const GraphRecord& g, const AxisPlan& y, int label_width, const GraphMetrics& m) {
  const AxisRecord& a = *y.record;
  const bool right = a.axis_position == position_right;
  const int edge = right ? g.frame_right : g.frame_left;
  const int outward = right ? 1 : -1;
  window_shell::window_line({edge, g.frame_top}, {edge, g.frame_bottom}, a.axis_colour);
  // Computed once because both the labels and the title use it.
  const int away = (ticks_out(a) ? m.major_tick : 0) + m.label_gap;
  for_each_tick(y.ticks, true, [&](double v, bool labelled) {
    const int py = rounded(to_pixel(y.ticks, v, g.frame_bottom, g.frame_top));
    const int length = labelled ? m.major_tick : m.minor_tick;
    const int from = ticks_in(a) ? edge - outward * length : edge;
    const int to = ticks_out(a) ? edge + outward * length : edge;
    window_shell::window_line({from, py}, {to, py}, a.axis_colour);
    if (!labelled) return;
    const Label label = format_label(v, y.ticks.decimals);
    const int width = m.text_extent(label.length);
    // Labels on a left axis end `away` pixels from the edge, so they line up on the right. With
    // edge 100, away 16 and width 21, x is 64 and the label covers columns 64 to 84.
    const int x = right ? edge + away : edge - away - width + 1;
    // Half the cap height above the tick's row centres the digits on the tick.
    window_shell::window_text(x, py - m.cap_height / 2, label.view(), a.label_colour, m.scale);
  });
  // The title reads upward beside the labels, centred on the frame's height.
  const std::string_view title = field_text(a.title);
  // label_width is the widest label of the axis, so the title clears every label. On the left,
  // glyph_height - 1 is subtracted so that the title's column ends `beside` pixels from the edge.
  const int beside = away + label_width + m.title_gap;
  const int x = right ? edge + beside : edge - beside - m.glyph_height + 1;
  const int centre = (g.frame_top + g.frame_bottom) / 2;
  // The start point lies half the title's extent below the centre, so upward text ends the same
  // distance above it.
  window_shell::window_text(x, centre + m.text_extent(title.size()) / 2, title, a.title_colour,
                            m.scale, TextDirection::vertical);
}

}  // namespace

std::int32_t draw_graph(GraphRecord& graph, std::int32_t axis_count, std::span<AxisRecord> axes,
                        std::int32_t set_count) {
  if (graph.graph_kind != xy_graph) return unknown_graph_kind;
  // The counts are checked before any axis record is read, so axes is never indexed past its size.
  if (axis_count < 0 || set_count < 0 || axes.size() < static_cast<std::size_t>(axis_count))
    return bad_counts;
  AxisPlan x;
  AxisPlan y;
  for (std::int32_t i = 0; i < axis_count; ++i) {
    const AxisRecord& a = axes[static_cast<std::size_t>(i)];
    // Every record is validated, including later ones of a kind already seen.
    if ((a.axis_kind != x_axis && a.axis_kind != y_axis) || a.axis_function != linear_axis)
      return unknown_axis;
    AxisPlan& plan = a.axis_kind == x_axis ? x : y;
    // Only the first x and the first y record are kept. A kind with no record leaves its plan
    // null.
    if (plan.record == nullptr) plan = {&a, plan_ticks(a)};
  }
  window_shell::WindowProperties window;
  if (!window_shell::window_properties(window)) return no_drawing_window;

  // A nonzero graphics_mode clears the whole picture before the viewport is filled.
  if (graph.graphics_mode != 0) window_shell::window_clear_picture(0);
  // The viewport is clamped to the window. A viewport_right of 2000 in a 1280-pixel-wide window
  // becomes 1279.
  const PixelRect viewport{std::max(graph.viewport_left, 0), std::max(graph.viewport_top, 0),
                           std::min<int>(graph.viewport_right, window.width_pixels - 1),
                           std::min<int>(graph.viewport_bottom, window.height_pixels - 1)};
  window_shell::window_clip(viewport);
  window_shell::window_fill_rectangle(viewport, graph.background_colour);
  const GraphMetrics m = graph_metrics(viewport);

  int top = viewport.top + m.margin;
  int bottom = viewport.bottom - m.margin;
  int left = viewport.left + m.margin;
  int right = viewport.right - m.margin;

  const std::string_view title = field_text(graph.title);
  if (!title.empty()) {
    const int width = window_shell::text_extent(title.size(), m.title_scale);
    // The title is centred but never starts left of the margin, so a title wider than the viewport
    // begins at the margin.
    const int x = std::max(left, (viewport.left + viewport.right + 1 - width) / 2);
    window_shell::window_text(x, top, title, graph.title_colour, m.title_scale);
    top += window_shell::glyph_height * m.title_scale + m.margin;
  }
  // legend_top is stored even when no legend is drawn. It puts the row's last cell row on
  // `bottom`: with bottom 590 and cell_height 20 it is 571, and the row spans 571 to 590.
  graph.legend_top = bottom - m.cell_height + 1;
  // The frame gives up the legend row only when there is a legend to draw. draw_series draws it
  // under the same test, using its own set count.
  if (graph.show_legend != 0 && set_count > 0) bottom = graph.legend_top - m.margin;

  // Labels centred on the frame's corner ticks reach beyond the frame by half their size.
  const int half_label_height = m.cap_height / 2 + 1;
  // A y label centred on a tick at the frame's top or bottom reaches this far past it, so both
  // ends keep room for it.
  top += half_label_height;
  bottom -= half_label_height;
  if (x.record != nullptr) {
    const AxisRecord& a = *x.record;
    // The band holds the ticks, the gap, a label row, the title gap and the title row, plus the
    // cell rows below the cap height. The half label height already reserved is taken off it.
    const int band = (ticks_out(a) ? m.major_tick : 0) + m.label_gap + m.cap_height + m.title_gap +
                     m.cap_height + (m.cell_height - m.cap_height);
    if (a.axis_position == position_top)
      top += band - half_label_height;
    else
      bottom -= band - half_label_height;
    // The end labels are centred on the frame's left and right edges, so the frame moves in by
    // half of each one's width.
    const int first = m.text_extent(format_label(x.ticks.low, x.ticks.decimals).length);
    const int last = m.text_extent(format_label(x.ticks.high, x.ticks.decimals).length);
    left += first / 2;
    right -= last / 2;
  }
  int label_width = 0;
  if (y.record != nullptr) {
    const AxisRecord& a = *y.record;
    label_width = widest_label(y.ticks, m);
    // glyph_height is the width of the upward title's column.
    const int band = (ticks_out(a) ? m.major_tick : 0) + m.label_gap + label_width + m.title_gap +
                     m.glyph_height;
    if (a.axis_position == position_right)
      right = std::min(right, viewport.right - m.margin - band);
    else
      left = std::max(left, viewport.left + m.margin + band);
  }
  // The frame is stored even when it is refused, so the graph record always shows the last layout.
  graph.frame_left = left;
  graph.frame_top = top;
  graph.frame_right = right;
  graph.frame_bottom = bottom;
  if (right - left < min_frame_size || bottom - top < min_frame_size) {
    // Making frame_right less than frame_left lets draw_series' frame check return
    // viewport_too_small.
    graph.frame_right = graph.frame_left - 1;  // draw_series finds no frame
    return viewport_too_small;
  }

  // The grid is drawn first so the frame, ticks and labels are drawn over it.
  if (x.record != nullptr) draw_grid(graph, x);
  if (y.record != nullptr) draw_grid(graph, y);
  const PixelPoint corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  for (int i = 0; i < 4; ++i)
    window_shell::window_line(corners[i], corners[(i + 1) % 4], graph.frame_colour);
  if (x.record != nullptr) draw_x_axis(graph, x, m);
  if (y.record != nullptr) draw_y_axis(graph, y, label_width, m);
  return done;
}

}  // namespace charting
