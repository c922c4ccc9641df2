#include "window_shell/picture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "window_shell/bitmap_font.h"

namespace window_shell {
namespace {

bool valid_colour(int colour) { return colour >= 0 && colour < 16; }

PixelRect whole(const Picture& picture) { return {0, 0, picture.width - 1, picture.height - 1}; }

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

void plot(Picture& picture, int x, int y, std::uint8_t colour) {
  const PixelRect& c = picture.clip;
  if (x < c.left || x > c.right || y < c.top || y > c.bottom) return;
  picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                 static_cast<std::size_t>(x)] = colour;
}

void plot_brush(Picture& picture, int x, int y, std::uint8_t colour, int width) {
  const int offset = (width - 1) / 2;
  for (int dy = 0; dy < width; ++dy)
    for (int dx = 0; dx < width; ++dx) plot(picture, x - offset + dx, y - offset + dy, colour);
}

// Whether step `n` along a patterned line is drawn: dots one on, one off; dashes
// five on, three off.
bool pattern_on(LineStyle style, int n) {
  switch (style) {
    case LineStyle::solid:
      return true;
    case LineStyle::dotted:
      return n % 2 == 0;
    case LineStyle::dashed:
      return n % 8 < 5;
  }
  return true;
}

// Liang-Barsky: one boundary test; p is the direction component, q the distance to
// the boundary, and the crossing lies at t = q/p. The comparisons are made without
// dividing, so a tiny p cannot overflow; a t that is kept lies in [0, 1].
bool clip_against(double p, double q, double& t0, double& t1) {
  if (p == 0.0) return q >= 0.0;
  if (p < 0.0) {
    if (q < t1 * p) return false;  // enters after it has left
    if (q < t0 * p) t0 = q / p;    // enters later
  } else {
    if (q < t0 * p) return false;  // leaves before it has entered
    if (q < t1 * p) t1 = q / p;    // leaves earlier
  }
  return true;
}

}  // namespace

int text_extent(std::size_t length, int scale) {
  if (length == 0) return 0;
  return (static_cast<int>(length) * cell_width - 1) * scale;
}

void reset_picture(Picture& picture, int width, int height, int colour) {
  picture.width = std::max(width, 0);
  picture.height = std::max(height, 0);
  picture.pixels.assign(
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height),
      static_cast<std::uint8_t>(valid_colour(colour) ? colour : 0));
  picture.clip = whole(picture);
  ++picture.revision;
}

std::uint8_t pixel_at(const Picture& picture, int x, int y) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return 0;
  return picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                        static_cast<std::size_t>(x)];
}

void set_clip(Picture& picture, const PixelRect& rect) {
  picture.clip = intersect(rect, whole(picture));
}

void clip_to_whole(Picture& picture) { picture.clip = whole(picture); }

void fill_rectangle(Picture& picture, const PixelRect& rect, int colour) {
  if (!valid_colour(colour)) return;
  const PixelRect r = intersect(rect, picture.clip);
  for (int y = r.top; y <= r.bottom; ++y) {
    auto row = picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width;
    std::fill(row + r.left, row + r.right + 1, static_cast<std::uint8_t>(colour));
  }
  ++picture.revision;
}

bool clip_segment(double& x0, double& y0, double& x1, double& y1, const PixelRect& rect) {
  if (rect.right < rect.left || rect.bottom < rect.top) return false;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return false;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  double t0 = 0.0;
  double t1 = 1.0;
  if (!clip_against(-dx, x0 - rect.left, t0, t1) || !clip_against(dx, rect.right - x0, t0, t1) ||
      !clip_against(-dy, y0 - rect.top, t0, t1) || !clip_against(dy, rect.bottom - y0, t0, t1))
    return false;
  const double sx = x0;
  const double sy = y0;
  x0 = sx + t0 * dx;
  y0 = sy + t0 * dy;
  x1 = sx + t1 * dx;
  y1 = sy + t1 * dy;
  return true;
}

