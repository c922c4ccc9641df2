// A run that fails while its text window is open and exit mode 1 still holds, so
// that the exit prompt meets a frame with a child window and its lines (the two
// programs choose another exit mode before they open a window).
#include "runtime/process.h"
#include "runtime/units.h"
#include "window_shell/fltk/graphical_form.h"
#include "window_shell/window_shell.h"

namespace {

void failing_run() {
  runtime::open_window_unit(11, "Text Output", false);
  window_shell::focus_window(11);
  window_shell::background_colour(0);
  window_shell::clear_window();
  window_shell::text_colour(15);
  for (int i = 1; i <= 20; ++i)
    runtime::write_line(11, "(10x,a,i3)", "Line written before the failure, number", i);
  runtime::open_file_unit(2, "missing.dat", runtime::FileStatus::old);
}

}  // namespace

int main(int argc, char** argv) {
  window_shell::use_graphical_form();
  return runtime::run_program("Failing", failing_run, argc, argv);
}
