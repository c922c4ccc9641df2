// Program start-up: what each program's main() calls.
#pragma once

#include <string_view>

namespace runtime {

// Sets up the unit I/O run-time, enters the window shell (frame window with exit
// mode 1) and runs `main_routine` on the computation thread at below-normal
// priority with the floating-point traps on (invalid, divide by zero, overflow end
// the run through the run-time error box). When the main routine returns, every
// open unit is flushed and closed, the status bar shows "Finished" (or the run's
// error), and the exit mode the main routine chose applies. Returns the process exit
// code.
int run_program(std::string_view program_name, void (*main_routine)(), int argc, char** argv);

}  // namespace runtime
