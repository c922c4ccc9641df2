// The sensors' deflections as the Poisson's ratio of the last layer (the subgrade, or
// a stiff bottom) goes over the range of pavement materials: the engine's error at the
// far sensors grows as that ratio falls, and most pavements of the summary use 0.45.
#pragma once

#include <vector>

#include "tools/accuracy/study.h"

namespace accuracy {

// The random systems the sweep takes by default, more than the off-axis study takes
// (its 40 come first): a sweep costs only surface points, and the tail of the errors
// needs the larger sample.
inline constexpr int poisson_random_systems = 100;

// Sweeps the falling-weight pavements among `pavements`, a few further ones and the
// first `random_systems` of the random set. Prints the study (every sensor with
// `detail`); returns 0, or 1 when the reference is not converged well below the
// engine's errors somewhere.
int poisson_sweep(const std::vector<Pavement>& pavements, bool detail, int random_systems);

}  // namespace accuracy
