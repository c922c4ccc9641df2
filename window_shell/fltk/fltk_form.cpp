// Graphical form of the window shell on X11 with FLTK. The first thread is the window
// thread: it runs the FLTK loop and owns every widget. The computation thread only
// records what changed, under the shell's lock, and wakes the window thread (see
// fltk_wake.h); the window thread then brings the widgets up to date. A question from
// the computation thread is a request that the window thread answers through a
// dialog while the computation thread waits.
#include <FL/Fl.H>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "window_shell/fltk/child_layout.h"
#include "window_shell/fltk/fltk_dialogs.h"
#include "window_shell/fltk/fltk_views.h"
#include "window_shell/fltk/fltk_wake.h"
#include "window_shell/fltk/fltk_window_manager.h"
#include "window_shell/fltk/graphical_form.h"
#include "window_shell/frame.h"
#include "window_shell/window_shell.h"

namespace window_shell {
namespace {

using fltk::child_geometry;
using fltk::ChildLayout;
using fltk::Geometry;

// ---- What the computation thread leaves for the window thread (shell lock). ----

struct Pending {
  bool cleared = false;
  std::deque<std::pair<int, std::string>> lines;  // palette index, text
};

struct Shared {
  std::map<int, Pending> pending;
  std::map<int, ChildLayout> children;
  std::vector<int> raise;  // units to bring to the front, in order
  bool frame_state_changed = false;
  // A frame state that the program asked for and that has not taken effect yet; the
  // window properties query waits for it (see form_settle).
  bool frame_settling = false;
  // The frame's client area as last laid out, or as the program's latest frame state
  // will make it until the window thread has applied that.
  int client_w = 800, client_h = 560;
  int screen_w = 1024, screen_h = 768;
  int char_w = 8, char_h = 16;
  int generations = 0;
  int opened = 0;  // for cascading new windows
};
Shared shared;

std::condition_variable_any frame_settled;  // with the shell lock

std::atomic<bool> wake_pending{false};
std::atomic<bool> computation_done{false};
std::atomic<bool> exiting{false};  // the exit mode is being applied

void wake() {
  if (!wake_pending.exchange(true)) fltk::wake();
}

// ---- Window thread only. ----

struct Views {
  fltk::FrameView* frame = nullptr;
  struct Child {
    int generation;
    fltk::ChildView* view;
  };
  std::map<int, Child> children;
  std::string status_shown;
  int front = frame_window;
  bool frame_closed = false;
  Fl_Window* about = nullptr;  // the About box while it is open
  std::thread::id thread;
  Geometry frame_normal;            // the frame's size and position when not maximised
  bool maximised_by_frame = false;  // without a window manager the frame maximises itself
  // A maximise or restore asked of the window manager, until the frame's size changes.
  bool awaiting_window_manager = false;
  Geometry size_asked_from;
  std::chrono::steady_clock::time_point answer_deadline;
};
Views views;

// ---- Layout: plain integer arithmetic, safe on the computation thread. ----

// The drawing surface follows the window's size, so a picture drawn to the size query
// fits the window; a minimised window keeps the size it had, and one whose picture is
// being drawn takes its new size when the picture is complete.
void update_surface(Window& w) {
  const auto it = shared.children.find(w.unit);
  if (it == shared.children.end() || it->second.type == 1 || w.picture_open) return;
  const Geometry g = child_geometry(it->second, shared.client_w, shared.client_h, 0);
  const int width = std::clamp(g.w - 2 * fltk::edge, 1, 32767);
  const int height = std::clamp(g.h - fltk::caption_height - 2 * fltk::edge, 1, 32767);
  Surface& s = w.surface;
  s.width_pixels = static_cast<std::int16_t>(width);
  s.height_pixels = static_cast<std::int16_t>(height);
  s.font_width = static_cast<std::int16_t>(std::max(shared.char_w, 1));
  s.font_height = static_cast<std::int16_t>(std::max(shared.char_h, 1));
  s.text_columns = static_cast<std::int16_t>(width / s.font_width);
  s.text_rows = static_cast<std::int16_t>(height / s.font_height);
}

void update_all_surfaces() {
  for (auto& w : the_frame().windows) update_surface(w);
}

// Where a window goes when it is restored: cascading from the top left at the default
// surface size, as far as the client area allows.
Geometry cascaded_geometry() {
  const Surface defaults;
  const int offset = 24 * (shared.opened++ % 8);
  const int w = std::min(defaults.width_pixels + 2 * fltk::edge, shared.client_w - offset);
  const int h = std::min(defaults.height_pixels + fltk::caption_height + 2 * fltk::edge,
                         shared.client_h - offset);
  return {offset, offset, std::max(w, fltk::minimised_width), std::max(h, 60)};
}

// The frame's client area once the program's frame state applies.
void predict_client_area(const WindowState& state) {
  const int bars = fltk::menu_height + fltk::status_height;
  if (state.type == 2) {
    shared.client_w = shared.screen_w;
    shared.client_h = std::max(shared.screen_h - bars, 1);
  } else if (state.type == 3) {
    shared.client_w = views.frame_normal.w;
    shared.client_h = std::max(views.frame_normal.h - bars, 1);
  } else if (state.type == 4 && state.width > 0 && state.height > bars) {
    shared.client_w = state.width;
    shared.client_h = state.height - bars;
  }
}

// ---- Form operations on the computation thread. ----

void form_window_line(int unit, std::string_view text) {
  const Window* w = find_window(unit);
  Pending& p = shared.pending[unit];
  if (p.lines.size() >= kept_lines) p.lines.pop_front();
  p.lines.emplace_back(w != nullptr ? w->shown.text : 15, std::string(text));
  if (w != nullptr && w->shown.focus_on_output) shared.raise.push_back(unit);
  wake();
}

void form_changed(Change change, int unit) {
  Window* w = find_window(unit);
  switch (change) {
    case Change::opened: {
      ChildLayout c;
      c.generation = ++shared.generations;
      c.normal = cascaded_geometry();
      shared.children[unit] = c;
      shared.pending[unit] = Pending{true, {}};
      if (w != nullptr) update_surface(*w);
      shared.raise.push_back(unit);  // a new window opens on top
      break;
    }
    case Change::closed:
      shared.children.erase(unit);
      shared.pending.erase(unit);
      break;
    case Change::cleared:
      shared.pending[unit] = Pending{true, {}};
      break;
    case Change::focused:
      shared.raise.push_back(unit);
      break;
    case Change::state:
      if (unit == frame_window) {
        predict_client_area(the_frame().state);
        shared.frame_state_changed = true;
        shared.frame_settling = true;
        update_all_surfaces();
      } else if (w != nullptr && shared.children.count(unit) != 0) {
        ChildLayout& c = shared.children[unit];
        const WindowState& s = w->shown.state;
        if (s.type == 4) {
          c.normal = {s.x, s.y, std::max<int>(s.width, fltk::minimised_width),
                      std::max<int>(s.height, 60)};
          c.type = 3;
        } else if (s.type >= 1 && s.type <= 3) {
          c.type = s.type;
        }
        // Maximising, restoring or placing a window also brings it to the front.
        if (s.type != 1) shared.raise.push_back(unit);
        update_surface(*w);
      }
      break;
    case Change::drawn:  // the window thread takes the picture while it is complete
      if (w != nullptr) update_surface(*w);
      break;
    case Change::attributes:
    case Change::status:
      break;
  }
  wake();
}

void form_console_line(std::string_view text) {
  headless_form.console_line(text);  // scripts keep seeing it on standard error
  set_status_text(text);
}

// The program's text window: the one its last line went to, or else the active one;
// frame_window when it has none.
int text_window() {
  std::lock_guard lock(shell_mutex());
  const Frame& frame = the_frame();
  for (int unit : {frame.last_written, frame.active})
    if (unit != frame_window && find_window(unit) != nullptr) return unit;
  return frame_window;
}

void form_error_box(std::string_view message) {
  headless_form.error_box(message);  // on standard error too, for scripts
  // The status bar shows only as much of it as its width allows: the text window
  // keeps the whole line, in front, as it does the program's own error lines.
  if (const int unit = text_window(); unit != frame_window) {
    std::string line = "run-time error: ";
    for (char c : message) line.push_back(c == '\r' || c == '\n' ? ' ' : c);
    focus_window(unit);
    write_window_line(unit, line);
  }
  if (exit_mode() == 2) return;  // a batch run never waits for an answer
  fltk::wait_for_error_box(message);
}

bool form_ask_yes_no(std::string_view question, bool) { return fltk::wait_for_answer(question); }

std::optional<std::string> form_choose_file(int unit) { return fltk::wait_for_file(unit); }

void form_apply_exit_mode(int exit_code) {
  int mode;
  {
    std::lock_guard lock(shell_mutex());
    if (!the_frame().started) return;
    mode = the_frame().exit_mode;
  }
  if (mode == 2) return;
  exiting = true;
  fltk::wait_for_exit(mode, exit_code);
}

void form_computation_ended() {
  computation_done = true;
  fltk::wake();
}

// A window manager answers a maximise in its own time: the size query waits for that
// (or at most a few seconds, for one that never answers), so that the first picture
// is drawn at the size the window will have rather than scaled to it.
void form_settle() {
  std::unique_lock lock(shell_mutex());
  frame_settled.wait_for(lock, std::chrono::seconds(3), [] { return !shared.frame_settling; });
}

// ---- The window thread. ----

std::string menu_label(std::string_view caption) {
  std::string out;
  for (char c : caption) {
    if (c == '/' || c == '\\' || c == '_') out.push_back('\\');
    if (c == '&') out.push_back('&');
    out.push_back(c);
  }
  return out.empty() ? std::string("(untitled)") : out;
}

void bring_to_front(int unit) {
  const auto it = views.children.find(unit);
  if (it == views.children.end()) return;
  it->second.view->raise();
  views.front = unit;
  for (auto& [u, child] : views.children) child.view->set_highlight(u == unit);
}

// The About box asks nothing: it is not modal, so that the frame can still be closed
// (a modal window would keep the close from the frame) and the run ended while it is
// open. One at a time: asked again, it comes to the front.
void show_about() {
  if (views.about != nullptr) {
    views.about->show();
    return;
  }
  std::string text, title;
  {
    std::lock_guard lock(shell_mutex());
    text = the_frame().about.empty() ? the_frame().program : the_frame().about;
    title = "About " + the_frame().program;
  }
  views.about = fltk::open_dialog(
      views.frame, title, "About", text, {"OK"}, 0, [](int) { views.about = nullptr; },
      /*modal=*/false);
}

void close_frame() {
  views.frame_closed = true;
  if (views.about != nullptr) views.about->hide();  // it goes with the frame
  views.frame->hide();
  fltk::frame_closed();
}

void rebuild_menu() {
  Fl_Menu_Bar* menu = views.frame->menu();
  menu->clear();
  menu->add("&File/E&xit", 0, [](Fl_Widget*, void*) { close_frame(); });
  for (const auto& w : the_frame().windows)
    menu->add(("&Window/" + menu_label(w.shown.caption)).c_str(), 0,
              [](Fl_Widget*, void* data) {
                const int unit = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
                std::lock_guard lock(shell_mutex());
                const auto it = shared.children.find(unit);
                if (it != shared.children.end() && it->second.type == 1) it->second.type = 3;
                bring_to_front(unit);
              },
              reinterpret_cast<void*>(static_cast<std::intptr_t>(w.unit)));
  if (the_frame().windows.empty())
    menu->add("&Window/(none)", 0, nullptr, nullptr, FL_MENU_INACTIVE);
  menu->add("&Help/&About", 0, [](Fl_Widget*, void*) { show_about(); });
  menu->redraw();
}

void on_child_action(int unit, fltk::ChildAction action) {
  std::lock_guard lock(shell_mutex());
  const auto it = shared.children.find(unit);
  if (it == shared.children.end()) return;
  switch (action) {
    case fltk::ChildAction::activate:
      break;
    case fltk::ChildAction::minimise:
      it->second.type = 1;
      break;
    case fltk::ChildAction::maximise:
      it->second.type = 2;
      break;
    case fltk::ChildAction::restore:
      it->second.type = 3;
      break;
  }
  if (action != fltk::ChildAction::minimise) bring_to_front(unit);
  wake();
}

void frame_state_done() {  // shell lock held
  views.awaiting_window_manager = false;
  shared.frame_settling = false;
  frame_settled.notify_all();
}

Geometry frame_geometry() {
  const fltk::FrameView* f = views.frame;
  return {f->x(), f->y(), f->w(), f->h()};
}

// Maximising and restoring go through the window manager where one runs, so that its
// own buttons and title bar stay with the frame; otherwise the frame fills the
// screen's work area itself and remembers where it was.
void set_maximised(bool maximised) {
  fltk::FrameView* f = views.frame;
  if (fltk::window_manager_running()) {
    if (fltk::shown_maximised(f) == maximised) return frame_state_done();
    fltk::request_maximised(f, maximised);
    views.awaiting_window_manager = true;
    views.size_asked_from = frame_geometry();
    views.answer_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    return;
  }
  if (maximised && !views.maximised_by_frame) {
    views.frame_normal = frame_geometry();
    int x, y, w, h;
    Fl::screen_work_area(x, y, w, h);
    f->place(x, y, w, h);
  } else if (!maximised && views.maximised_by_frame) {
    f->place(views.frame_normal.x, views.frame_normal.y, views.frame_normal.w,
             views.frame_normal.h);
  }
  views.maximised_by_frame = maximised;
  frame_state_done();
}

void apply_frame_state(const WindowState& s) {
  fltk::FrameView* f = views.frame;
  if (s.type != 1 && !f->visible()) f->show();
  switch (s.type) {
    case 1:
      f->iconize();
      break;
    case 2:
      return set_maximised(true);
    case 3:
      return set_maximised(false);
    case 4:
      if (s.width > 0 && s.height > 0) {
        if (fltk::window_manager_running() && fltk::shown_maximised(f))
          fltk::request_maximised(f, false);
        views.maximised_by_frame = false;
        f->place(s.x, s.y, s.width, s.height);
      }
      break;
    default:
      break;
  }
  frame_state_done();
}

// The frame has its new size (from the program, the window manager or the user): the
// child windows follow it, and so do their drawing surfaces. Shell lock held.
void frame_resized() {
  const Geometry client = views.frame->client();
  shared.client_w = client.w;
  shared.client_h = client.h;
  int minimised = 0;
  for (Window& win : the_frame().windows) {
    const auto layout = shared.children.find(win.unit);
    const auto view = views.children.find(win.unit);
    if (layout == shared.children.end() || view == views.children.end()) continue;
    Geometry g = child_geometry(layout->second, client.w, client.h,
                                layout->second.type == 1 ? minimised++ : 0);
    view->second.view->resize(g.x, g.y + client.y, g.w, g.h);
  }
  update_all_surfaces();
  if (views.awaiting_window_manager) {
    const Geometry now = frame_geometry();
    if (now.w != views.size_asked_from.w || now.h != views.size_asked_from.h) frame_state_done();
  }
}

// Brings the widgets up to date with the frame's state. Shell lock held.
void sync_views() {
  wake_pending = false;
  Frame& frame = the_frame();
  if (shared.frame_state_changed) {
    shared.frame_state_changed = false;
    apply_frame_state(frame.state);
  }
  if (views.awaiting_window_manager && std::chrono::steady_clock::now() > views.answer_deadline)
    frame_state_done();  // no answer: the size query goes on with the size there is
  bool windows_changed = false;
  for (auto it = views.children.begin(); it != views.children.end();) {
    const auto layout = shared.children.find(it->first);
    if (find_window(it->first) != nullptr && layout != shared.children.end() &&
        layout->second.generation == it->second.generation) {
      ++it;
      continue;
    }
    views.frame->remove(it->second.view);
    Fl::delete_widget(it->second.view);
    if (views.front == it->first) views.front = frame_window;
    it = views.children.erase(it);
    windows_changed = true;
  }
  const Geometry client = views.frame->client();
  int minimised = 0;
  for (const Window& w : frame.windows) {
    auto layout = shared.children.find(w.unit);
    if (layout == shared.children.end()) continue;
    ChildLayout& c = layout->second;
    Geometry g = child_geometry(c, client.w, client.h, c.type == 1 ? minimised++ : 0);
    g.y += client.y;
    auto view_it = views.children.find(w.unit);
    if (view_it == views.children.end()) {
      views.frame->begin();
      auto* view = new fltk::ChildView(g, w.unit, on_child_action);
      views.frame->end();
      if (views.frame->shown()) view->show();
      view_it = views.children.emplace(w.unit, Views::Child{c.generation, view}).first;
      windows_changed = true;
    }
    fltk::ChildView* view = view_it->second.view;
    if (view->x() != g.x || view->y() != g.y || view->w() != g.w || view->h() != g.h)
      view->resize(g.x, g.y, g.w, g.h);
    view->set_caption(w.shown.caption);
    view->set_background(w.shown.background);
    Pending& p = shared.pending[w.unit];
    if (p.cleared) view->clear_text();
    view->append_lines(p.lines, kept_lines);
    p = Pending{};
    if (frame.drawing == w.unit) c.picture = true;
    view->show_picture(c.picture);
    // The view shows a copy of the picture taken while it is complete, never while
    // the computation draws the next: a picture being drawn waits for a later round.
    if (c.picture && !w.picture_open && c.revision_shown != w.picture.revision) {
      c.revision_shown = w.picture.revision;
      view->set_picture(w.picture.width, w.picture.height, w.picture.pixels);
    }
  }
  for (int unit : shared.raise)
    if (unit != views.front || shared.raise.size() > 1) bring_to_front(unit);
  shared.raise.clear();
  if (windows_changed) rebuild_menu();
  if (frame.status != views.status_shown) {
    views.status_shown = frame.status;
    views.frame->set_status(frame.status);
    // Drawn first, so whoever reads the published status sees the windows as they are.
    Fl::flush();
    fltk::publish_status(views.frame, frame.status);
  }
}

}  // namespace

namespace fltk {
bool on_window_thread() { return std::this_thread::get_id() == views.thread; }
bool frame_is_closed() { return views.frame_closed; }
Fl_Window* frame_view() { return views.frame; }
void pump() {
  Fl::wait(0.1);
  {
    std::lock_guard lock(shell_mutex());
    sync_views();
  }
  fltk::serve_requests();
}
}  // namespace fltk

namespace {

bool form_run_window_loop() {
  for (;;) {
    if (computation_done) return false;
    if (views.frame_closed && !exiting) return true;  // the run ends unfinished
    fltk::pump();
  }
}

const Form graphical_form{form_window_line,     form_changed,         form_console_line,
                          form_error_box,       form_ask_yes_no,      form_choose_file,
                          form_apply_exit_mode, form_run_window_loop, form_computation_ended,
                          form_settle};

// The X class that desktops and scripts tell the programs apart by: "korvadin" and
// "Korvadin" for Korvadin (FLTK capitalises the second itself).
std::string x_class(std::string_view program) {
  std::string name;
  for (char c : program)
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return name.empty() ? std::string("window_shell") : name;
}

// The frame started headless (start_frame_on_display); it moves to the display when
// there is one.
bool open_graphical_frame(std::string_view program_name) {
  if (!fltk::open_display()) return false;
  fltk::install_wake();  // from here the computation thread may wake this one
  fltk::intern_dialog_atoms();
  fltk::keep_modal_dialogs_shown();
  views.thread = std::this_thread::get_id();
  fl_font(fltk::text_font, fltk::text_size);
  std::lock_guard lock(shell_mutex());
  shared = Shared{};
  shared.char_w = std::max(static_cast<int>(fl_width('M') + 0.5), 1);
  shared.char_h = std::max(fl_height(), 1);
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh);
  shared.screen_w = sw;
  shared.screen_h = sh;
  const int w = std::min(960, sw - 40), h = std::min(720, sh - 40);
  views.frame_normal = {sx + (sw - w) / 2, sy + (sh - h) / 2, w, h};
  views.frame = new fltk::FrameView(views.frame_normal, program_name, [] {
    std::lock_guard l(shell_mutex());
    frame_resized();
  });
  static std::string frame_class;
  frame_class = x_class(program_name);
  views.frame->xclass(frame_class.c_str());
  views.frame->callback([](Fl_Widget*, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;  // not a close
    close_frame();
  });
  const Geometry client = views.frame->client();
  shared.client_w = client.w;
  shared.client_h = client.h;
  rebuild_menu();
  views.frame->show();
  set_form(graphical_form);
  return true;
}

}  // namespace

void use_graphical_form() { set_graphical_start(open_graphical_frame); }

}  // namespace window_shell
