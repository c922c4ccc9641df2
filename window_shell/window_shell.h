// The window shell: the frame window, its child windows, the exit mode, the prompts
// and the file chooser. The headless form writes text-window lines to standard
// output and asks nothing when standard input is no terminal; a graphical form sits
// behind the same interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace window_shell {

// Pseudo unit that names the frame window in window_state.
inline constexpr int frame_window = -1;

void set_about_text(std::string_view text);  // at most 512 characters; '\r' starts a line

// 1: the exit prompt "Program Terminated with exit code N\nExit Window?";
// 2: the application closes at once; 3: windows stay open until the frame is closed.
void set_exit_mode(int mode);
int exit_mode();

// Makes the unit's window the active, front-most window. False when it has none.
bool focus_window(int unit);
// Palette index (0..15) the active window is cleared to and shows behind its text.
void background_colour(int index);
// Palette index of later text in the active window.
void text_colour(int index);
// Fills the active window with its background colour; text restarts at row 1, column 1.
void clear_window();

struct WindowState {
  std::int16_t type = 0;  // 1 minimise, 2 maximise, 3 restore, 4 place
  std::int16_t x = 0, y = 0, height = 0, width = 0;
};
// For a unit's window, or frame_window.
bool set_window_state(int unit, const WindowState& state);

// Makes the unit's window the target of drawing without activating it.
bool select_drawing_window(int unit);

struct WindowProperties {
  std::int16_t width_pixels = 0, height_pixels = 0;
  std::int16_t text_columns = 0, text_rows = 0, colours = 0;
  std::int16_t font_width = 0, font_height = 0;
};
// Properties of the selected drawing window; false when there is none.
bool window_properties(WindowProperties& properties);

// The file chooser: asks for a file for `unit`; on cancel asks
// "A File Must be Selected\r\rTerminate Program?" (Yes ends with exit code 1).
// Headless without a terminal it takes the answer that ends the run.
std::optional<std::string> choose_file(int unit);

}  // namespace window_shell