void draw_line(Picture& picture, PixelPoint from, PixelPoint to, int colour, LineStyle style,
               int width) {
  if (!valid_colour(colour)) return;
  width = std::clamp(width, 1, 8);
  // Clipping first keeps the walk below short however far off the ends lie.
  const int grow = width / 2;
  const PixelRect reach{picture.clip.left - grow, picture.clip.top - grow,
                        picture.clip.right + grow, picture.clip.bottom + grow};
  double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
  if (!clip_segment(x0, y0, x1, y1, reach)) return;
  int x = static_cast<int>(std::lround(x0));
  int y = static_cast<int>(std::lround(y0));
  const int xe = static_cast<int>(std::lround(x1));
  const int ye = static_cast<int>(std::lround(y1));
  const int dx = std::abs(xe - x);
  const int dy = -std::abs(ye - y);
  const int sx = x < xe ? 1 : -1;
  const int sy = y < ye ? 1 : -1;
  int error = dx + dy;
  const auto c = static_cast<std::uint8_t>(colour);
  for (int step = 0;; ++step) {
    if (pattern_on(style, step)) plot_brush(picture, x, y, c, width);
    if (x == xe && y == ye) break;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
  ++picture.revision;
}

void fill_polygon(Picture& picture, std::span<const PixelPoint> vertices, int colour) {
  if (!valid_colour(colour) || vertices.empty()) return;
  const std::size_t n = std::min(vertices.size(), max_polygon_vertices);
  int top = vertices[0].y;
  int bottom = vertices[0].y;
  for (std::size_t i = 1; i < n; ++i) {
    top = std::min(top, vertices[i].y);
    bottom = std::max(bottom, vertices[i].y);
  }
  top = std::max(top, picture.clip.top);
  bottom = std::min(bottom, picture.clip.bottom);
  const auto c = static_cast<std::uint8_t>(colour);
  // Even-odd rule with vertices at pixel centres: each row is sampled through its
  // centres, an edge counting from its upper end and not at its lower one.
  std::array<double, max_polygon_vertices> crossings{};
  for (int y = top; y <= bottom; ++y) {
    const double yc = y;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const PixelPoint& a = vertices[i];
      const PixelPoint& b = vertices[(i + 1) % n];
      if (a.y == b.y) continue;
      const double lo = std::min(a.y, b.y);
      const double hi = std::max(a.y, b.y);
      if (yc < lo || yc >= hi) continue;
      crossings[count++] = a.x + (yc - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
    }
    std::sort(crossings.begin(), crossings.begin() + static_cast<std::ptrdiff_t>(count));
    for (std::size_t k = 0; k + 1 < count; k += 2) {
      const int first = static_cast<int>(std::ceil(crossings[k]));
      const int last = static_cast<int>(std::floor(crossings[k + 1]));
      for (int x = first; x <= last; ++x) plot(picture, x, y, c);
    }
  }
  // The outline gives the shape its lower boundary, which the rows leave out.
  for (std::size_t i = 0; i < n; ++i)
    draw_line(picture, vertices[i], vertices[(i + 1) % n], colour);
  ++picture.revision;
}

void draw_text(Picture& picture, int x, int y, std::string_view text, int colour, int scale,
               TextDirection direction) {
  if (!valid_colour(colour)) return;
  scale = std::clamp(scale, 1, 8);
  const auto c = static_cast<std::uint8_t>(colour);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto rows = glyph_rows(text[i]);
    const auto ink = [&](int row, int column) {
      return row >= 0 && row < glyph_height && column >= 0 && column < glyph_width &&
             (rows[static_cast<std::size_t>(row)] & (0x10 >> column)) != 0;
    };
    // Offset of this glyph along the text.
    const int along = static_cast<int>(i) * cell_width * scale;
    // One pixel of the glyph, `scale` pixels wide and high; `covered` says which of
    // its pixels, by their place in it, take the ink.
    const auto block = [&](int row, int column, auto covered) {
      for (int sy = 0; sy < scale; ++sy) {
        for (int sx = 0; sx < scale; ++sx) {
          if (!covered(sy, sx)) continue;
          const int u = along + column * scale + sx;  // along the text
          const int v = row * scale + sy;             // down the glyph
          if (direction == TextDirection::horizontal)
            plot(picture, x + u, y + v, c);
          else
            plot(picture, x + v, y - u, c);
        }
      }
    };
    for (int row = 0; row < glyph_height; ++row) {
      for (int column = 0; column < glyph_width; ++column) {
        if (ink(row, column)) {
          block(row, column, [](int, int) { return true; });
          continue;
        }
        if (scale < 2) continue;
        // Scaled up, a diagonal stroke would be a staircase: an empty pixel whose two
        // neighbours on one corner are inked, the pixel across that corner and the
        // two opposite neighbours not, takes the ink in that corner. The corner
        // pixel being empty tells a diagonal step from the inside of a bend or a cross.
        for (int dy : {-1, 1}) {
          for (int dx : {-1, 1}) {
            if (!ink(row + dy, column) || !ink(row, column + dx) || ink(row + dy, column + dx) ||
                ink(row - dy, column) || ink(row, column - dx))
              continue;
            block(row, column, [&](int sy, int sx) {
              const int from_y = dy < 0 ? sy : scale - 1 - sy;
              const int from_x = dx < 0 ? sx : scale - 1 - sx;
              return 2 * (from_x + from_y) < scale;
            });
          }
        }
      }
    }
  }
  ++picture.revision;
}

}  // namespace window_shell
