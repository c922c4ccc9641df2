// The accuracy study away from the load axis: deep systems of high stiffness contrast
// and a seeded set of random bonded systems, under the falling-weight plate, with
// surface points out to 240 in and points on every interface.
#pragma once

namespace accuracy {

// The random systems the study takes by default: the first of the seeded set.
inline constexpr int off_axis_random_systems = 40;

// Prints the study (every point with `detail`) on the deep systems and the first
// `random_systems` of the random set. Returns 0, or 1 when the reference is not
// converged well below the engine's errors somewhere, so that its figures would not
// measure the engine.
int off_axis_study(bool detail, int random_systems);

}  // namespace accuracy
