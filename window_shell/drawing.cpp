#include "window_shell/drawing.h"

#include <mutex>

#include "window_shell/frame.h"

namespace window_shell {
namespace {

// A window's picture has the size of its surface; one not drawn on or cleared yet
// shows the window's background.
Picture& sized_picture(Window& w) {
  if (w.picture.width != w.surface.width_pixels || w.picture.height != w.surface.height_pixels)
    reset_picture(w.picture, w.surface.width_pixels, w.surface.height_pixels, w.shown.background);
  return w.picture;
}

template <typename Draw>
bool on_drawing_window(Draw draw) {
  std::lock_guard lock(shell_mutex());
  Window* w = find_window(the_frame().drawing);
  if (w == nullptr) return false;
  draw(sized_picture(*w));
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
  Window* w = find_window(unit);
  if (w == nullptr) return std::nullopt;
  return sized_picture(*w);
}

}  // namespace window_shell
