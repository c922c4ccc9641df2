// The frame and its windows as the shell keeps them: shared by the frame's own
// operations and the form (headless now) that shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
  Picture picture;  // the window's drawing; see drawing.h
  // Drawn on (or its size asked) since the computation last did anything else with
  // the shell: the picture is being drawn.
  bool picture_open = false;
};

struct Frame {
  bool started = false;  // without a frame (a library used on its own) nothing prompts
  std::string program;
  int exit_mode = 1;
  std::string about;
  std::string status;
  bool error_shown = false;  // the status bar holds the run's error
  WindowState state;
  std::vector<Window> windows;
  int active = frame_window;
  int drawing = frame_window;
  int last_written = frame_window;  // the window that the last text line went to
};

// Every operation of the shell holds this lock; it serialises each window's output.
std::recursive_mutex& shell_mutex();
Frame& the_frame();
Window* find_window(int unit);

// A picture is drawn by a run of drawing operations, the size query among them; it is
// complete once the computation does anything else with the shell. A form shows only
// complete pictures, so no window shows one half drawn; it also leaves the surface of
// a window whose picture is being drawn as it is until the picture is complete, so the
// whole picture has the size that its query reported. open_picture (shell lock held)
// starts or goes on with the window's picture, at the size of its surface: cleared to
// the window's background when that size is new.
Picture& open_picture(Window& window);
// Ends the picture being drawn, if any, and hands it to the form (Change::drawn).
void complete_picture();

// What shows the frame to the user: the headless form, or the graphical form when the
// program started on a display. `window_line` and `changed` are called with the shell
// lock held, right after the frame's state changed; the others without it, since they
// may wait for an answer.
// `drawn`: the unit's picture is complete (see complete_picture).
enum class Change { opened, closed, cleared, focused, attributes, state, status, drawn };
struct Form {
  void (*window_line)(int unit, std::string_view text);  // the line is already kept
  void (*changed)(Change change, int unit);              // unit or frame_window
  void (*console_line)(std::string_view text);
  void (*error_box)(std::string_view message);
  bool (*ask_yes_no)(std::string_view question, bool answer_without_terminal);
  std::optional<std::string> (*choose_file)(int unit);
  void (*apply_exit_mode)(int exit_code);
  bool (*run_window_loop)();
  void (*computation_ended)();
  // Before the window properties query, without the lock: a form whose windows take
  // their sizes later (a window manager's answer) lets the last requested ones arrive.
  void (*settle)();
};
extern const Form headless_form;
// The form in force; start_frame puts the headless one back.
const Form& form();
void set_form(const Form& form);

// A graphical form that a program links in: on start_frame_on_display it opens the
// frame on the display and puts itself in force, or returns false when there is no
// display to open, and the headless form stays.
using GraphicalStart = bool (*)(std::string_view program_name);
void set_graphical_start(GraphicalStart start);

}  // namespace window_shell
