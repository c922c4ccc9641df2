/*
 * Chooses on first use between the AVX2 lanes and ScalarLanes for the node batches, and routes all
 * three batch operations to that choice. The choice is held in an atomic that each call reads
 * afresh, so select_lane_set redirects every later call. group_points orders the points for the
 * batch: each group that shares the load-free part of the integrand comes as its opener and then
 * its joiners, with the unevaluated points last.
 */
#include "layered_elastic/node_batch.h"

#include <atomic>

#include "layered_elastic/node_batch_lanes.h"

namespace layered_elastic {

namespace detail {

// Defined in node_batch_avx2.cpp, compiled for AVX2; called only where it runs.
void evaluate_node_batch_avx2(const NodeBatchSetup& setup, NodeBatch& batch);
void add_node_terms_avx2(const NodeBatchSetup& setup, const NodeBatch& batch,
                         std::span<ComponentRow> running);
void kernel_measures_avx2(const KernelConstants& constants, std::span<const double> m,
                          std::span<double> measure);

namespace {

// SLEEF's AVX2 functions use FMA as well.
bool avx2_runs() {
  // Readies the CPU feature data that __builtin_cpu_supports reads, which matters when this runs
  // before static constructors have.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

std::atomic<LaneSet>& lane_set() {
  // Initialized once, on the first call of any function here; after that only select_lane_set
  // changes it.
  static std::atomic<LaneSet> lanes{avx2_runs() ? LaneSet::avx2 : LaneSet::scalar};
  return lanes;
}

}  // namespace

LaneSet active_lane_set() { return lane_set().load(std::memory_order_relaxed); }

bool select_lane_set(LaneSet lanes) {
  // Refuses avx2 on a processor without both AVX2 and FMA, and leaves the choice unchanged.
  if (lanes == LaneSet::avx2 && !avx2_runs()) return false;
  lane_set().store(lanes, std::memory_order_relaxed);
  return true;
}

}  // namespace detail

// point_order and point_role need at least one entry per point, and every point is placed exactly
// once. Example: layers 1,2,5,1,2 at depths 1,1,3,1,2 give order 0,3,1,4,2 with roles opens,
// joins, opens, opens, skipped.
void group_points(const NormalizedGeometry& g, bool surface_only,
                  std::span<std::int32_t> point_order, std::span<PointRole> point_role) {
  // The share depends on the depth alone at the surface (layer 1's constants whatever
  // the layer), else on the layer and the depth.
  const std::size_t count = g.depth.size();
  const auto evaluated = [&](std::size_t i) {
    return g.depth[i] == 0.0 || (!surface_only && g.layer[i] >= 1 && g.layer[i] <= 4);
  };
  const auto same_share = [&](std::size_t i, std::size_t k) {
    // The comparison treats -0.0 and 0.0 as equal, so both signs of zero fall in the one surface
    // group.
    return g.depth[i] == g.depth[k] && (g.depth[i] == 0.0 || g.layer[i] == g.layer[k]);
  };
  std::size_t placed = 0;
  const auto place = [&](std::size_t i, PointRole role) {
    point_order[placed] = static_cast<std::int32_t>(i);
    point_role[placed++] = role;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (!evaluated(i)) continue;
    bool member = false;
    // A point with the same share as an earlier evaluated point was already placed as a joiner,
    // right after that group's opener.
    for (std::size_t k = 0; k < i && !member; ++k) member = evaluated(k) && same_share(i, k);
    if (member) continue;
    place(i, PointRole::opens);
    for (std::size_t k = i + 1; k < count; ++k) {
      if (evaluated(k) && same_share(i, k)) place(k, PointRole::joins);
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!evaluated(i)) place(i, PointRole::skipped);
  }
}

void evaluate_node_batch(const NodeBatchSetup& setup, NodeBatch& batch) {
  if (detail::active_lane_set() == detail::LaneSet::avx2) {
    detail::evaluate_node_batch_avx2(setup, batch);
  } else {
    detail::evaluate_node_batch_lanes<ScalarLanes>(setup, batch);
  }
}

void add_node_terms(const NodeBatchSetup& setup, const NodeBatch& batch,
                    std::span<ComponentRow> running) {
  if (detail::active_lane_set() == detail::LaneSet::avx2) {
    detail::add_node_terms_avx2(setup, batch, running);
  } else {
    detail::add_node_terms_lanes<ScalarLanes>(setup, batch, running);
  }
}

void kernel_measures(const KernelConstants& constants, std::span<const double> m,
                     std::span<double> measure) {
  if (detail::active_lane_set() == detail::LaneSet::avx2) {
    detail::kernel_measures_avx2(constants, m, measure);
  } else {
    detail::kernel_measures_lanes<ScalarLanes>(constants, m, measure);
  }
}

}  // namespace layered_elastic
