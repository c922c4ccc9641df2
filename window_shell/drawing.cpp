#include "window_shell/drawing.h"

#include <mutex>

#include "window_shell/frame.h"

namespace window_shell {

Picture& open_picture(Window& w) {
  w.picture_open = true;
  // A window resized since its last picture starts afresh at its new size: what was
  // drawn at the old one would stay in the part that the new drawing leaves alone.
  if (w.picture.width != w.surface.width_pixels || w.picture.height != w.surface.height_pixels)
    reset_picture(w.picture, w.surface.width_pixels, w.surface.height_pixels, w.shown.background);
  return w.picture;
}

void complete_picture() {
  for (Window& w : the_frame().windows) {
    if (!w.picture_open) continue;
    w.picture_open = false;
    form().changed(Change::drawn, w.unit);
  }
}

namespace {

template <typename Draw>
bool on_drawing_window(Draw draw) {
  std::lock_guard lock(shell_mutex());
  Window* w = find_window(the_frame().drawing);
  if (w == nullptr) return false;
  draw(open_picture(*w));
  return true;
}

}  // namespace

bool window_clear_picture(int colour) {
  return on_drawing_window([&](Picture& p) { reset_picture(p, p.width, p.height, colour); });
}

bool window_clip(const PixelRect& rect) {
  return on_drawing_window([&](Picture& p) { set_clip(p, rect); });
}

bool window_fill_rectangle(const PixelRect& rect, int colour) {
  return on_drawing_window([&](Picture& p) { fill_rectangle(p, rect, colour); });
}

bool window_line(PixelPoint from, PixelPoint to, int colour, LineStyle style, int width) {
  return on_drawing_window([&](Picture& p) { draw_line(p, from, to, colour, style, width); });
}

bool window_polygon(std::span<const PixelPoint> vertices, int colour) {
  return on_drawing_window([&](Picture& p) { fill_polygon(p, vertices, colour); });
}

bool window_text(int x, int y, std::string_view text, int colour, int scale,
                 TextDirection direction) {
  return on_drawing_window([&](Picture& p) { draw_text(p, x, y, text, colour, scale, direction); });
}

std::optional<Picture> window_picture(int unit) {
  std::lock_guard lock(shell_mutex());
  const Window* w = find_window(unit);
  if (w == nullptr) return std::nullopt;
  const Surface& s = w->surface;
  if (w->picture_open ||
      (w->picture.width == s.width_pixels && w->picture.height == s.height_pixels))
    return w->picture;
  // Not drawn at this size yet: the window's background is all it holds.
  Picture fresh;
  reset_picture(fresh, s.width_pixels, s.height_pixels, w->shown.background);
  return fresh;
}

}  // namespace window_shell
