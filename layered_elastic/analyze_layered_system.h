// The definition of analyze_layered_system, for the source that calls it: the
// caller's point and load capacities size the working storage of the call, which
// lives on the stack.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "layered_elastic/half_space.h"
#include "layered_elastic/hankel_integration.h"
#include "layered_elastic/layered_elastic.h"
#include "layered_elastic/node_batch.h"
#include "layered_elastic/response_table.h"

namespace layered_elastic {

// Lengths are divided by thickness 1 into working copies, so the caller's arrays come
// back exactly as they were given.
template <int PointCapacity, int LoadCapacity>
void analyze_layered_system(const LayerSystem& system, const std::int32_t& load_count,
                            const LoadSet<LoadCapacity>& loads, const std::int32_t& point_count,
                            const PointSet<PointCapacity>& points,
                            ResponseTable<PointCapacity>& table,
                            const std::int32_t& evaluation_mode) {
  // Every length is divided by the first layer's thickness, so it must be nonzero. With h1 = 4, a
  // load radius of 6 becomes 1.5.
  const double h1 = system.thickness[0];
  // Each count must lie between 0 and its capacity, because every span below is cut to these
  // lengths from fixed-size arrays.
  const std::size_t nl = static_cast<std::size_t>(load_count);
  const std::size_t np = static_cast<std::size_t>(point_count);

  // These arrays are left uninitialised. Only the first nl or np entries are written, and only
  // those entries are exposed through spans.
  std::array<double, LoadCapacity> radius;
  std::array<double, LoadCapacity> load_x;
  std::array<double, LoadCapacity> load_y;
  std::array<double, PointCapacity> point_x;
  std::array<double, PointCapacity> point_y;
  std::array<double, PointCapacity> depth;
  // g holds spans into these stack arrays and into the caller's sets, so it is valid only during
  // this call.
  NormalizedGeometry g;
  const auto& t = system.thickness;
  // Each interface depth summed from the deepest thickness upward.
  g.lambda = {1.0, (t[1] + t[0]) / h1, (t[2] + t[1] + t[0]) / h1, (t[3] + t[2] + t[1] + t[0]) / h1};
  for (std::size_t j = 0; j < nl; ++j) {
    radius[j] = loads.radius[j] / h1;
    load_x[j] = loads.x[j] / h1;
    load_y[j] = loads.y[j] / h1;
  }
  for (std::size_t i = 0; i < np; ++i) {
    point_x[i] = points.x[i] / h1;
    point_y[i] = points.y[i] / h1;
    depth[i] = points.depth[i] / h1;
  }
  // Pressures and layer indices are not lengths, so they are used from the caller's arrays without
  // a copy.
  g.pressure = std::span<const double>(loads.pressure.data(), nl);
  g.radius = std::span<const double>(radius.data(), nl);
  g.load_x = std::span<const double>(load_x.data(), nl);
  g.load_y = std::span<const double>(load_y.data(), nl);
  g.layer = std::span<const std::int32_t>(points.layer.data(), np);
  g.point_x = std::span<const double>(point_x.data(), np);
  g.point_y = std::span<const double>(point_y.data(), np);
  g.depth = std::span<const double>(depth.data(), np);

  // The capacity allows one entry for every point and load pair.
  constexpr std::size_t pair_capacity = std::size_t{PointCapacity} * LoadCapacity;
  std::array<ComponentRow, PointCapacity> running;
  std::array<PairGeometry, pair_capacity> pairs;
  std::array<double, pair_capacity> distinct_distance;
  std::array<std::int32_t, PointCapacity> point_order;
  std::array<PointRole, PointCapacity> point_role;
  std::array<double, 2 * pair_capacity * max_batch_nodes> batch_bessel;
  std::array<double, LoadCapacity * max_batch_nodes> batch_load_weight;
  std::array<double, 9 * PointCapacity * max_batch_nodes> batch_integrand;
  // Each buffer is cut to the counts of this call, so the routines it is passed to see only the
  // entries in use.
  const IntegrationWork work{std::span<ComponentRow>(running.data(), np),
                             std::span<PairGeometry>(pairs.data(), np * nl),
                             std::span<double>(distinct_distance.data(), np * nl),
                             std::span<std::int32_t>(point_order.data(), np),
                             std::span<PointRole>(point_role.data(), np),
                             std::span<double>(batch_bessel.data(), 2 * np * nl * max_batch_nodes),
                             std::span<double>(batch_load_weight.data(), nl * max_batch_nodes),
                             std::span<double>(batch_integrand.data(), 9 * np * max_batch_nodes)};

  // integrate_hankel fills work.running. The step it returns is passed on to response_row.
  const double initial_step = integrate_hankel(system, g, evaluation_mode, work);
  // Both half-space terms are added into the same running sums after the integration.
  add_surface_half_space(g, system.poisson_ratio[0], system.modulus[0], work.running);
  add_layer1_half_space(g, system.poisson_ratio[0], system.modulus[0], work.running);

  for (std::size_t i = 0; i < np; ++i) {
    ComponentRow& sums = running[i];
    // Only the three displacements are scaled back to the caller's lengths. A normalised u_z of
    // 0.002 with h1 = 4 becomes 0.008.
    sums[component_u_z] *= h1;
    sums[component_u_x] *= h1;
    sums[component_u_y] *= h1;
    const PointResponse row =
        response_row(system, points.layer[i], points.depth[i], sums, initial_step);
    // Rows past np in each column are left unchanged.
    for (int k = 0; k < response_column_count; ++k) table.column[k][i] = row[k];
  }
}

}  // namespace layered_elastic
