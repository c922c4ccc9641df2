// Several nodes of the Hankel parameter evaluated side by side: the kernel, the Bessel
// functions and the integrands of every point at up to max_batch_nodes values of m.
// The integration plans the nodes (their m are known a panel ahead) and adds the
// results into its sums node after node, in the order of the scalar loop. On a
// processor with AVX2 and FMA the nodes run four to a vector register; elsewhere one
// at a time, through the same templates.
#pragma once

#include <cstdint>
#include <span>

#include "layered_elastic/hankel_integration.h"
#include "layered_elastic/layer_kernel.h"

namespace layered_elastic {

inline constexpr int max_batch_nodes = 8;

// What the batch needs of one analysis, fixed for its whole node loop, and the batch's
// working tables (owned by the analysis, sized by its capacities).
struct NodeBatchSetup {
  const LayerSystem* system = nullptr;
  const NormalizedGeometry* geometry = nullptr;
  const KernelConstants* constants = nullptr;
  bool alternative_kernel = false;      // frictionless interfaces: kernel_alternative per node
  std::span<const PairGeometry> pairs;  // point after point, load within point
  std::span<const double> distinct_distance;
  // The points grouped by the share of the integrand that does not depend on the load
  // (the same layer and depth, or the surface), and each one's role in that order.
  std::span<const std::int32_t> point_order;
  std::span<const PointRole> point_role;
  // max_batch_nodes values per entry, node n at position n:
  std::span<double> bessel;       // J0 then J1 per distinct distance
  std::span<double> load_weight;  // p a J1(m a) per load
  // Node after node, the nine components of every point (9 * point_count per node).
  std::span<double> integrand;
};

// A term of the running integrals: node `node`'s integrand times `factor`.
struct NodeTerm {
  int node = 0;
  double factor = 0.0;
};
// Every node's quadrature weight and, at a panel end, the correction for a doubled step.
inline constexpr int max_batch_terms = 2 * max_batch_nodes;

struct NodeBatch {
  int count = 0;
  double m[max_batch_nodes]{};
  double step_threshold = 0.0;  // for the alternative kernel's freeze flags
  // Out: the general kernel's measure (its freeze flag is the caller's test of the
  // measure against the threshold of the node's panel end); the alternative kernel's
  // freeze flag.
  double measure[max_batch_nodes]{};
  std::int32_t freeze_flag[max_batch_nodes]{};
  // Filled by the caller after the evaluation: the terms to add, in order.
  int term_count = 0;
  NodeTerm terms[max_batch_terms]{};
};

// Groups the points for NodeBatchSetup::point_order and point_role.
void group_points(const NormalizedGeometry& geometry, bool surface_only,
                  std::span<std::int32_t> point_order, std::span<PointRole> point_role);

void evaluate_node_batch(const NodeBatchSetup& setup, NodeBatch& batch);

// The running integrals gain the batch's terms, each value in the order of the terms.
void add_node_terms(const NodeBatchSetup& setup, const NodeBatch& batch,
                    std::span<ComponentRow> running);

// The general kernel's measure alone at count values of m (the march of the first step).
void kernel_measures(const KernelConstants& constants, std::span<const double> m,
                     std::span<double> measure);

namespace detail {

enum class LaneSet { scalar, avx2 };

// The lane set that the batches use: the widest this processor runs.
LaneSet active_lane_set();
// For tests: makes the batches use `lanes`; false (and no change) when the processor
// cannot run it.
bool select_lane_set(LaneSet lanes);

}  // namespace detail

}  // namespace layered_elastic
