// Drawing on the picture of the window selected by select_drawing_window. The
// computation thread draws, a form's window thread shows: every operation holds the
// shell's lock, and a form shows a picture only once it is complete, when the
// computation turns to anything else (see open_picture in frame.h). Each returns
// false when no window is selected for drawing.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "window_shell/picture.h"

namespace window_shell {

// Fills the whole picture, as a fresh graphics configuration starts.
bool window_clear_picture(int colour);
// Later drawing stays inside `rect` (and the picture).
bool window_clip(const PixelRect& rect);
bool window_fill_rectangle(const PixelRect& rect, int colour);
bool window_line(PixelPoint from, PixelPoint to, int colour, LineStyle style = LineStyle::solid,
                 int width = 1);
bool window_polygon(std::span<const PixelPoint> vertices, int colour);
bool window_text(int x, int y, std::string_view text, int colour, int scale = 1,
                 TextDirection direction = TextDirection::horizontal);

// A copy of the unit's picture as drawn so far, for tests.
std::optional<Picture> window_picture(int unit);

}  // namespace window_shell
