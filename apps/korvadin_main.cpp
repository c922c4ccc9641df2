/*
 * Starts Korvadin: it picks desktop windows, then hands backcalc_main to run_program, whose result
 * becomes the exit code.
 */
#include "backcalc/backcalc_main.h"
#include "runtime/process.h"
#include "window_shell/fltk/graphical_form.h"

int main(int argc, char** argv) {
  window_shell::use_graphical_form();  // its windows on a desktop
  return runtime::run_program("Korvadin", &backcalc::backcalc_main, argc, argv);
}
