// draw_series: every set's line and markers in the plot frame that draw_graph laid
// out, and a legend entry per set in the row below it.
#include <algorithm>
#include <array>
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

// The cap applies to a marker's half width. draw_series also uses it to size the plot's clip
// margin.
constexpr int max_marker_size = 20;

void draw_marker(int x, int y, const SeriesRecord& s) {
  // r is the half width: a marker_size of 0 or less draws at 1, and one above 20 draws at 20.
  const int r = std::clamp(s.marker_size, 1, max_marker_size);
  const int c = s.marker_colour;
  // With r = 10, a is 4, so the octagon's corners lie at offsets of 4 and 10.
  const int a = static_cast<int>(std::lround(r * 0.41421356));  // tan(22.5 deg): even sides
  // The octagon uses all eight slots. The other shapes use three or four.
  std::array<PixelPoint, 8> shape{};
  std::size_t corners = 0;
  auto corner = [&](int dx, int dy) { shape[corners++] = {x + dx, y + dy}; };
  switch (s.marker_type) {
    case plus_marker:
      window_shell::window_line({x - r, y}, {x + r, y}, c);
      window_shell::window_line({x, y - r}, {x, y + r}, c);
      // Plus and cross markers are plain lines and return here, so they are never filled.
      return;
    case cross_marker:
      window_shell::window_line({x - r, y - r}, {x + r, y + r}, c);
      window_shell::window_line({x - r, y + r}, {x + r, y - r}, c);
      return;
    case square_marker:
    case filled_square_marker:
      corner(-r, -r), corner(r, -r), corner(r, r), corner(-r, r);
      break;
    case triangle_marker:
    case filled_triangle_marker:
      corner(0, -r), corner(r, r), corner(-r, r);
      break;
    case diamond_marker:
    case filled_diamond_marker:
      corner(0, -r), corner(r, 0), corner(0, r), corner(-r, 0);
      break;
    case octagon_marker:
    case filled_octagon_marker:
      corner(-a, -r), corner(a, -r), corner(r, -a), corner(r, a);
      corner(a, r), corner(-a, r), corner(-r, a), corner(-r, -a);
      break;
    default:
      // An unknown marker_type draws nothing.
      return;
  }
  const std::span<const PixelPoint> outline(shape.data(), corners);
  // An even marker_type fills the outline. An odd one traces it edge by edge, and the last edge
  // joins back to the first corner.
  if (s.marker_type % 2 == 0) {
    window_shell::window_polygon(outline, c);
    return;
  }
  for (std::size_t i = 0; i < corners; ++i)
    window_shell::window_line(shape[i], shape[(i + 1) % corners], c);
}

bool has_marker(const SeriesRecord& s) {
  // Every value from plus_marker to filled_octagon_marker counts as a marker, including ones that
  // draw_marker's switch does not handle.
  return s.marker_type >= plus_marker && s.marker_type <= filled_octagon_marker;
}

int legend_entry_width(const SeriesRecord& s, const GraphMetrics& m) {
  // The width is the sample line, the gap and the title text, and it is used both to centre the
  // row and to step along it.
  return m.legend_sample + m.legend_gap + m.text_extent(field_text(s.title).size());
}

void draw_legend(const GraphRecord& g, std::span<const SeriesRecord> sets,
                 const PixelRect& viewport, const GraphMetrics& m) {
  int total = 0;
  for (const SeriesRecord& s : sets) total += legend_entry_width(s, m) + m.legend_spacing;
  // Removes the spacing counted after the last entry. draw_series calls this only with at least
  // one set.
  total -= m.legend_spacing;
  // The row is centred but never starts left of the margin. Whatever runs past the right side is
  // cut off by the viewport clip.
  int x = std::max(viewport.left + m.margin, (viewport.left + viewport.right + 1 - total) / 2);
  const int middle = g.legend_top + m.cap_height / 2;  // level with the middle of a capital
  // The legend row lies outside the plot, so the clip is widened from the plot back to the whole
  // viewport.
  window_shell::window_clip(viewport);
  for (const SeriesRecord& s : sets) {
    if (s.line_type != no_line)
      window_shell::window_line({x, middle}, {x + m.legend_sample - 1, middle}, s.line_colour,
                                line_style(s.line_type), std::clamp(s.line_width, 1, 8));
    if (has_marker(s)) {
      // A copy is shrunk, so the caller's record keeps its marker_size. The marker is centred on
      // the sample line.
      SeriesRecord sample = s;
      sample.marker_size = std::min(s.marker_size, m.legend_marker);  // fits the legend row
      draw_marker(x + m.legend_sample / 2, middle, sample);
    }
    window_shell::window_text(x + m.legend_sample + m.legend_gap, g.legend_top, field_text(s.title),
                              g.legend_text_colour, m.scale);
    x += legend_entry_width(s, m) + m.legend_spacing;
  }
}

}  // namespace

