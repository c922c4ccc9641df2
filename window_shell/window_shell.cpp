// The frame's own operations: windows, focus, colours, states, the exit mode.
#include "window_shell/window_shell.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "window_shell/frame.h"

namespace window_shell {
namespace {

// Shared by every operation below. It is recursive because an operation may call another that
// locks again, as show_run_error does through set_status_text.
std::recursive_mutex mutex;
Frame frame;
// Calls go to the headless form until set_form installs another; start_frame puts it back.
const Form* current_form = &headless_form;
GraphicalStart graphical_start = nullptr;

// Accepts 0 to palette_size - 1; any other index is ignored by the colour setters.
bool valid_colour(int index) { return index >= 0 && index < palette_size; }

// Every operation that the computation asks of the shell, but for drawing and the
// queries, first completes the picture drawn before it (see frame.h).
class Operation {
 public:
  // lock_ is a member, so it is acquired before this body runs, and the earlier picture is
  // completed under the lock.
  Operation() { complete_picture(); }

 private:
  std::lock_guard<std::recursive_mutex> lock_{mutex};
};

// The same for an operation that hands over to the form without the lock.
void complete_drawing() { const Operation operation; }

}  // namespace

std::recursive_mutex& shell_mutex() { return mutex; }
Frame& the_frame() { return frame; }

// The lock guards only the reading of the pointer; the form is then used without it.
const Form& form() {
  std::lock_guard lock(mutex);
  return *current_form;
}

void set_form(const Form& f) {
  std::lock_guard lock(mutex);
  current_form = &f;
}

void write_window_line(int unit, std::string_view text) {
  const Operation operation;
  Window* w = find_window(unit);
  if (w == nullptr) return;
  auto& lines = w->shown.lines;
  // Once the deque holds kept_lines lines, the oldest is dropped, so its size stays at kept_lines.
  if (lines.size() >= kept_lines) lines.pop_front();  // a full window moves no other line
  lines.emplace_back(text);
  frame.last_written = unit;
  if (w->shown.focus_on_output) frame.active = unit;
  // The form is told only after the lines and the active window are updated.
  current_form->window_line(unit, text);
}

void write_console_line(std::string_view text) {
  // The lock is released again before the form is called, so the form may wait for an answer
  // without holding it.
  complete_drawing();
  form().console_line(text);
}

void write_failure_line(std::string_view text) {
  std::lock_guard lock(mutex);
  // Flushing standard output first puts earlier window lines ahead of the failure line.
  std::fflush(stdout);  // what the window lines said before comes first
  std::string line = frame.program.empty() ? std::string() : frame.program + ": ";
  line += text;
  std::replace(line.begin(), line.end(), '\r', ' ');  // one line, whatever the text
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
void show_error_box(std::string_view message) {
  // The status is set first, so it already holds the message when the box ends the run.
  show_run_error(message);  // the box ends the run; the status bar keeps what it said
  form().error_box(message);
}
bool ask_yes_no(std::string_view question, bool answer_without_terminal) {
  complete_drawing();
  return form().ask_yes_no(question, answer_without_terminal);
}
std::optional<std::string> choose_file(int unit) {
  complete_drawing();
  return form().choose_file(unit);
}
void apply_exit_mode(int exit_code) {
  complete_drawing();
  form().apply_exit_mode(exit_code);
}
// Takes no lock and completes no picture; the form's loop runs until computation_ended.
bool run_window_loop() { return form().run_window_loop(); }
void computation_ended() {
  complete_drawing();
  form().computation_ended();
}

// The caller must hold the mutex. The pointer goes into frame.windows and is invalidated when a
// window is added or erased.
Window* find_window(int unit) {
  for (auto& w : frame.windows)
    if (w.unit == unit) return &w;
  return nullptr;
}

void start_frame(std::string_view program_name) {
  std::lock_guard lock(mutex);
  // Discards every window and status; graphical_start is kept.
  frame = Frame{};
  current_form = &headless_form;
  frame.started = true;
  frame.program = std::string(program_name);
}

void set_graphical_start(GraphicalStart start) {
  std::lock_guard lock(mutex);
  graphical_start = start;
}

void start_frame_on_display(std::string_view program_name) {
  start_frame(program_name);
  GraphicalStart start;
  {
    std::lock_guard lock(mutex);
    start = graphical_start;
  }
  // The start function is copied under the lock and called after it is released.
  if (start != nullptr) start(program_name);  // without a display the headless form stays
}

std::string_view program_name() {
  std::lock_guard lock(mutex);
  // The view points into frame.program and stays valid only until the frame is started again.
  return frame.program;
}

void set_about_text(std::string_view text) {
  const Operation operation;
  // Texts of 512 characters or fewer are kept whole; longer ones are cut at 512 bytes.
  frame.about = std::string(text.substr(0, 512));
}

void set_exit_mode(int mode) {
  const Operation operation;
  // Values other than 1, 2 and 3 leave the mode unchanged; 7 keeps the current mode.
  if (mode >= 1 && mode <= 3) frame.exit_mode = mode;
}

int exit_mode() {
  std::lock_guard lock(mutex);
  return frame.exit_mode;
}

bool open_window(int unit, std::string_view caption, bool focus_on_output) {
  const Operation operation;
  Window* w = find_window(unit);
  // An existing slot of the unit is reused, otherwise one is appended. Resetting it to Window{}
  // drops the old lines and picture.
  if (w == nullptr) w = &frame.windows.emplace_back();
  *w = Window{};
  w->unit = unit;
  w->shown.caption = std::string(caption);
  w->shown.focus_on_output = focus_on_output;
  // With focus on output the new window is active at once, even before it is written to.
  if (focus_on_output) frame.active = unit;
  current_form->changed(Change::opened, unit);
  return true;
}

void close_window(int unit) {
  const Operation operation;
  std::erase_if(frame.windows, [unit](const Window& w) { return w.unit == unit; });
  // Active and drawing selections that named the closed unit fall back to frame_window.
  if (frame.active == unit) frame.active = frame_window;
  if (frame.drawing == unit) frame.drawing = frame_window;
  current_form->changed(Change::closed, unit);
}

bool has_window(int unit) {
  std::lock_guard lock(mutex);
  return find_window(unit) != nullptr;
}

void set_status_text(std::string_view text) {
  const Operation operation;
  frame.status = std::string(text);
  current_form->changed(Change::status, frame_window);
}

void show_run_error(std::string_view message) {
  const Operation operation;
  // The first error gets the prefix; a later one is appended to the status. "A" then "B" give "Run
  // ended with an error: A - B".
  std::string text = frame.error_shown ? frame.status + " - " : "Run ended with an error: ";
  for (char c : message) text.push_back(c == '\r' || c == '\n' ? ' ' : c);
  // set_status_text locks again, which the recursive mutex allows.
  set_status_text(text);
  frame.error_shown = true;
}

void show_run_end(int exit_code) {
  const Operation operation;
  // After a nonzero exit code, an error already shown stays in the status bar.
  if (exit_code == 0)
    set_status_text("Finished");
  else if (!frame.error_shown)
    set_status_text("Run ended with an error (exit code " + std::to_string(exit_code) + ")");
}

bool focus_window(int unit) {
  const Operation operation;
  if (find_window(unit) == nullptr) return false;
  frame.active = unit;
  current_form->changed(Change::focused, unit);
  return true;
}

void background_colour(int index) {
  const Operation operation;
  Window* w = find_window(frame.active);
  // The colour is ignored when no window is active or the index is outside the palette, for
  // example 16.
  if (w == nullptr || !valid_colour(index)) return;
  w->shown.background = index;
  current_form->changed(Change::attributes, frame.active);
}

void text_colour(int index) {
  const Operation operation;
  Window* w = find_window(frame.active);
  if (w == nullptr || !valid_colour(index)) return;
  w->shown.text = index;
  current_form->changed(Change::attributes, frame.active);
}

void clear_window() {
  const Operation operation;
  Window* w = find_window(frame.active);
  if (w == nullptr) return;
  w->shown.lines.clear();
  ++w->shown.clear_count;
  // The picture is refilled at the surface's size in the new background colour.
  reset_picture(w->picture, w->surface.width_pixels, w->surface.height_pixels, w->shown.background);
  current_form->changed(Change::cleared, frame.active);
}

bool set_window_state(int unit, const WindowState& state) {
  const Operation operation;
  // The frame's state is kept on the frame itself, not in a Window.
  if (unit == frame_window) {
    frame.state = state;
    current_form->changed(Change::state, frame_window);
    return true;
  }
  Window* w = find_window(unit);
  if (w == nullptr) return false;
  w->shown.state = state;
  current_form->changed(Change::state, unit);
  return true;
}

bool select_drawing_window(int unit) {
  const Operation operation;
  if (find_window(unit) == nullptr) return false;
  frame.drawing = unit;
  return true;
}

bool window_properties(WindowProperties& properties) {
  // The form settles before the lock is taken.
  form().settle();
  std::lock_guard lock(mutex);
  Window* w = find_window(frame.drawing);
  if (w == nullptr) return false;
  open_picture(*w);  // the picture drawn to the answer begins here, at this size
  properties.width_pixels = w->surface.width_pixels;
  properties.height_pixels = w->surface.height_pixels;
  properties.text_columns = w->surface.text_columns;
  properties.text_rows = w->surface.text_rows;
  properties.colours = palette_size;
  properties.font_width = w->surface.font_width;
  properties.font_height = w->surface.font_height;
  return true;
}

std::optional<WindowSnapshot> window_snapshot(int unit) {
  std::lock_guard lock(mutex);
  if (unit == frame_window) {
    // For the frame, only the caption and state are filled; the other fields keep their defaults.
    WindowSnapshot s;
    s.caption = frame.program;
    s.state = frame.state;
    return s;
  }
  const Window* w = find_window(unit);
  if (w == nullptr) return std::nullopt;
  // Returns a copy of what the window shows, so it holds no reference into the frame.
  return w->shown;
}

int active_window() {
  std::lock_guard lock(mutex);
  return frame.active;
}

int drawing_window() {
  std::lock_guard lock(mutex);
  return frame.drawing;
}

std::string about_text() {
  std::lock_guard lock(mutex);
  return frame.about;
}

std::string status_text() {
  std::lock_guard lock(mutex);
  return frame.status;
}

}  // namespace window_shell
