// The dialogs of the graphical form that a thread waits for: the run-time error box,
// a Yes/No question, the file chooser and the exit prompt. The waiting thread posts
// one request at a time; the window thread opens its dialog and hands the answer
// back. Asked on the window thread itself, the request is served in a local loop.
#pragma once

#include <FL/Fl_Window.H>

#include <optional>
#include <string>
#include <string_view>

namespace window_shell::fltk {

void wait_for_error_box(std::string_view message);  // until it is confirmed
bool wait_for_answer(std::string_view question);    // Yes
// A file name, or none when the user chose to terminate at the cancel question.
std::optional<std::string> wait_for_file(int unit);
// Exit mode 1: the exit prompt, and after No until the frame is closed; 3: until the
// frame is closed.
void wait_for_exit(int mode, int exit_code);

// Window thread: opens the dialog of a new request and follows the file chooser.
void serve_requests();
// Window thread: the frame has been closed; a request waiting for that is answered.
void frame_closed();

// From the form: the window thread's identity, one round of its loop, the frame's end,
// the frame that dialogs belong to.
bool on_window_thread();
void pump();
bool frame_is_closed();
Fl_Window* frame_view();

}  // namespace window_shell::fltk
