#include "window_shell/fltk/fltk_window_manager.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <array>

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

}  // namespace

bool window_manager_running() {
  const Atom check = atom("_NET_SUPPORTING_WM_CHECK");
  const ::Window named = window_property(RootWindow(fl_display, fl_screen), check);
  return named != None && window_property(named, check) == named;
}

bool shown_maximised(Fl_Window* window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int found = 0;
  if (XGetWindowProperty(fl_display, fl_xid(window), atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (Atom wanted : maximised_atoms())
      for (unsigned long i = 0; i < count; ++i)
        if (atoms[i] == wanted) {
          ++found;
          break;
        }
  }
  if (data != nullptr) XFree(data);
  return found == 2;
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

}  // namespace window_shell::fltk
