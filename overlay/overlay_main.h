// Bralvine's main routine and driver.
#pragma once

namespace overlay {

// The computation thread's main routine: binds the files of the command file, sets up
// the text window and runs design_overlays.
void overlay_main();

// Reads the standard value, general data and traffic files, then designs the overlay
// of every station of the station file.
void design_overlays();

}  // namespace overlay
