// The window shell: the frame window, its child windows, the exit mode, the prompts
// and the file chooser. The headless form writes text-window lines to standard
// output and asks nothing when standard input is no terminal; a graphical form sits
// behind the same interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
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
// Headless without a terminal it takes the answer that ends the run, showing the
// title and the question on standard output as the window lines are. Returns no
// name when the user chose to terminate: the caller then ends the run with exit code 1.
std::optional<std::string> choose_file(int unit);

// ---- The side of the shell that the unit I/O run-time drives. ----

// Opens the frame in the headless form: exit mode 1, no child windows, empty status bar.
void start_frame(std::string_view program_name);
// Program start-up: the frame in the graphical form when the program links one (see
// window_shell/fltk/graphical_form.h) and an X display can be opened, in the headless
// form otherwise (servers, CI, scripts without a display, the libraries' own tests).
void start_frame_on_display(std::string_view program_name);
// The window side of a run, on the first thread while the computation thread runs:
// the graphical form's event loop until computation_ended. True when the user closed
// the frame before that. Headless: false at once.
bool run_window_loop();
// The computation thread's main routine has returned and its units are closed.
void computation_ended();
std::string_view program_name();

// A new child window for `unit` (an existing one of the unit is replaced).
bool open_window(int unit, std::string_view caption, bool focus_on_output);
void close_window(int unit);
bool has_window(int unit);
// One text line as the window shows it (carriage control already removed).
void write_window_line(int unit, std::string_view text);
// One line of the console (standard error when headless).
void write_console_line(std::string_view text);
// One line on standard error, led by the program's name, in either form and without
// waiting: every failure leaves one there for a script.
void write_failure_line(std::string_view text);
// The run-time error box. Headless: the message on standard error, never waiting.
void show_error_box(std::string_view message);
void set_status_text(std::string_view text);
// The status bar says that the run ended with an error and shows `message` on one
// line, after the run's earlier error lines; it stays there when the run ends.
void show_run_error(std::string_view message);
// The status bar at the end of the main routine: "Finished" after exit code 0;
// otherwise the error that show_run_error put there, or the exit code.
void show_run_end(int exit_code);
// Applies the exit mode for a run that ends with `exit_code`; returns when the
// process may end (after the exit prompt, or once the frame is closed).
void apply_exit_mode(int exit_code);
// A Yes/No question. Asked on the terminal only when standard input is one, and shown
// there whatever standard error is; otherwise `answer_without_terminal` is taken and
// shown with the question, headless on standard output beside the window lines
// (standard error is for failures).
bool ask_yes_no(std::string_view question, bool answer_without_terminal);

// What a window holds, for tests and for a graphical form that redraws it.
struct WindowSnapshot {
  std::string caption;
  bool focus_on_output = false;
  int background = 0;  // palette indexes
  int text = 15;
  WindowState state;
  std::deque<std::string> lines;  // text since the last clear, the oldest first
  int clear_count = 0;
};
std::optional<WindowSnapshot> window_snapshot(int unit);  // unit or frame_window
int active_window();   // unit of the active window; frame_window when none
int drawing_window();  // unit selected for drawing; frame_window when none
std::string about_text();
std::string status_text();

// Test hook: prompts read their answers from `input` as if it were a terminal and
// show their questions on standard error; nullptr restores standard input, its own
// terminal test and the terminal's own display.
void set_terminal_for_testing(std::FILE* input);

}  // namespace window_shell
