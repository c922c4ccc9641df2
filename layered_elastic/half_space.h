// The half-space part of layer 1's solution, which the integrands leave out: a
// homogeneous half-space of layer 1's constants under each load, in closed form at the
// surface and on a load's axis, by integration over the loaded circle elsewhere in
// layer 1. Also applies layer 1's constants to the integrated displacement sums.
// Lengths in units of thickness 1.
#pragma once

#include <span>

#include "layered_elastic/hankel_integration.h"

namespace layered_elastic {

// Gauss's 2F1(a, 1/2; c; x), summed until a term is no larger than 1e-5.
double hypergeometric_2f1(double a, double c, double x);

// Points at depth exactly 0, whatever their layer.
void add_surface_half_space(const NormalizedGeometry& geometry, double nu1, double e1,
                            std::span<ComponentRow> running);

// Points of layer 1 below the surface.
void add_layer1_half_space(const NormalizedGeometry& geometry, double nu1, double e1,
                           std::span<ComponentRow> running);

}  // namespace layered_elastic
