/*
 * Scalar J0 and J1: each function runs the shared lane templates on ScalarLanes, so scalar and
 * lane results come from one code path.
 */
#include "layered_elastic/bessel.h"

#include "layered_elastic/bessel_lanes.h"

namespace layered_elastic {

double bessel_j1_of_load(double x) { return bessel_j1_of_load_lanes<ScalarLanes>(x); }

void bessel_j0_j1(double x, double& j0, double& j1) { bessel_j0_j1_lanes<ScalarLanes>(x, j0, j1); }

}  // namespace layered_elastic
