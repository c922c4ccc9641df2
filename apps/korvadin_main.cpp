#include "backcalc/backcalc_main.h"
#include "runtime/process.h"

int main(int argc, char** argv) {
  return runtime::run_program("Korvadin", &backcalc::backcalc_main, argc, argv);
}
