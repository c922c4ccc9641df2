#include "backcalc/basin_plot.h"

#include <algorithm>
#include <array>
#include <vector>

#include "backcalc/backcalc_main.h"
#include "charting/charting.h"
#include "runtime/process.h"
#include "window_shell/window_shell.h"

namespace backcalc {
namespace {

constexpr std::int32_t set_count = 2;
constexpr std::int32_t axis_count = 2;

// The kit's records live on between calls; every field relied on is set again.
charting::GraphRecord graph;
std::array<charting::SeriesRecord, set_count> series;
std::array<charting::AxisRecord, axis_count> axes;  // x, then y

}  // namespace

void plot_basin(std::string_view title, const std::int32_t& n, std::span<const float> r,
                std::span<const float> meas, std::span<const float> calc) {
  const std::size_t points =
      std::min({static_cast<std::size_t>(std::max(n, 0)), r.size(), meas.size(), calc.size()});
  const auto count = static_cast<std::int32_t>(points);
  // DATA(2, N, 2): set 1 the measured, set 2 the calculated basin, deflections
  // negated so the basin hangs below zero, deepest under the load.
  std::vector<float> data(2 * points * set_count);
  for (std::size_t i = 0; i < points; ++i) {
    data[2 * i] = r[i];
    data[2 * i + 1] = -meas[i];
    data[2 * points + 2 * i] = r[i];
    data[2 * points + 2 * i + 1] = -calc[i];
  }

  window_shell::select_drawing_window(graphics_window_unit);
  window_shell::WindowProperties window;
  if (!window_shell::window_properties(window)) runtime::stop_request("Window Not Open");

  charting::graph_defaults(charting::xy_graph, graph);
  // The graph covers the whole graphics window: the size query reports the part the
  // window shows, so a band left free below the legend would only stay empty.
  graph.viewport_right = window.width_pixels - 1;
  graph.viewport_bottom = window.height_pixels - 1;
  graph.graphics_mode = 0;
  charting::set_text(graph.title, title.substr(0, charting::graph_title_length));
  graph.background_colour = 1;  // dark blue

  charting::series_defaults(graph, count, data, set_count, series);
  charting::SeriesRecord& measured = series[0];
  charting::set_text(measured.title, "Measured");
  measured.marker_type = charting::filled_octagon_marker;
  measured.marker_colour = 14;  // yellow
  measured.line_type = charting::no_line;
  charting::SeriesRecord& calculated = series[1];
  charting::set_text(calculated.title, "Calculated");
  calculated.marker_type = charting::no_marker;
  calculated.line_colour = 2;  // dark green

  charting::AxisRecord& x = axes[0];
  charting::axis_defaults(graph, set_count, series, charting::x_axis, charting::linear_axis, x);
  charting::set_text(x.title, "Radial Distance");
  x.axis_position = charting::position_top;
  x.range_low = 0.0;
  x.range_high = points > 0 ? r[points - 1] : 0.0;
  x.label_decimals = 1;
  x.tick_type = charting::ticks_outside;
  x.minor_intervals = 1;
  x.grid_style = charting::grid_labelled;
  x.grid_colour = 14;

  charting::AxisRecord& y = axes[1];
  charting::axis_defaults(graph, set_count, series, charting::y_axis, charting::linear_axis, y);
  charting::set_text(y.title, "Deflection");
  y.label_decimals = 2;
  y.tick_type = charting::ticks_outside;
  y.minor_intervals = 1;
  y.grid_style = charting::grid_labelled;
  y.grid_colour = 14;

  charting::draw_graph(graph, axis_count, axes, set_count);
  charting::draw_series(graph, data, set_count, series, x, y);
}

}  // namespace backcalc
