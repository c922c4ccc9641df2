// The frame and its windows as the shell keeps them: shared by the frame's own
// operations and the form (headless now) that shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "window_shell/picture.h"
#include "window_shell/window_shell.h"

namespace window_shell {

inline constexpr int palette_size = 16;
// Scrollback a text window keeps; older lines scroll out, as on a screen.
inline constexpr std::size_t kept_lines = 5000;

// Drawing surface of a window. The headless shell keeps only its size; a graphical
// form (or the charting kit's in-memory picture) adds the pixels behind it.
struct Surface {
  std::int16_t width_pixels = 640, height_pixels = 480;
  std::int16_t text_columns = 80, text_rows = 30;
  std::int16_t font_width = 8, font_height = 16;
};

struct Window {
  int unit = 0;
  WindowSnapshot shown;
  Surface surface;
  Picture picture;  // what the window shows of its drawing; see drawing.h
};

struct Frame {
  bool started = false;  // without a frame (a library used on its own) nothing prompts
  std::string program;
  int exit_mode = 1;
  std::string about;
  std::string status;
  WindowState state;
  std::vector<Window> windows;
  int active = frame_window;
  int drawing = frame_window;
};

// Every operation of the shell holds this lock; it serialises each window's output.
std::recursive_mutex& shell_mutex();
Frame& the_frame();
Window* find_window(int unit);

}  // namespace window_shell
