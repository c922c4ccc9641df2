// The integration over the Hankel parameter m for all points and loads at once:
// first step, the m = 0 end point, the node loop with Weddle's rule and step doubling
// (Simpson's rule on the frictionless path) and the stopping test on the kernel.
// Every length is already divided by the thickness of layer 1.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "layered_elastic/integrands.h"
#include "layered_elastic/layered_elastic.h"

namespace layered_elastic {

// Loads and points in units of thickness 1; spans hold exactly the counted elements.
struct NormalizedGeometry {
  std::array<double, 4> lambda{};  // depths of interfaces 1 to 4
  std::span<const double> pressure;
  std::span<const double> radius;
  std::span<const double> load_x;
  std::span<const double> load_y;
  std::span<const std::int32_t> layer;
  std::span<const double> point_x;
  std::span<const double> point_y;
  std::span<const double> depth;
};

// A point opens its group of points with the same load-free share of the integrand
// (the share is computed), joins the group before it (the share is taken over), or
// gets no integrand (below the surface outside layers 1 to 4, or in the surface-only
// mode).
enum class PointRole : std::uint8_t { opens, joins, skipped };

// Working tables of one analysis, sized by the caller's capacities.
struct IntegrationWork {
  std::span<ComponentRow> running;      // point_count rows: the running integrals
  std::span<PairGeometry> pairs;        // point_count * load_count, point after point
  std::span<double> distinct_distance;  // up to point_count * load_count
  // point_count each: the points grouped by their load-free share (group_points).
  std::span<std::int32_t> point_order;
  std::span<PointRole> point_role;
  // The node batches' tables (layered_elastic/node_batch.h), max_batch_nodes values per
  // entry: J0 and J1 per distinct distance, the load weight per load, the nine
  // integrand components per point.
  std::span<double> batch_bessel;       // 2 * point_count * load_count entries
  std::span<double> batch_load_weight;  // load_count entries
  std::span<double> batch_integrand;    // 9 * point_count entries
};

struct StepStart {
  double initial_step = 0.0;
  double step_threshold = 0.0;
};

// Largest step of the Weddle path: 0.5/r_max keeps m r_max from growing by more than
// half a radian per step.
double step_cap(double r_max);

// Layer 5 the softest: the first step from the moduli of layers 1 and 5.
StepStart select_initial_step(const LayerSystem& system, std::span<const double> radius,
                              double r_max);

// Some layer softer than layer 5: the first step from a march of the kernel up to the
// first minimum of its measure.
StepStart search_initial_step(const LayerSystem& system, const std::array<double, 4>& lambda,
                              std::span<const double> radius, double r_max);

// Runs the whole integration into work.running and returns the first step.
double integrate_hankel(const LayerSystem& system, const NormalizedGeometry& geometry,
                        std::int32_t evaluation_mode, const IntegrationWork& work);

}  // namespace layered_elastic
