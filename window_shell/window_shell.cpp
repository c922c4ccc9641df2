// Headless form of the window shell: windows live in memory, text-window lines go to
// standard output, the console and the error box to standard error, and a question
// is put to the terminal only when standard input is one.
#include "window_shell/window_shell.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

namespace window_shell {
namespace {

constexpr int palette_size = 16;
// Scrollback a text window keeps; older lines scroll out, as on a screen.
constexpr std::size_t kept_lines = 5000;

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

std::recursive_mutex shell_mutex;
Frame frame;
std::FILE* test_input = nullptr;

Window* find_window(int unit) {
  for (auto& w : frame.windows)
    if (w.unit == unit) return &w;
  return nullptr;
}

bool valid_colour(int index) { return index >= 0 && index < palette_size; }

bool input_is_terminal() { return test_input != nullptr || isatty(STDIN_FILENO) == 1; }
std::FILE* terminal_input() { return test_input != nullptr ? test_input : stdin; }

// The shell's texts use '\r' for a line break, as the frame's dialogs do.
std::string as_terminal_text(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\r', '\n');
  return out;
}

// One answer line from the terminal without its line end; false at end of input.
bool read_terminal_line(std::string& line) {
  line.clear();
  std::FILE* in = terminal_input();
  int c;
  while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return c != EOF || !line.empty();
}

}  // namespace

void start_frame(std::string_view program_name) {
  std::lock_guard lock(shell_mutex);
  frame = Frame{};
  frame.started = true;
  frame.program = std::string(program_name);
}

std::string_view program_name() {
  std::lock_guard lock(shell_mutex);
  return frame.program;
}

void set_about_text(std::string_view text) {
  std::lock_guard lock(shell_mutex);
  frame.about = std::string(text.substr(0, 512));
}

void set_exit_mode(int mode) {
  std::lock_guard lock(shell_mutex);
  if (mode >= 1 && mode <= 3) frame.exit_mode = mode;
}

int exit_mode() {
  std::lock_guard lock(shell_mutex);
  return frame.exit_mode;
}

bool open_window(int unit, std::string_view caption, bool focus_on_output) {
  std::lock_guard lock(shell_mutex);
  Window* w = find_window(unit);
  if (w == nullptr) w = &frame.windows.emplace_back();
  *w = Window{};
  w->unit = unit;
  w->shown.caption = std::string(caption);
  w->shown.focus_on_output = focus_on_output;
  if (focus_on_output) frame.active = unit;
  return true;
}

void close_window(int unit) {
  std::lock_guard lock(shell_mutex);
  std::erase_if(frame.windows, [unit](const Window& w) { return w.unit == unit; });
  if (frame.active == unit) frame.active = frame_window;
  if (frame.drawing == unit) frame.drawing = frame_window;
}

bool has_window(int unit) {
  std::lock_guard lock(shell_mutex);
  return find_window(unit) != nullptr;
}

void write_window_line(int unit, std::string_view text) {
  std::lock_guard lock(shell_mutex);
  Window* w = find_window(unit);
  if (w == nullptr) return;
  auto& lines = w->shown.lines;
  if (lines.size() >= kept_lines) lines.erase(lines.begin());
  lines.emplace_back(text);
  if (w->shown.focus_on_output) frame.active = unit;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void write_console_line(std::string_view text) {
  std::lock_guard lock(shell_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void show_error_box(std::string_view message) {
  std::lock_guard lock(shell_mutex);
  std::fflush(stdout);
  std::string text = frame.program.empty() ? std::string() : frame.program + ": ";
  text += "run-time error: ";
  text += as_terminal_text(message);
  write_console_line(text);
}

void set_status_text(std::string_view text) {
  std::lock_guard lock(shell_mutex);
  frame.status = std::string(text);
}

bool focus_window(int unit) {
  std::lock_guard lock(shell_mutex);
  if (find_window(unit) == nullptr) return false;
  frame.active = unit;
  return true;
}

void background_colour(int index) {
  std::lock_guard lock(shell_mutex);
  Window* w = find_window(frame.active);
  if (w != nullptr && valid_colour(index)) w->shown.background = index;
}

void text_colour(int index) {
  std::lock_guard lock(shell_mutex);
  Window* w = find_window(frame.active);
  if (w != nullptr && valid_colour(index)) w->shown.text = index;
}

void clear_window() {
  std::lock_guard lock(shell_mutex);
  Window* w = find_window(frame.active);
  if (w == nullptr) return;
  w->shown.lines.clear();
  ++w->shown.clear_count;
}

bool set_window_state(int unit, const WindowState& state) {
  std::lock_guard lock(shell_mutex);
  if (unit == frame_window) {
    frame.state = state;
    return true;
  }
  Window* w = find_window(unit);
  if (w == nullptr) return false;
  w->shown.state = state;
  return true;
}

bool select_drawing_window(int unit) {
  std::lock_guard lock(shell_mutex);
  if (find_window(unit) == nullptr) return false;
  frame.drawing = unit;
  return true;
}

bool window_properties(WindowProperties& properties) {
  std::lock_guard lock(shell_mutex);
  const Window* w = find_window(frame.drawing);
  if (w == nullptr) return false;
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
  std::lock_guard lock(shell_mutex);
  if (unit == frame_window) {
    WindowSnapshot s;
    s.caption = frame.program;
    s.state = frame.state;
    return s;
  }
  const Window* w = find_window(unit);
  if (w == nullptr) return std::nullopt;
  return w->shown;
}

int active_window() {
  std::lock_guard lock(shell_mutex);
  return frame.active;
}

int drawing_window() {
  std::lock_guard lock(shell_mutex);
  return frame.drawing;
}

std::string about_text() {
  std::lock_guard lock(shell_mutex);
  return frame.about;
}

std::string status_text() {
  std::lock_guard lock(shell_mutex);
  return frame.status;
}

void set_terminal_for_testing(std::FILE* input) {
  std::lock_guard lock(shell_mutex);
  test_input = input;
}

bool ask_yes_no(std::string_view question, bool answer_without_terminal) {
  std::lock_guard lock(shell_mutex);
  std::fflush(stdout);
  const std::string text = as_terminal_text(question);
  if (!input_is_terminal()) {
    write_console_line(text + " " + (answer_without_terminal ? "Yes" : "No"));
    return answer_without_terminal;
  }
  std::string answer;
  for (;;) {
    std::fprintf(stderr, "%s [y/n] ", text.c_str());
    std::fflush(stderr);
    if (!read_terminal_line(answer)) {
      std::fputc('\n', stderr);
      return answer_without_terminal;
    }
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
  }
}

std::optional<std::string> choose_file(int unit) {
  std::lock_guard lock(shell_mutex);
  const std::string title = "Open: Select File for Unit " + std::to_string(unit);
  for (;;) {
    if (input_is_terminal()) {
      std::fprintf(stderr, "%s\nFile name: ", title.c_str());
      std::fflush(stderr);
      std::string name;
      if (read_terminal_line(name) && !name.empty()) return name;
    } else {
      write_console_line(title);
    }
    if (ask_yes_no("A File Must be Selected\r\rTerminate Program?", true)) return std::nullopt;
  }
}

void apply_exit_mode(int exit_code) {
  std::lock_guard lock(shell_mutex);
  std::fflush(stdout);
  // 2 closes at once; 3 keeps the windows, which a headless frame does not have.
  if (!frame.started || frame.exit_mode != 1) return;
  const std::string prompt =
      "Program Terminated with exit code " + std::to_string(exit_code) + "\nExit Window?";
  if (ask_yes_no(prompt, true) || !input_is_terminal()) return;
  // No: the windows stay until the frame is closed, here by ending the terminal input.
  std::fprintf(stderr, "Press Enter to close the frame.\n");
  std::string line;
  read_terminal_line(line);
}

}  // namespace window_shell
