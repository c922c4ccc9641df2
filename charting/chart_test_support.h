// What tests look for in a drawn chart: the plot frame, text drawn in the built-in
// font, and colour counts. Header-only, for the kit's tests and those of its users.
#pragma once

#include <cmath>
#include <optional>
#include <string_view>

#include "window_shell/picture.h"

namespace charting::testing_support {

struct Frame {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The plot frame: the two columns and two rows with the most pixels of
// `frame_colour`, one in each half of the picture.
inline Frame find_frame(const window_shell::Picture& p, int frame_colour) {
  auto best = [&](bool columns, int from, int to) {
    int best_at = from, best_count = -1;
    for (int i = from; i < to; ++i) {
      int n = 0;
      const int length = columns ? p.height : p.width;
      for (int j = 0; j < length; ++j)
        n += (columns ? window_shell::pixel_at(p, i, j) : window_shell::pixel_at(p, j, i)) ==
                     frame_colour
                 ? 1
                 : 0;
      if (n > best_count) best_count = n, best_at = i;
    }
    return best_at;
  };
  return {best(true, 0, p.width / 2), best(false, 0, p.height / 2),
          best(true, p.width / 2, p.width), best(false, p.height / 2, p.height)};
}

inline int count_in(const window_shell::Picture& p, const window_shell::PixelRect& r, int colour) {
  int n = 0;
  for (int y = r.top; y <= r.bottom; ++y)
    for (int x = r.left; x <= r.right; ++x) n += window_shell::pixel_at(p, x, y) == colour ? 1 : 0;
  return n;
}

struct Found {
  int x = 0, y = 0;  // where draw_text would have been called
};

// Where `text` appears in `colour` as the font draws it, searching `area` for the
// text's top-left (bottom-left for vertical text) corner. Inside the text's glyph
// boxes every pixel must match: ink in `colour`, the rest in any other colour.
inline std::optional<Found> find_text(
    const window_shell::Picture& p, std::string_view text, int colour,
    const window_shell::PixelRect& area, int scale = 1,
    window_shell::TextDirection direction = window_shell::TextDirection::horizontal) {
  using window_shell::TextDirection;
  const int along = window_shell::text_extent(text.size(), scale);
  const int across = window_shell::glyph_height * scale;
  window_shell::Picture stamp;
  window_shell::reset_picture(stamp, along, across, 0);
  window_shell::draw_text(stamp, 0, 0, text, 1, scale);
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) {
      bool match = true;
      for (int v = 0; v < across && match; ++v) {
        for (int u = 0; u < along && match; ++u) {
          const bool ink = window_shell::pixel_at(stamp, u, v) == 1;
          const int px = direction == TextDirection::horizontal ? x + u : x + v;
          const int py = direction == TextDirection::horizontal ? y + v : y - u;
          if (px < 0 || py < 0 || px >= p.width || py >= p.height)
            match = false;
          else
            match = (window_shell::pixel_at(p, px, py) == colour) == ink;
        }
      }
      if (match) return Found{x, y};
    }
  }
  return std::nullopt;
}

inline window_shell::PixelRect whole(const window_shell::Picture& p) {
  return {0, 0, p.width - 1, p.height - 1};
}

// Pixel of `value` on an axis from `low` at pixel `at_low` to `high` at `at_high`.
inline int pixel_of(double value, double low, double high, int at_low, int at_high) {
  return static_cast<int>(std::lround(at_low + (value - low) / (high - low) * (at_high - at_low)));
}

}  // namespace charting::testing_support
