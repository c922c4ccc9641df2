#include "window_shell/fltk/fltk_window_manager.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

namespace window_shell::fltk {
namespace {

Atom atom(const char* name) { return XInternAtom(fl_display, name, False); }

bool bad_window = false;
int note_error(Display*, XErrorEvent*) {
  bad_window = true;
  return 0;
}

// The window that a window property names, or None. A window manager that has gone
// may leave its check window's name behind: reading that window fails quietly.
::Window window_property(::Window w, Atom property) {
  bad_window = false;
  XSync(fl_display, False);
  const auto previous = XSetErrorHandler(note_error);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window named = None;
  if (XGetWindowProperty(fl_display, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1)
    named = *reinterpret_cast<::Window*>(data);
  if (data != nullptr) XFree(data);
  XSync(fl_display, False);
  XSetErrorHandler(previous);
  return bad_window ? None : named;
}

bool has_property(::Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(fl_display, w, property, 0, 0, False, AnyPropertyType,
                                        &type, &format, &count, &after, &data) == Success &&
                     type != None;
  if (data != nullptr) XFree(data);
  return found;
}

std::array<Atom, 2> maximised_atoms() {
  return {atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
}

Atom window_type = None, dialog_type = None, motif_hints = None, wm_state = None,
     allowed_actions = None, minimise_action = None;

// WM_STATE of a minimised window.
constexpr long iconic_state = 3;

// The functions and decorations of _MOTIF_WM_HINTS that a dialog keeps.
constexpr long motif_functions = 1, motif_decorations = 2;
constexpr long function_resize = 2, function_move = 4, function_close = 32;
constexpr long decoration_border = 2, decoration_resize = 4, decoration_title = 8,
               decoration_menu = 16;

// Whether a 32-bit property of `type` holds `wanted` (as its first value, when
// `first_only`).
bool property_holds(::Window w, Atom property, Atom type, long wanted, bool first_only) {
  Atom got = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(fl_display, w, property, 0, 64, False, type, &got, &format, &count, &after,
                         &data) == Success &&
      got == type && format == 32) {
    const auto* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < (first_only ? std::min(count, 1UL) : count) && !found; ++i)
      found = values[i] == wanted;
  }
  if (data != nullptr) XFree(data);
  return found;
}

// A window manager that offers to minimise a dialog despite its hints (openbox does)
// minimises the frame with it: a modal dialog that waits for an answer would leave
// the screen empty, so it is mapped again at once, which brings both back.
int keep_modal_dialog_shown(void* event, void*) {
  const auto& e = *static_cast<const XEvent*>(event);
  ::Window w = None;
  if (e.type == UnmapNotify)
    w = e.xunmap.window;
  else if (e.type == PropertyNotify && e.xproperty.atom == wm_state)
    w = e.xproperty.window;
  const Fl_Window* window = w == None ? nullptr : fl_find(w);
  if (window == nullptr || window->parent() != nullptr || !window->modal()) return 0;
  if (property_holds(w, wm_state, wm_state, iconic_state, /*first_only=*/true) &&
      property_holds(w, allowed_actions, XA_ATOM, static_cast<long>(minimise_action),
                     /*first_only=*/false)) {
    XMapWindow(fl_display, w);
    XFlush(fl_display);
  }
  return 0;  // FLTK handles the event as ever
}

struct ScreenRect {
  int x, y, w, h;
};

// The frame's place on the screen as the X server has it. FLTK's own x() and y()
// follow the window manager's events: at the start of a run they may still be those of
// a frame the window manager has not placed yet, and after the frame was minimised and
// restored they can stay far from where it is. A frame just shown is waited for until
// the window manager has placed and shown it, a second at the most (none without a
// window manager, and none for a minimised frame, which shows no more).
ScreenRect frame_on_screen(Fl_Window* frame) {
  const ::Window xid = fl_xid(frame);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  XWindowAttributes attributes{};
  while (XGetWindowAttributes(fl_display, xid, &attributes) != 0 &&
         attributes.map_state != IsViewable && window_manager_running() &&
         !property_holds(xid, wm_state, wm_state, iconic_state, /*first_only=*/true) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int x = 0, y = 0;
  ::Window child = None;
  if (attributes.width <= 0 ||
      !XTranslateCoordinates(fl_display, xid, RootWindow(fl_display, fl_screen), 0, 0, &x, &y,
                             &child))
    return {frame->x(), frame->y(), frame->w(), frame->h()};
  return {x, y, attributes.width, attributes.height};
}

}  // namespace

bool window_manager_running() {
  const Atom check = atom("_NET_SUPPORTING_WM_CHECK");
  const ::Window named = window_property(RootWindow(fl_display, fl_screen), check);
  return named != None && window_property(named, check) == named;
}

bool shown_maximised(Fl_Window* window) {
  const ::Window xid = fl_xid(window);
  const Atom state = atom("_NET_WM_STATE");
  const std::array<Atom, 2> both = maximised_atoms();
  return std::all_of(both.begin(), both.end(), [&](Atom wanted) {
    return property_holds(xid, state, XA_ATOM, static_cast<long>(wanted), /*first_only=*/false);
  });
}

void request_maximised(Fl_Window* window, bool maximised) {
  const ::Window xid = fl_xid(window);
  const Atom state = atom("_NET_WM_STATE");
  const std::array<Atom, 2> both = maximised_atoms();
  // Before the window manager has taken the window on (it sets WM_STATE then), the
  // state property is what it reads when it does.
  if (!has_property(xid, atom("WM_STATE")))
    XChangeProperty(fl_display, xid, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(both.data()), maximised ? 2 : 0);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = state;
  event.xclient.format = 32;
  event.xclient.data.l[0] = maximised ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
  event.xclient.data.l[1] = static_cast<long>(both[0]);
  event.xclient.data.l[2] = static_cast<long>(both[1]);
  event.xclient.data.l[3] = 1;  // the request comes from an application
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(fl_display);
}

void intern_dialog_atoms() {
  window_type = atom("_NET_WM_WINDOW_TYPE");
  dialog_type = atom("_NET_WM_WINDOW_TYPE_DIALOG");
  motif_hints = atom("_MOTIF_WM_HINTS");
  wm_state = atom("WM_STATE");
  allowed_actions = atom("_NET_WM_ALLOWED_ACTIONS");
  minimise_action = atom("_NET_WM_ACTION_MINIMIZE");
}

void keep_modal_dialogs_shown() {
  static bool kept = false;
  if (!kept) Fl::add_system_handler(keep_modal_dialog_shown, nullptr);
  kept = true;
}

void place_over(Fl_Window* dialog, Fl_Window* frame) {
  int sx, sy, sw, sh;
  if (frame == nullptr || !frame->shown()) {
    Fl::screen_work_area(sx, sy, sw, sh);
    dialog->position(sx + (sw - dialog->w()) / 2, sy + (sh - dialog->h()) / 2);
    return;
  }
  const ScreenRect at = frame_on_screen(frame);
  const int centre_x = at.x + at.w / 2, centre_y = at.y + at.h / 2;
  Fl::screen_work_area(sx, sy, sw, sh, centre_x, centre_y);
  const auto inside = [](int at, int size, int from, int length) {
    return std::max(from, std::min(at, from + length - size));
  };
  dialog->position(inside(centre_x - dialog->w() / 2, dialog->w(), sx, sw),
                   inside(centre_y - dialog->h() / 2, dialog->h(), sy, sh));
}

void mark_as_dialog(Fl_Window* dialog, Fl_Window* frame, const char* instance) {
  if (!dialog->shown()) return;
  const ::Window xid = fl_xid(dialog);
  if (window_type != None)
    XChangeProperty(fl_display, xid, window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog_type), 1);
  // Moved and closed, and resized when it can be, but neither minimised nor maximised.
  if (motif_hints != None) {
    const long resize = dialog->resizable() != nullptr ? 1 : 0;
    const std::array<long, 5> hints{
        motif_functions | motif_decorations,
        function_move | function_close | resize * function_resize,
        decoration_border | decoration_title | decoration_menu | resize * decoration_resize, 0, 0};
    XChangeProperty(fl_display, xid, motif_hints, motif_hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints.data()), 5);
  }
  // The frame's class as FLTK gives it: its name with the first letter capitalised.
  std::string name = instance, program_class = frame != nullptr && frame->xclass() != nullptr
                                                   ? frame->xclass()
                                                   : "window_shell";
  if (!program_class.empty())
    program_class[0] =
        static_cast<char>(std::toupper(static_cast<unsigned char>(program_class[0])));
  XClassHint hint{name.data(), program_class.data()};
  XSetClassHint(fl_display, xid, &hint);
  // Last: a window manager that took the window on before reads its type again when
  // the window it is transient for changes.
  if (frame != nullptr && frame->shown()) XSetTransientForHint(fl_display, xid, fl_xid(frame));
  XFlush(fl_display);
}

}  // namespace window_shell::fltk
