// The frame's dealings with the desktop's window manager (the EWMH protocol):
// whether one runs, maximising and restoring through it, so that its title bar, its
// buttons and its own restore keep working, and the dialogs that belong to the frame.
// Window thread only.
#pragma once

#include <FL/Fl_Window.H>

namespace window_shell::fltk {

bool window_manager_running();
// Whether the window manager shows the (shown) window maximised both ways.
bool shown_maximised(Fl_Window* window);
// Asks the window manager to maximise or restore the shown window; a window it does
// not manage yet takes the request as the state to map it in.
void request_maximised(Fl_Window* window, bool maximised);

// Once the display is open: the names that dialogs are marked with, asked of the
// server before any dialog maps, so that marking one sends no request that waits.
void intern_dialog_atoms();
// Once the display is open: a modal dialog minimised by a window manager that ignores
// its hints is shown again, with the frame that went with it.
void keep_modal_dialogs_shown();
// A position for the top-level `dialog` (not shown yet, or shown) centred over the
// frame and on the frame's screen.
void place_over(Fl_Window* dialog, Fl_Window* frame);
// Right after `dialog` is shown: a dialog of the frame for the window manager, which
// reads these when the window maps: of dialog type, with the Motif hints of a window
// that is moved and closed (and resized when resizable) but neither minimised nor
// maximised, transient for the frame (kept above it, going with it), and of the
// frame's X class with `instance` as its name.
void mark_as_dialog(Fl_Window* dialog, Fl_Window* frame, const char* instance);

}  // namespace window_shell::fltk
