// A run that fails while its text window is open and exit mode 1 still holds, so
// that the exit prompt meets a frame with a child window and its lines (the two
// programs choose another exit mode before they open a window).
//
// With the argument "long-error" it sets up its windows as Korvadin does, the
// graphics window in front of the text window, in a frame placed away from the
// screen's centre; its last line in the text window is the line that its run-time
// error is to add there, and the error box then ends the run.
#include <string>
#include <string_view>

#include "runtime/process.h"
#include "runtime/units.h"
#include "window_shell/fltk/graphical_form.h"
#include "window_shell/window_shell.h"

namespace {

constexpr int text_unit = 11, graphics_unit = 12;
// Longer than a status bar shows in a frame of 800 x 600; shorter than the text
// window's width in this run's frame.
constexpr std::string_view long_error =
    "file 'deflect.dat', unit 2, line 7: the number of drops of station KM4+000 is "
    "not an integer: found '13.5x' after 12 drops";

bool long_error_run = false;

void set_up_window(int unit, const char* caption, int background) {
  runtime::open_window_unit(unit, caption, false);
  window_shell::focus_window(unit);
  window_shell::background_colour(background);
  window_shell::clear_window();
  window_shell::text_colour(15);
}

void failing_run() {
  if (long_error_run) {
    window_shell::set_window_state(window_shell::frame_window,
                                   {.type = 4, .x = 20, .y = 40, .height = 700, .width = 1180});
    set_up_window(graphics_unit, "Graphics Output", 1);
  }
  set_up_window(text_unit, "Text Output", 0);
  for (int i = 1; i <= 20; ++i)
    runtime::write_line(text_unit, "(10x,a,i3)", "Line written before the failure, number", i);
  if (long_error_run) {
    for (int unit : {text_unit, graphics_unit}) window_shell::set_window_state(unit, {.type = 2});
    runtime::write_line(text_unit, "(1x,a)", "run-time error: " + std::string(long_error));
    runtime::run_time_error_box(long_error);
  }
  runtime::open_file_unit(2, "missing.dat", runtime::FileStatus::old);
}

}  // namespace

int main(int argc, char** argv) {
  long_error_run = argc > 1 && std::string_view(argv[1]) == "long-error";
  window_shell::use_graphical_form();
  return runtime::run_program("Failing", failing_run, argc, argv);
}
