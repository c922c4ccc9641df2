// The frame's dealings with the desktop's window manager (the EWMH protocol):
// whether one runs, and maximising and restoring through it, so that its title bar,
// its buttons and its own restore keep working. Window thread only.
#pragma once

#include <FL/Fl_Window.H>

namespace window_shell::fltk {

bool window_manager_running();
// Whether the window manager shows the (shown) window maximised both ways.
bool shown_maximised(Fl_Window* window);
// Asks the window manager to maximise or restore the shown window; a window it does
// not manage yet takes the request as the state to map it in.
void request_maximised(Fl_Window* window, bool maximised);

}  // namespace window_shell::fltk
