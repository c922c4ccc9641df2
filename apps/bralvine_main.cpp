// Bralvine: asphalt overlay design from a command file of inputs and a report.
#include "overlay/overlay_main.h"
#include "runtime/process.h"

int main(int argc, char** argv) {
  return runtime::run_program("Bralvine", &overlay::overlay_main, argc, argv);
}
