// A run that draws picture after picture in its graphics window as Korvadin's basin
// plot does, but for a free band: the graph over all but the bottom 100 rows, here
// yellow lines every 16 rows from the graph's last row up, so that any part of a
// picture shows where it was drawn, and the band what a picture of another size left. Each picture
// takes a while between its size query and its drawing, as a slow drawing would, so that a resize
// of the frame falls while a picture is drawn.
#include <chrono>
#include <thread>

#include "runtime/process.h"
#include "runtime/units.h"
#include "window_shell/drawing.h"
#include "window_shell/fltk/graphical_form.h"
#include "window_shell/window_shell.h"

namespace {

constexpr int graphics_unit = 12, text_unit = 11;
constexpr int free_rows_below = 100;

void set_up_window(int unit, const char* caption, int background) {
  runtime::open_window_unit(unit, caption, false);
  window_shell::focus_window(unit);
  window_shell::background_colour(background);
  window_shell::clear_window();
  window_shell::text_colour(15);
}

void drawing_run() {
  window_shell::set_exit_mode(3);
  set_up_window(graphics_unit, "Graphics Output", 1);  // dark blue
  set_up_window(text_unit, "Text Output", 0);
  const window_shell::WindowState maximise{.type = 2};
  for (int unit : {window_shell::frame_window, text_unit, graphics_unit})
    window_shell::set_window_state(unit, maximise);
  for (int picture = 1;; ++picture) {
    window_shell::select_drawing_window(graphics_unit);
    window_shell::WindowProperties size;
    window_shell::window_properties(size);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int right = size.width_pixels - 1;
    const int bottom = size.height_pixels - free_rows_below;
    window_shell::window_fill_rectangle({0, 0, right, bottom}, 1);
    for (int y = bottom; y >= 0; y -= 16) window_shell::window_line({0, y}, {right, y}, 14);
    runtime::write_line(text_unit, "(1x,a,i8)", "Picture", picture);  // the picture is whole
  }
}

}  // namespace

int main(int argc, char** argv) {
  window_shell::use_graphical_form();
  return runtime::run_program("Drawing", drawing_run, argc, argv);
}
