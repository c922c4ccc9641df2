#include "window_shell/fltk/fltk_dialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "window_shell/fltk/fltk_views.h"
#include "window_shell/fltk/fltk_wake.h"
#include "window_shell/fltk/fltk_window_manager.h"
#include "window_shell/frame.h"

namespace window_shell::fltk {
namespace {

enum class RequestKind { message, question, chooser, exit_prompt, until_closed };

struct Request {
  RequestKind kind = RequestKind::message;
  std::string text = {};
  int unit = 0;
  bool started = false, done = false, answer = false;
  std::optional<std::string> file = {};
  std::string title = {};
  Fl_File_Chooser* chooser = nullptr;
  bool chooser_open = false;
  bool waiting_close = false;
};
std::mutex request_mutex;
std::condition_variable request_done;
Request* request = nullptr;

void finish(Request& r) {
  {
    std::lock_guard lock(request_mutex);
    r.done = true;
  }
  request_done.notify_all();
}

// The chooser shows itself under the mouse pointer; it is a dialog of the frame like
// the others, over the frame. Its window is reached through a button of it.
void show_chooser(Fl_File_Chooser& chooser) {
  chooser.show();
  Fl_Window* window = chooser.newButton->window();
  place_over(window, frame_view());
  mark_as_dialog(window, frame_view(), "Chooser");
}

void run_request(Request& r) {
  if (on_window_thread()) {
    request = &r;
    while (!r.done) pump();
    request = nullptr;
    return;
  }
  std::unique_lock lock(request_mutex);
  request = &r;
  wake();
  request_done.wait(lock, [&] { return r.done; });
  request = nullptr;
}

}  // namespace

void wait_for_error_box(std::string_view message) {
  Request r{RequestKind::message, std::string(message)};
  run_request(r);
}

bool wait_for_answer(std::string_view question) {
  Request r{RequestKind::question, std::string(question)};
  run_request(r);
  return r.answer;
}

std::optional<std::string> wait_for_file(int unit) {
  Request r{RequestKind::chooser, {}};
  r.unit = unit;
  r.title = "Open: Select File for Unit " + std::to_string(unit);
  run_request(r);
  return r.file;
}

void wait_for_exit(int mode, int exit_code) {
  Request r{mode == 1 ? RequestKind::exit_prompt : RequestKind::until_closed, {}};
  r.text = "Program Terminated with exit code " + std::to_string(exit_code) + "\nExit Window?";
  run_request(r);
}

void frame_closed() {
  std::lock_guard lock(request_mutex);
  if (request != nullptr &&
      (request->kind == RequestKind::until_closed || request->waiting_close)) {
    request->done = true;
    request_done.notify_all();
  }
}

void serve_requests() {
  std::unique_lock lock(request_mutex);
  Request* r = request;
  if (r == nullptr || r->done) return;
  std::string program;
  {
    std::lock_guard shell(shell_mutex());
    program = the_frame().program;
  }
  // A question that closing its dialog does not answer, unless `close_is_no`.
  const auto ask = [program](std::string_view text, std::function<void(bool)> then,
                             bool close_is_no = false) {
    open_dialog(
        frame_view(), program, "Question", text, {"Yes", "No"}, close_is_no ? 1 : -1,
        [then](int button) { then(button == 0); }, /*modal=*/true);
  };
  if (!r->started) {
    r->started = true;
    lock.unlock();
    switch (r->kind) {
      case RequestKind::message:
        open_dialog(
            frame_view(), program + " - Run-time Error", "Message", r->text, {"OK"}, 0,
            [r](int) { finish(*r); }, /*modal=*/true);
        break;
      case RequestKind::question:
        ask(r->text, [r](bool yes) {
          r->answer = yes;
          finish(*r);
        });
        break;
      case RequestKind::exit_prompt:
        // Closing the prompt keeps the windows, as No does: what they show stays
        // until the user closes the frame.
        ask(
            r->text,
            [r](bool yes) {
              if (yes) {
                finish(*r);
                return;
              }
              std::lock_guard l(request_mutex);
              r->waiting_close = true;  // No: the windows stay until the frame is closed
              if (frame_is_closed()) {
                r->done = true;
                request_done.notify_all();
              }
            },
            /*close_is_no=*/true);
        break;
      case RequestKind::until_closed:
        if (frame_is_closed()) finish(*r);
        break;
      case RequestKind::chooser:
        r->chooser = new Fl_File_Chooser(".", "*", Fl_File_Chooser::SINGLE, r->title.c_str());
        show_chooser(*r->chooser);
        r->chooser_open = true;
        break;
    }
    return;
  }
  if (r->kind != RequestKind::chooser || !r->chooser_open || r->chooser->shown()) return;
  // The chooser has closed: a name, or the cancel question.
  r->chooser_open = false;
  const char* chosen = r->chooser->value();
  if (chosen != nullptr && *chosen != '\0') {
    r->file = std::string(chosen);
    delete r->chooser;
    r->done = true;
    request_done.notify_all();
    return;
  }
  lock.unlock();
  // Escape and the close box answer No, as a cancel does: back to the chooser.
  ask(
      "A File Must be Selected\r\rTerminate Program?",
      [r](bool terminate) {
        if (terminate) {
          delete r->chooser;
          finish(*r);
          return;
        }
        show_chooser(*r->chooser);
        r->chooser_open = true;
      },
      /*close_is_no=*/true);
}

}  // namespace window_shell::fltk
