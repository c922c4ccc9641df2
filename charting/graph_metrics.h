// Sizes of a graph's text and of what is laid out around it, in pixels, for
// draw_graph and draw_series alike. The built-in font grows in whole steps with the
// viewport, and the gaps, ticks and legend grow with it, so a graph in a large window
// keeps the layout of a small one and its labels stay readable.
#pragma once

#include <algorithm>

#include "charting/charting.h"
#include "window_shell/picture.h"

namespace charting {

// Twice the font's own size (labels 14 pixels high) from a small window up, as far as
// a window maximised on a 1280 x 1024 or 1920 x 1080 screen, and one step more for
// every 600 columns and 360 rows beyond, whichever gives fewer; the font's own size
// (7 pixels, hard to read) only in a viewport smaller than a small window, where the
// larger text would leave the plot no room.
inline constexpr int columns_per_step = 600;
inline constexpr int rows_per_step = 360;
inline constexpr int small_window_columns = 400;
inline constexpr int small_window_rows = 300;

// Each length grows in proportion to `scale`.
struct GraphMetrics {
  int scale;        // of the tick labels, axis titles and legend
  int title_scale;  // of the graph title, a step larger
  int margin;       // between the viewport's edge and what it holds
  int label_gap;    // between a tick (or the frame) and its label
  int title_gap;    // between the labels and the axis title
  int major_tick;   // lengths of labelled and minor ticks
  int minor_tick;
  int cap_height;  // rows of a digit above the descender row
  int glyph_height;
  int cell_height;
  int legend_sample;   // length of an entry's line sample
  int legend_gap;      // between the sample and the entry's title
  int legend_spacing;  // between entries
  int legend_marker;   // largest half width of a marker in the legend row
  int text_extent(std::size_t length) const { return window_shell::text_extent(length, scale); }
};

inline GraphMetrics graph_metrics(const window_shell::PixelRect& viewport) {
  const int width = viewport.right - viewport.left + 1;
  const int height = viewport.bottom - viewport.top + 1;
  const bool small = width < small_window_columns || height < small_window_rows;
  const int s =
      small ? 1 : std::clamp(std::min(width / columns_per_step, height / rows_per_step), 2, 8);
  const int margin = 6 * s;
  // The title a step larger where a title of the longest kind fits between the margins.
  const bool title_fits =
      window_shell::text_extent(graph_title_length, s + 1) + 2 * margin <= width;
  return {.scale = s,
          .title_scale = title_fits ? s + 1 : s,
          .margin = margin,
          .label_gap = 3 * s,
          .title_gap = 3 * s,
          .major_tick = 5 * s,
          .minor_tick = 3 * s,
          .cap_height = 7 * s,
          .glyph_height = window_shell::glyph_height * s,
          .cell_height = window_shell::cell_height * s,
          .legend_sample = 24 * s,
          .legend_gap = 6 * s,
          .legend_spacing = 18 * s,
          .legend_marker = 4 * s};
}

}  // namespace charting
