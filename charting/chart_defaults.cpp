// The kit's defaults for graph, series and axis records.
#include <algorithm>
#include <cmath>
#include <string>

#include "charting/axis_scale.h"
#include "charting/charting.h"
#include "charting/graph_metrics.h"
#include "window_shell/window_shell.h"

namespace charting {
namespace {

// Colours and markers of sets 1, 2, ... in turn; bright on any dark background.
constexpr std::array<std::int32_t, 6> set_colours{14, 11, 10, 13, 12, 15};
constexpr std::array<std::int32_t, 4> set_markers{filled_square_marker, filled_triangle_marker,
                                                  filled_diamond_marker, filled_octagon_marker};

// Grows the range [low, high] to take in `value`, using low > high as the empty range. For
// example, (0, -1) with 3 becomes (3, 3), and then 1 makes it (1, 3). NaN and infinite values
// leave the range untouched.
void widen(double& low, double& high, float value) {
  if (!std::isfinite(value)) return;
  if (low > high) {
    low = high = value;
    return;
  }
  low = std::min(low, static_cast<double>(value));
  high = std::max(high, static_cast<double>(value));
}

}  // namespace

// Trims trailing blanks and NULs. A field of only blanks yields an empty view. The view points
// into `field`, so it is only good while the field lives.
std::string_view field_text(std::span<const char> field) {
  std::size_t length = field.size();
  while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == '\0')) --length;
  return {field.data(), length};
}

// Resets every member before setting any. A non-x-y kind still leaves a filled record but returns
// unknown_graph_kind.
std::int32_t graph_defaults(std::int32_t graph_kind, GraphRecord& graph) {
  graph = GraphRecord{};
  graph.graph_kind = graph_kind;
  // Fills the title with blanks, which field_text reads back as empty.
  set_text(graph.title, "");
  window_shell::WindowProperties window;
  // If the window's properties can't be had, the viewport keeps the record's default size of 640 x
  // 480.
  if (window_shell::window_properties(window)) {
    graph.viewport_right = window.width_pixels - 1;
    graph.viewport_bottom = window.height_pixels - 1;
  }
  return graph_kind == xy_graph ? done : unknown_graph_kind;
}

std::int32_t series_defaults(const GraphRecord& graph, std::int32_t n, std::span<const float> data,
                             std::int32_t set_count, std::span<SeriesRecord> series) {
  if (graph.graph_kind != xy_graph) return unknown_graph_kind;
  // `data` must hold 2·n·set_count floats: 3 points in 2 sets need 12. The counts go to size_t
  // only after the sign checks. n = 0 is accepted and gives each set an empty range.
  if (n < 0 || set_count < 1 || series.size() < static_cast<std::size_t>(set_count) ||
      data.size() < 2 * static_cast<std::size_t>(n) * static_cast<std::size_t>(set_count))
    return bad_counts;
  // Markers grow with the graph's text, so that they stay as easy to see.
  const window_shell::PixelRect viewport{graph.viewport_left, graph.viewport_top,
                                         graph.viewport_right, graph.viewport_bottom};
  // The record's default half width of 4 times the viewport's metric scale; a scale of 2 gives 8.
  // The product is stored as an int32_t.
  const std::int32_t marker_size = SeriesRecord{}.marker_size * graph_metrics(viewport).scale;
  for (std::int32_t s = 0; s < set_count; ++s) {
    SeriesRecord& record = series[static_cast<std::size_t>(s)];
    record = SeriesRecord{};
    set_text(record.title, "Set " + std::to_string(s + 1));
    // Colours repeat every 6 sets and markers every 4, so they drift apart. Set 7 (s = 6) takes
    // set 1's colour but set 3's marker, the filled diamond.
    const std::int32_t colour = set_colours[static_cast<std::size_t>(s) % set_colours.size()];
    record.marker_colour = colour;
    record.line_colour = colour;
    record.marker_type = set_markers[static_cast<std::size_t>(s) % set_markers.size()];
    record.marker_size = marker_size;
    record.point_count = n;
    // Set s starts at 2·n·s in the DATA(2, N, sets) layout; with n = 3, set 2 starts at index 6.
    // Its x values sit at even offsets from there and its y values at odd ones.
    const std::size_t base = 2 * static_cast<std::size_t>(n) * static_cast<std::size_t>(s);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      // x and y are widened separately, so a point with a NaN y still stretches the x range.
      widen(record.x_low, record.x_high, data[base + 2 * i]);
      widen(record.y_low, record.y_high, data[base + 2 * i + 1]);
    }
  }
  return done;
}

std::int32_t axis_defaults(const GraphRecord& /*graph*/, std::int32_t set_count,
                           std::span<const SeriesRecord> series, std::int32_t axis_kind,
                           std::int32_t axis_function, AxisRecord& axis) {
  // Only linear x and y axes are made.
  if ((axis_kind != x_axis && axis_kind != y_axis) || axis_function != linear_axis)
    return unknown_axis;
  // set_count 0 is accepted and falls through to the 0..1 range.
  if (set_count < 0 || series.size() < static_cast<std::size_t>(set_count)) return bad_counts;
  axis = AxisRecord{};
  axis.axis_kind = axis_kind;
  axis.axis_function = axis_function;
  set_text(axis.title, axis_kind == x_axis ? "X Axis" : "Y Axis");
  axis.axis_position = axis_kind == x_axis ? position_bottom : position_left;
  // The range covers every set that has points.
  double low = 0.0;
  // low > high marks "no set seen yet", the same empty convention the series records use.
  double high = -1.0;
  for (std::int32_t s = 0; s < set_count; ++s) {
    const SeriesRecord& r = series[static_cast<std::size_t>(s)];
    const double set_low = axis_kind == x_axis ? r.x_low : r.y_low;
    const double set_high = axis_kind == x_axis ? r.x_high : r.y_high;
    // Skips sets with no finite points, so they do not pull the range toward their 0 and -1
    // placeholders.
    if (set_low > set_high) continue;
    if (low > high) {
      low = set_low;
      high = set_high;
    } else {
      low = std::min(low, set_low);
      high = std::max(high, set_high);
    }
  }
  // No set had points: the axis spans 0 to 1.
  if (low > high) {
    low = 0.0;
    high = 1.0;
  }
  // The low, high, increment and decimal count that nice_scale gives for the data range replace
  // the record's defaults.
  const AxisScale scale = nice_scale(low, high);
  axis.range_low = scale.low;
  axis.range_high = scale.high;
  axis.increment = scale.increment;
  axis.label_decimals = scale.decimals;
  return done;
}

}  // namespace charting