std::int32_t draw_series(const GraphRecord& graph, std::span<const float> data,
                         std::int32_t set_count, std::span<const SeriesRecord> series,
                         const AxisRecord& x_axis_record, const AxisRecord& y_axis_record) {
  if (graph.graph_kind != xy_graph) return unknown_graph_kind;
  // A negative set_count, or fewer records than set_count, returns before anything is read.
  if (set_count < 0 || series.size() < static_cast<std::size_t>(set_count)) return bad_counts;
  if (x_axis_record.axis_kind != x_axis || y_axis_record.axis_kind != y_axis) return axes_missing;
  if (x_axis_record.axis_function != linear_axis || y_axis_record.axis_function != linear_axis)
    return unknown_axis;
  // Records past set_count are ignored.
  const auto sets = series.first(static_cast<std::size_t>(set_count));
  // DATA(2, N, sets) holds N points per set, N the largest count of a set.
  std::size_t stride = 0;
  for (const SeriesRecord& s : sets) {
    if (s.point_count < 0 || s.values_per_point != 2) return bad_counts;
    // Every set takes 2 * stride floats, however few points it has. For 3 sets holding 5, 8 and 2
    // points, stride is 8, set 1 starts at float 16, and data needs 48 floats.
    stride = std::max(stride, static_cast<std::size_t>(s.point_count));
  }
  // Checked before the loop, so point() never reads past data.
  if (data.size() < 2 * stride * sets.size()) return bad_counts;
  window_shell::WindowProperties window;
  if (!window_shell::window_properties(window)) return no_drawing_window;
  // These are the bounds that draw_graph stored. It leaves frame_right below frame_left when it
  // refused the frame.
  if (graph.frame_right <= graph.frame_left || graph.frame_bottom <= graph.frame_top)
    return viewport_too_small;

  // The tick plans are made again from the records passed here, so points line up with
  // draw_graph's ticks only when both calls get the same axis records.
  const TickPlan xs = plan_ticks(x_axis_record);
  const TickPlan ys = plan_ticks(y_axis_record);
  const PixelRect viewport{std::max(graph.viewport_left, 0), std::max(graph.viewport_top, 0),
                           std::min<int>(graph.viewport_right, window.width_pixels - 1),
                           std::min<int>(graph.viewport_bottom, window.height_pixels - 1)};
  // Markers on the frame's edges show whole; points beyond the axes' ranges do not.
  int reach = 0;
  for (const SeriesRecord& s : sets)
    if (has_marker(s)) reach = std::max(reach, std::clamp(s.marker_size, 1, max_marker_size));
  // The clip reaches the largest marker's half width past the frame, but never beyond the
  // viewport. With frame_left 100 and size 6, plot.left is 94.
  const PixelRect plot{std::max(graph.frame_left - reach, viewport.left),
                       std::max(graph.frame_top - reach, viewport.top),
                       std::min(graph.frame_right + reach, viewport.right),
                       std::min(graph.frame_bottom + reach, viewport.bottom)};
  window_shell::window_clip(plot);

  for (std::size_t s = 0; s < sets.size(); ++s) {
    const SeriesRecord& set = sets[s];
    const std::size_t base = 2 * stride * s;
    const auto n = static_cast<std::size_t>(set.point_count);
    auto point = [&](std::size_t i, double& px, double& py) {
      const float xv = data[base + 2 * i];
      const float yv = data[base + 2 * i + 1];
      // A point with either coordinate not finite is skipped. It is not mapped to pixels.
      if (!std::isfinite(xv) || !std::isfinite(yv)) return false;
      px = to_pixel(xs, xv, graph.frame_left, graph.frame_right);
      py = to_pixel(ys, yv, graph.frame_bottom, graph.frame_top);
      return true;
    };
    if (set.line_type != no_line) {
      for (std::size_t i = 1; i < n; ++i) {
        double x0, y0, x1, y1;
        // A segment needs both its ends, so a NaN point breaks the line into separate pieces.
        if (!point(i - 1, x0, y0) || !point(i, x1, y1)) continue;
        // A segment that clip_segment rejects against the plot rectangle is skipped. Otherwise it
        // is drawn only within the plot clip.
        if (!window_shell::clip_segment(x0, y0, x1, y1, plot)) continue;
        window_shell::window_line(
            {static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0))},
            {static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1))}, set.line_colour,
            line_style(set.line_type), std::clamp(set.line_width, 1, 8));
      }
    }
    if (has_marker(set)) {
      for (std::size_t i = 0; i < n; ++i) {
        double px, py;
        if (!point(i, px, py)) continue;
        // A marker is drawn only when its centre lies in plot. The reach margin lets a centre on
        // the frame's edge show whole.
        if (px < plot.left || px > plot.right || py < plot.top || py > plot.bottom) continue;
        draw_marker(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)), set);
      }
    }
  }
  if (graph.show_legend != 0 && !sets.empty())
    draw_legend(graph, sets, viewport, graph_metrics(viewport));
  // The clip goes back to the whole viewport, whichever branch ran.
  window_shell::window_clip(viewport);
  return done;
}

}  // namespace charting
