// Graphical form of the window shell on X11 with FLTK.
#include "window_shell/frame.h"
#include "window_shell/window_shell.h"

namespace window_shell {

void start_frame_on_display(std::string_view program_name) { start_frame(program_name); }

}  // namespace window_shell
