// The crossing into the layered elastic analysis, the season's critical values and
// the damage sums of a trial, on the station's working state.
#pragma once

#include <cstdint>

#include "layered_elastic/layered_elastic.h"
#include "overlay/overlay_state.h"

namespace overlay {

inline constexpr std::int32_t stress_point_mode = 1;
inline constexpr std::int32_t critical_point_mode = 2;

using BralvinePoints = layered_elastic::PointSet<point_capacity>;
using BralvineLoads = layered_elastic::LoadSet<load_capacity>;

// The station's layers completed to five, as the analysis takes them.
layered_elastic::LayerSystem build_layer_system(const OverlayState& state);
// The dual tires.
void build_loads(const OverlayState& state, BralvineLoads& loads);
// Mode 1: the stress points, one per layer above a stiff bottom; mode 2: the six
// critical points, eight when layer 2 is old asphalt. Returns the point count.
std::int32_t build_points(const OverlayState& state, std::int32_t mode, BralvinePoints& points);

// Row i of a point evaluated on the bottom of layer 4 becomes the response on the top
// of the half-space (layer 5): sigma_z, the shear stresses across the interface, the
// displacements and the horizontal strains carry over; sigma_x, sigma_y, tau_xy and
// eps_z follow from layer 5's constants.
void half_space_response(const layered_elastic::LayerSystem& system, BralvineResponseTable& table,
                         int i);

// Runs the analysis at the points of `mode`; fills state.responses rows 1..point_count.
void evaluate_responses(OverlayState& state, const std::int32_t& mode);

// DEFL, TSN, CS (and TSO when layer 2 is old asphalt) of `season` (1..4) from the
// responses of the critical points.
void record_critical_values(OverlayState& state, const std::int32_t& season);

// Fatigue damage of the new (DN) and old (DO) asphalt and rutting damage (DR)
// summed over the seasons of `state`; DMAX the largest.
void compute_damage(const OverlayState& state, const float& sfn, const float& sfo, const float& a,
                    const float& b, const float& c, const float& e, const float& f, float& dmax,
                    float& dn, float& d_old, float& dr);

}  // namespace overlay
