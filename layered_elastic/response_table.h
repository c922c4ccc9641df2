// From the integrated sums of one point to its row of the response table: stresses,
// principal stresses by the trigonometric solution of the characteristic cubic,
// principal and normal strains, displacements and the first step.
#pragma once

#include <array>
#include <cstdint>

#include "layered_elastic/integrands.h"
#include "layered_elastic/layered_elastic.h"

namespace layered_elastic {

using PointResponse = std::array<double, response_column_count>;  // column k at k - 1

PointResponse response_row(const LayerSystem& system, std::int32_t layer, double depth,
                           const ComponentRow& sums, double initial_step);

}  // namespace layered_elastic
