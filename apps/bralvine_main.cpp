// Bralvine: asphalt overlay design from a command file of inputs and a report.
#include "overlay/overlay_main.h"
#include "runtime/process.h"
#include "window_shell/fltk/graphical_form.h"

int main(int argc, char** argv) {
  window_shell::use_graphical_form();  // its windows on a desktop
  return runtime::run_program("Bralvine", &overlay::overlay_main, argc, argv);
}
