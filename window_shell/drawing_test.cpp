/*
 * Tests of drawing on the selected window's picture. They check three things: every drawing call
 * fails while no window is selected for drawing, the picture matches the window's reported pixel
 * size and background, and drawing lands only in the selected window within its clip. They also
 * check that clearing, either through the picture or through the window, repaints the picture.
 */
#include "window_shell/drawing.h"

#include <gtest/gtest.h>

#include "window_shell/window_shell.h"

namespace window_shell {
namespace {

class DrawingTest : public testing::Test {
 protected:
  // Runs before each test, so every test opens its own windows on a freshly started frame.
  void SetUp() override { start_frame("test"); }
};

TEST_F(DrawingTest, NothingIsDrawnWithoutADrawingWindow) {
  EXPECT_FALSE(window_fill_rectangle({0, 0, 10, 10}, 14));
  EXPECT_FALSE(window_line({0, 0}, {5, 5}, 14));
  EXPECT_FALSE(window_text(0, 0, "x", 14));
  EXPECT_FALSE(window_picture(12).has_value());
  open_window(12, "Graphics Output", false);
  EXPECT_FALSE(window_clip({0, 0, 5, 5}));  // open but not selected
}

TEST_F(DrawingTest, PictureHasTheSizeThePropertiesReportAndTheWindowsBackground) {
  open_window(12, "Graphics Output", false);
  open_window(11, "Text Output", false);
  // The background is set on the focused window and takes effect when that window is cleared, so
  // every pixel must then be 1.
  focus_window(12);
  background_colour(1);
  clear_window();
  ASSERT_TRUE(select_drawing_window(12));
  WindowProperties props;
  ASSERT_TRUE(window_properties(props));
  const auto picture = window_picture(12);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, props.width_pixels);
  EXPECT_EQ(picture->height, props.height_pixels);
  for (auto v : picture->pixels) ASSERT_EQ(v, 1);
}

TEST_F(DrawingTest, DrawingGoesToTheSelectedWindowAndClearingWipesIt) {
  open_window(12, "Graphics Output", false);
  open_window(11, "Text Output", false);
  ASSERT_TRUE(select_drawing_window(12));
  // The revision is taken before drawing so the fill can be shown to have advanced it.
  const auto before = window_picture(12)->revision;
  // The clip spans 10 to 19, so the fill over 0 to 100 colours (10,10) with 14 while (20,20) keeps
  // 0.
  ASSERT_TRUE(window_clip({10, 10, 19, 19}));
  ASSERT_TRUE(window_fill_rectangle({0, 0, 100, 100}, 14));
  auto p = window_picture(12);
  EXPECT_GT(p->revision, before);
  EXPECT_EQ(pixel_at(*p, 10, 10), 14);
  EXPECT_EQ(pixel_at(*p, 20, 20), 0);
  EXPECT_EQ(pixel_at(*window_picture(11), 10, 10), 0);  // the other window is untouched

  ASSERT_TRUE(window_clear_picture(2));
  p = window_picture(12);
  EXPECT_EQ(pixel_at(*p, 15, 15), 2);
  EXPECT_EQ(p->clip.right, p->width - 1);  // a fresh configuration draws everywhere

  // Clearing the window through the shell also repaints its picture in the new background, 4.
  focus_window(12);
  background_colour(4);
  clear_window();
  EXPECT_EQ(pixel_at(*window_picture(12), 15, 15), 4);
}

}  // namespace
}  // namespace window_shell
