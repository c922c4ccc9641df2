// The charting kit: x-y graphs drawn into the window selected for drawing, from a
// graph record, one series record per data set and one axis record per axis. The
// *_defaults operations fill a record, the caller changes what it wants, and
// draw_graph then draw_series draw. Every operation returns 0 when done.
//
// Plot data are 4-byte floats laid out as DATA(2, N, sets): value c (1 = x, 2 = y)
// of point i of set s at index (c-1) + 2(i-1) + 2N(s-1).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace charting {

// Return codes.
inline constexpr std::int32_t done = 0;
inline constexpr std::int32_t unknown_graph_kind = 1;
inline constexpr std::int32_t bad_counts = 2;    // points, sets, axes or record spans
inline constexpr std::int32_t unknown_axis = 3;  // axis kind or function
inline constexpr std::int32_t no_drawing_window = 4;
inline constexpr std::int32_t viewport_too_small = 5;  // no room for the plot frame
inline constexpr std::int32_t axes_missing = 6;        // draw_series without an x and a y axis

// Graph kinds. Only x-y graphs are drawn.
inline constexpr std::int32_t xy_graph = 4;  // an x and a y value per point, no error bars

// Axis kinds, positions and functions.
inline constexpr std::int32_t x_axis = 0;
inline constexpr std::int32_t y_axis = 1;
inline constexpr std::int32_t linear_axis = 0;
inline constexpr std::int32_t position_bottom = 1;  // x axes
inline constexpr std::int32_t position_top = 2;
inline constexpr std::int32_t position_left = 1;  // y axes
inline constexpr std::int32_t position_right = 2;

// Tick types: marks inside the plot frame, outside it, or across its edge.
inline constexpr std::int32_t ticks_inside = 1;
inline constexpr std::int32_t ticks_outside = 2;
inline constexpr std::int32_t ticks_across = 3;

// Grid styles: none, a line at every labelled tick, or at every tick.
inline constexpr std::int32_t grid_none = 0;
inline constexpr std::int32_t grid_labelled = 1;
inline constexpr std::int32_t grid_all = 2;

// Line types of series and grids.
inline constexpr std::int32_t no_line = 0;
inline constexpr std::int32_t solid_line = 1;
inline constexpr std::int32_t dotted_line = 2;
inline constexpr std::int32_t dashed_line = 3;

// Marker types: 0 none; plus, cross; outlined and filled square, triangle, diamond,
// octagon.
inline constexpr std::int32_t no_marker = 0;
inline constexpr std::int32_t plus_marker = 1;
inline constexpr std::int32_t cross_marker = 2;
inline constexpr std::int32_t square_marker = 3;
inline constexpr std::int32_t filled_square_marker = 4;
inline constexpr std::int32_t triangle_marker = 5;
inline constexpr std::int32_t filled_triangle_marker = 6;
inline constexpr std::int32_t diamond_marker = 7;
inline constexpr std::int32_t filled_diamond_marker = 8;
inline constexpr std::int32_t octagon_marker = 9;
inline constexpr std::int32_t filled_octagon_marker = 10;

inline constexpr std::size_t graph_title_length = 40;
inline constexpr std::size_t series_title_length = 20;
inline constexpr std::size_t axis_title_length = 25;

// Colours are indexes of the window palette (0 black ... 15 white); pixel positions
// count from the window's top-left corner.
struct GraphRecord {
  std::int32_t graph_kind = xy_graph;
  std::int32_t viewport_left = 0, viewport_top = 0, viewport_right = 639, viewport_bottom = 479;
  // 1: draw_graph starts from a fresh graphics configuration (the whole window
  // cleared to black); 0: the window is drawn on as it is.
  std::int32_t graphics_mode = 1;
  std::array<char, graph_title_length> title{};  // blank-padded
  std::int32_t background_colour = 0;
  std::int32_t title_colour = 15;
  std::int32_t frame_colour = 7;
  std::int32_t legend_text_colour = 15;
  std::int32_t show_legend = 1;
  // Laid out by draw_graph for draw_series: the plot frame and the legend row.
  std::int32_t frame_left = 0, frame_top = 0, frame_right = -1, frame_bottom = -1;
  std::int32_t legend_top = 0;
};

struct SeriesRecord {
  std::array<char, series_title_length> title{};  // blank-padded
  std::int32_t values_per_point = 2;
  std::int32_t marker_type = filled_square_marker;
  std::int32_t marker_colour = 15;
  std::int32_t marker_size = 4;  // half the marker's width in pixels
  std::int32_t line_type = solid_line;
  std::int32_t line_colour = 15;
  std::int32_t line_width = 2;
  std::int32_t point_count = 0;
  // Data ranges of the set's finite points; low > high when it has none.
  double x_low = 0.0, x_high = -1.0, y_low = 0.0, y_high = -1.0;
};

struct AxisRecord {
  std::int32_t axis_kind = x_axis;
  std::int32_t axis_function = linear_axis;
  std::array<char, axis_title_length> title{};  // blank-padded
  std::int32_t axis_position = position_bottom;
  std::int32_t axis_colour = 7;
  std::int32_t label_colour = 15;
  std::int32_t title_colour = 15;
  double range_low = 0.0, range_high = 1.0;
  double increment = 0.2;  // between labelled ticks
  std::int32_t label_decimals = 1;
  std::int32_t tick_type = ticks_outside;
  std::int32_t minor_intervals = 2;  // intervals per labelled interval; 1 for no minor ticks
  std::int32_t grid_style = grid_none;
  std::int32_t grid_colour = 8;
  std::int32_t grid_line_type = dotted_line;
};

// Copies `text` into a blank-padded field, cut to the field's length.
template <std::size_t N>
void set_text(std::array<char, N>& field, std::string_view text) {
  field.fill(' ');
  for (std::size_t i = 0; i < N && i < text.size(); ++i) field[i] = text[i];
}
// The field's text without its trailing blanks.
std::string_view field_text(std::span<const char> field);

std::int32_t graph_defaults(std::int32_t graph_kind, GraphRecord& graph);
std::int32_t series_defaults(const GraphRecord& graph, std::int32_t n, std::span<const float> data,
                             std::int32_t set_count, std::span<SeriesRecord> series);
std::int32_t axis_defaults(const GraphRecord& graph, std::int32_t set_count,
                           std::span<const SeriesRecord> series, std::int32_t axis_kind,
                           std::int32_t axis_function, AxisRecord& axis);
std::int32_t draw_graph(GraphRecord& graph, std::int32_t axis_count, std::span<AxisRecord> axes,
                        std::int32_t set_count);
std::int32_t draw_series(const GraphRecord& graph, std::span<const float> data,
                         std::int32_t set_count, std::span<const SeriesRecord> series,
                         const AxisRecord& x_axis_record, const AxisRecord& y_axis_record);

}  // namespace charting
