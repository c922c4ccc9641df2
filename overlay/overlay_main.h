// Bralvine's main routine and driver.
#pragma once

#include "overlay/input_files.h"
#include "overlay/overlay_state.h"

namespace overlay {

// One run of Bralvine: the files of the command file, the design inputs and the
// working state of the station at hand. overlay_main owns it and passes it down.
struct BralvineRun {
  RunFiles files;
  DesignInputs inputs;
  OverlayState state;
};

// The computation thread's main routine: binds the files of the command file, sets up
// the text window and runs design_overlays.
void overlay_main();

// Reads the standard value, general data and traffic files, then designs the overlay
// of every station of the station file.
void design_overlays(BralvineRun& run);

}  // namespace overlay
