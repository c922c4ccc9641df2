// The graphical form of the window shell, for the programs and the window tests: a
// program that calls use_graphical_form before run_program opens its frame in real
// windows when an X display can be opened. Nothing else links this library, so the
// run-time and the libraries under the programs stay free of any window library.
#pragma once

namespace window_shell {

void use_graphical_form();

}  // namespace window_shell
