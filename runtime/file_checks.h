// What the open of a unit's file makes sure of before the unit is connected: that an
// input can be read and an output written as the run will write it, and held for the
// run alone; and that the command file can be deleted once it has been read.
#pragma once

#include <string>

#include "runtime/units.h"

namespace runtime {

// What keeps unit `number` from being opened on `path` with `status`, or an empty
// text. An output is opened as the run writes it and held (`hold`), a missing one
// created, when `hold` is given; otherwise an existing one is opened and kept for the
// unit's open, and only the folder a missing one would be created in is asked whether
// it could be. `held_by_the_run`: the descriptor by which a unit of this run holds
// the file already, whose hold is shared, or -1.
std::string file_problem(int number, const std::string& path, FileStatus status, int* hold,
                         int held_by_the_run);

// Why the file at `path` could not be deleted, as the system would say it, or an
// empty text.
std::string removal_problem(const std::string& path);

}  // namespace runtime
