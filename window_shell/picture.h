// The picture a window keeps: one palette index per pixel, so the window can be shown
// again at any time by any form (headless, graphical) without knowing who drew it.
// Pure operations on a Picture; the shell's drawing.h applies them to the selected
// window under the window's lock.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace window_shell {

struct Rgb {
  std::uint8_t red, green, blue;
};

// The 16 colours of the window palette, by index.
inline constexpr std::array<Rgb, 16> palette_rgb{{
    {0, 0, 0},        // 0 black
    {0, 0, 128},      // 1 dark blue
    {0, 128, 0},      // 2 dark green
    {0, 128, 128},    // 3 dark cyan
    {128, 0, 0},      // 4 dark red
    {128, 0, 128},    // 5 dark magenta
    {128, 128, 0},    // 6 olive
    {192, 192, 192},  // 7 light grey
    {128, 128, 128},  // 8 grey
    {0, 0, 255},      // 9 blue
    {0, 255, 0},      // 10 green
    {0, 255, 255},    // 11 cyan
    {255, 0, 0},      // 12 red
    {255, 0, 255},    // 13 magenta
    {255, 255, 0},    // 14 yellow
    {255, 255, 255},  // 15 white
}};

// Inclusive pixel rectangle.
struct PixelRect {
  int left = 0, top = 0, right = -1, bottom = -1;
};

struct PixelPoint {
  int x = 0, y = 0;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // row after row from the top
  PixelRect clip;                    // drawing outside it leaves the picture alone
  std::uint64_t revision = 0;        // changes with every drawing, so a form knows to repaint
};

// Dotted and dashed lines keep their pattern running along the line.
enum class LineStyle { solid, dotted, dashed };
// Vertical text reads from the bottom up, as an axis title on the left does.
enum class TextDirection { horizontal, vertical };

// The built-in font: 5 x 7 glyphs with descenders in an 8th row, in 6 x 9 cells.
inline constexpr int glyph_width = 5;
inline constexpr int glyph_height = 8;
inline constexpr int cell_width = 6;
inline constexpr int cell_height = 9;
// Extent along the text of `length` characters at `scale`, without the trailing gap.
int text_extent(std::size_t length, int scale);

// A fresh picture of the given size, every pixel `colour`, clipping to the whole.
void reset_picture(Picture& picture, int width, int height, int colour);
std::uint8_t pixel_at(const Picture& picture, int x, int y);  // 0 outside

// The clip rectangle is always kept inside the picture.
void set_clip(Picture& picture, const PixelRect& rect);
void clip_to_whole(Picture& picture);

void fill_rectangle(Picture& picture, const PixelRect& rect, int colour);
void draw_line(Picture& picture, PixelPoint from, PixelPoint to, int colour,
               LineStyle style = LineStyle::solid, int width = 1);
// Filled interior and outline; at most max_polygon_vertices vertices are used.
inline constexpr std::size_t max_polygon_vertices = 32;
void fill_polygon(Picture& picture, std::span<const PixelPoint> vertices, int colour);
// (x, y) is the top-left corner of the first cell; for vertical text the bottom-left.
// Characters outside printable ASCII draw as blanks.
void draw_text(Picture& picture, int x, int y, std::string_view text, int colour, int scale = 1,
               TextDirection direction = TextDirection::horizontal);

// Clips the segment (x0,y0)-(x1,y1) to `rect` in double precision, so a caller can
// map far-off data to pixels without integer overflow. False when nothing is left.
bool clip_segment(double& x0, double& y0, double& x1, double& y1, const PixelRect& rect);

}  // namespace window_shell
