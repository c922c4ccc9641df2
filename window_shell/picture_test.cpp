#include "window_shell/picture.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "window_shell/bitmap_font.h"

namespace window_shell {
namespace {

int count(const Picture& p, int colour) {
  int n = 0;
  for (auto v : p.pixels) n += v == colour ? 1 : 0;
  return n;
}

Picture blank(int width = 40, int height = 30) {
  Picture p;
  reset_picture(p, width, height, 1);
  return p;
}

TEST(Picture, RectanglesStayInsideClipAndPicture) {
  struct Case {
    PixelRect clip, rect;
    int expected;
  };
  const Case cases[] = {
      {{0, 0, 39, 29}, {2, 3, 5, 7}, 4 * 5},
      {{0, 0, 39, 29}, {-10, -10, 100, 100}, 40 * 30},  // cut to the picture
      {{4, 4, 9, 9}, {0, 0, 39, 29}, 6 * 6},            // cut to the clip
      {{-5, -5, 2, 2}, {0, 0, 39, 29}, 3 * 3},          // clip itself cut to the picture
      {{0, 0, 39, 29}, {5, 5, 4, 4}, 0},                // empty
  };
  for (const auto& c : cases) {
    Picture p = blank();
    set_clip(p, c.clip);
    fill_rectangle(p, c.rect, 14);
    EXPECT_EQ(count(p, 14), c.expected) << c.rect.left << "," << c.rect.top;
  }
}

TEST(Picture, LinesIncludeBothEndsAndFollowTheirPattern) {
  Picture p = blank();
  draw_line(p, {3, 5}, {12, 5}, 14);
  EXPECT_EQ(count(p, 14), 10);
  EXPECT_EQ(pixel_at(p, 3, 5), 14);
  EXPECT_EQ(pixel_at(p, 12, 5), 14);

  p = blank();
  draw_line(p, {10, 20}, {0, 10}, 2);  // a diagonal drawn backwards
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(pixel_at(p, k, 10 + k), 2) << k;
  EXPECT_EQ(count(p, 2), 11);

  p = blank();
  draw_line(p, {0, 0}, {0, 19}, 14, LineStyle::dotted);
  EXPECT_EQ(count(p, 14), 10);
  EXPECT_EQ(pixel_at(p, 0, 0), 14);
  EXPECT_EQ(pixel_at(p, 0, 1), 1);

  p = blank();
  draw_line(p, {5, 5}, {14, 5}, 2, LineStyle::solid, 2);
  EXPECT_EQ(count(p, 2), 22);  // the 2-pixel brush: two rows of eleven
}

TEST(Picture, FarOffLinesAreClippedBeforeTheyAreWalked) {
  Picture p = blank();
  // A line through the picture's middle row from far beyond both sides.
  draw_line(p, {INT_MIN / 2, 15}, {INT_MAX / 2, 15}, 14);
  EXPECT_EQ(count(p, 14), 40);
  p = blank();
  draw_line(p, {-1000, -1000}, {-10, 500}, 14);  // misses the picture
  EXPECT_EQ(count(p, 14), 0);
}

TEST(Picture, ClipSegmentKeepsThePartInsideTheRectangle) {
  struct Case {
    double x0, y0, x1, y1;
    bool visible;
    double length;  // of the part inside
  };
  const PixelRect r{0, 0, 10, 10};
  const double root2 = std::sqrt(2.0);
  const Case cases[] = {
      {2, 2, 8, 8, true, 6 * root2},
      {-10, 5, 20, 5, true, 10},
      {5, -5, 5, 15, true, 10},
      {-5, -5, 15, 15, true, 10 * root2},
      {-5, 20, 20, -5, true, 5 * root2},
      {-5, 12, 20, 12, false, 0},
      {3, 3, 3, 3, true, 0},
      {0, -100, 5e-324, 200, true, 10},  // a step too small to divide by
  };
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  for (const auto& c : cases) {
    double x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
    ASSERT_EQ(clip_segment(x0, y0, x1, y1, r), c.visible) << c.x0 << "," << c.y0;
    if (!c.visible) continue;
    EXPECT_NEAR(std::hypot(x1 - x0, y1 - y0), c.length, 1e-12);
    // The clipped ends lie on the original line.
    const double cross = (c.x1 - c.x0) * (y0 - c.y0) - (c.y1 - c.y0) * (x0 - c.x0);
    EXPECT_NEAR(cross, 0.0, 1e-9);
  }
  fedisableexcept(FE_ALL_EXCEPT);
}

TEST(Picture, PolygonsFillTheirInteriorAndOutline) {
  Picture p = blank();
  const PixelPoint square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
  fill_polygon(p, square, 14);
  EXPECT_EQ(count(p, 14), 25);

  // A filled octagon is symmetric about its centre and has no hole.
  p = blank();
  const PixelPoint octagon[] = {{18, 11}, {22, 11}, {24, 13}, {24, 17},
                                {22, 19}, {18, 19}, {16, 17}, {16, 13}};
  fill_polygon(p, octagon, 14);
  for (int y = 11; y <= 19; ++y)
    for (int x = 16; x <= 24; ++x)
      EXPECT_EQ(pixel_at(p, x, y), pixel_at(p, 40 - x, 30 - y)) << x << "," << y;
  for (int x = 16; x <= 24; ++x) EXPECT_EQ(pixel_at(p, x, 15), 14);
  for (int y = 11; y <= 19; ++y) EXPECT_EQ(pixel_at(p, 20, y), 14);
  EXPECT_EQ(pixel_at(p, 16, 11), 1);  // the cut corner
}

TEST(Picture, TextDrawsTheFontsGlyphsAndTurnsForVerticalText) {
  Picture p = blank();
  draw_text(p, 1, 2, "A", 15);
  // The art of 'A': a rounded top and a full bar in row 3.
  EXPECT_EQ(pixel_at(p, 1, 2), 1);
  EXPECT_EQ(pixel_at(p, 2, 2), 15);
  for (int x = 1; x <= 5; ++x) EXPECT_EQ(pixel_at(p, x, 5), 15);
  const auto rows = glyph_rows('A');
  int ink = 0;
  for (auto r : rows) ink += __builtin_popcount(r);
  EXPECT_EQ(count(p, 15), ink);

  // Vertical text is horizontal text turned a quarter to the left.
  const std::string text = "Deflection";
  Picture h = blank(160, 160);
  Picture v = blank(160, 160);
  draw_text(h, 10, 20, text, 15, 2);
  draw_text(v, 20, 150, text, 15, 2, TextDirection::vertical);
  EXPECT_EQ(count(h, 15), count(v, 15));
  for (int u = 0; u < text_extent(text.size(), 2); ++u)
    for (int w = 0; w < glyph_height * 2; ++w)
      ASSERT_EQ(pixel_at(h, 10 + u, 20 + w), pixel_at(v, 20 + w, 150 - u)) << u << "," << w;

  p = blank();
  draw_text(p, 0, 0, "\x01\x7F\xE9 ", 15);
  EXPECT_EQ(count(p, 15), 0);
  EXPECT_EQ(text_extent(0, 1), 0);
  EXPECT_EQ(text_extent(3, 2), 34);
}

TEST(Picture, ScaledTextSmoothsDiagonalStepsOnly) {
  struct Case {
    char glyph;
    bool diagonal;  // has a diagonal step to smooth
  };
  for (const Case& c :
       {Case{'+', false}, Case{'L', false}, Case{'H', false}, Case{'/', true}, Case{'X', true}}) {
    SCOPED_TRACE(c.glyph);
    int ink = 0;
    for (auto r : glyph_rows(c.glyph)) ink += __builtin_popcount(r);
    for (int scale : {2, 3}) {
      Picture p = blank(60, 60);
      draw_text(p, 5, 5, std::string(1, c.glyph), 15, scale);
      const int drawn = count(p, 15);
      if (c.diagonal)
        EXPECT_GT(drawn, ink * scale * scale);
      else
        EXPECT_EQ(drawn, ink * scale * scale);
      // Nothing outside the glyph's box.
      int inside = 0;
      for (int y = 5; y < 5 + glyph_height * scale; ++y)
        for (int x = 5; x < 5 + glyph_width * scale; ++x) inside += pixel_at(p, x, y) == 15;
      EXPECT_EQ(inside, drawn);
    }
  }
}

}  // namespace
}  // namespace window_shell
