// The node batch written once for any lane type (layered_elastic/lanes.h); each lane
// set's source file instantiates it. Apart from the containers' element access, only
// templates on the lane type and functions defined elsewhere are called here, so a
// source compiled for a wider instruction set emits no inline floating-point function
// that the linker could give to another source.
#pragma once

#include "layered_elastic/bessel_lanes.h"
#include "layered_elastic/integrands.h"
#include "layered_elastic/layer_kernel_lanes.h"
#include "layered_elastic/node_batch.h"

namespace layered_elastic::detail {

// m of the nodes n0 .. n0 + width - 1; lanes past the batch repeat its last node, so
// that they compute harmless values that nobody reads.
template <class L>
typename L::V chunk_of(const double* values, int n0, int count) {
  double lanes[L::width];
  for (int l = 0; l < L::width; ++l) {
    // Clamping keeps reads inside values. With count 5 and width 4, the chunk at n0 4 loads
    // values[4] four times. Chunks start only below count, so count - 1 is never negative.
    const int n = n0 + l < count ? n0 + l : count - 1;
    lanes[l] = values[n];
  }
  return L::load(lanes);
}

// measure needs m.size() entries. Each chunk computes width measures but writes back only those of
// real nodes, so the padding lanes are dropped.
template <class L>
void kernel_measures_lanes(const KernelConstants& constants, std::span<const double> m,
                           std::span<double> measure) {
  using V = typename L::V;
  const int count = static_cast<int>(m.size());
  for (int n0 = 0; n0 < count; n0 += L::width) {
    const V mv = chunk_of<L>(m.data(), n0, count);
    V c[14];
    V chunk_measure;
    kernel_general_lanes<L>(mv, cut_exp_lanes<L>(mv * constants.lambda[0]), constants, c,
                            chunk_measure);
    for (int l = 0; l < L::width && n0 + l < count; ++l) {
      measure[static_cast<std::size_t>(n0 + l)] = L::lane(chunk_measure, l);
    }
  }
}

// The kernel's coefficients at the chunk's nodes, and its measure or freeze flags.
template <class L>
void chunk_kernel(const NodeBatchSetup& s, NodeBatch& batch, int n0, const typename L::V& m,
                  const typename L::V& decay1, typename L::V (&c)[14]) {
  using V = typename L::V;
  if (!s.alternative_kernel) {
    V measure;
    kernel_general_lanes<L>(m, decay1, *s.constants, c, measure);
    for (int l = 0; l < L::width && n0 + l < batch.count; ++l) {
      batch.measure[n0 + l] = L::lane(measure, l);
    }
    return;
  }
  // The alternative kernel is evaluated one lane at a time, padding lanes included. Its 14
  // coefficients are stored as lanes[i][l], so loading row i gives coefficient i across the
  // chunk's nodes. Freeze flags are kept for real nodes only.
  double lanes[14][L::width];
  for (int l = 0; l < L::width; ++l) {
    LayerCoefficients one;
    std::int32_t freeze = 0;
    kernel_alternative_at(L::lane(m, l), L::lane(decay1, l), *s.constants, one,
                          batch.step_threshold, freeze);
    for (int i = 0; i < 14; ++i) lanes[i][l] = one[static_cast<std::size_t>(i)];
    if (n0 + l < batch.count) batch.freeze_flag[n0 + l] = freeze;
  }
  for (int i = 0; i < 14; ++i) c[i] = L::load(lanes[i]);
}

template <class L>
void evaluate_node_batch_lanes(const NodeBatchSetup& s, NodeBatch& batch) {
  using V = typename L::V;
  const NormalizedGeometry& g = *s.geometry;
  const auto& modulus = s.system->modulus;
  const auto& nu = s.system->poisson_ratio;
  const std::size_t point_count = g.depth.size();
  const std::size_t load_count = g.radius.size();
  const std::size_t distinct = s.distinct_distance.size();
  constexpr std::size_t stride = max_batch_nodes;
  // Because max_batch_nodes is a multiple of width, every full-width store at position at ends
  // inside the entry's slots. For width 4, chunks start at 0 and 4 and cover 0-3 and 4-7, even
  // when the last chunk is partly padding.
  static_assert(max_batch_nodes % L::width == 0);

  for (int n0 = 0; n0 < batch.count; n0 += L::width) {
    const std::size_t at = static_cast<std::size_t>(n0);
    const V m = chunk_of<L>(batch.m, n0, batch.count);
    // e^(-m lambda1): both the kernel and the surface integrand take it.
    const V decay1 = cut_exp_lanes<L>(m * g.lambda[0]);
    V c[14];
    // Fills c and, for this chunk's real nodes, batch.measure or batch.freeze_flag.
    chunk_kernel<L>(s, batch, n0, m, decay1, c);
    for (std::size_t j = 0; j < load_count; ++j) {
      // Load j's values start at j * stride, and node n sits at offset n within them.
      L::store(&s.load_weight[j * stride + at],
               g.pressure[j] * g.radius[j] * bessel_j1_of_load_lanes<L>(m * g.radius[j]));
    }
    for (std::size_t d = 0; d < distinct; ++d) {
      V j0;
      V j1;
      bessel_j0_j1_lanes<L>(m * s.distinct_distance[d], j0, j1);
      // Distance d keeps J0 at entry 2d and J1 at entry 2d + 1.
      L::store(&s.bessel[2 * d * stride + at], j0);
      L::store(&s.bessel[(2 * d + 1) * stride + at], j1);
    }
    const std::size_t row_stride = 9 * point_count;
    // point lives across iterations because only an opening point computes it. The joiners that
    // group_points places right after their opener reuse its load-free share, so point_order must
    // come from group_points.
    PointIntegrandLanes<V> point;
    for (std::size_t k = 0; k < point_count; ++k) {
      const std::size_t i = static_cast<std::size_t>(s.point_order[k]);
      const PointRole role = s.point_role[k];
      const double z = g.depth[i];
      if (role == PointRole::opens) {
        // The surface share uses layer 1's Poisson ratio and the first two coefficients.
        point = z == 0.0 ? surface_integrand_lanes<L>(decay1, c[0], c[1], nu[0], m)
                         : layer_integrand_lanes<L>(g.layer[i], z, g.lambda, modulus, nu, m, c);
      }
      // A skipped point still gets its nine slots written, as zeros.
      V row[9] = {};
      if (role != PointRole::skipped) {
        for (std::size_t j = 0; j < load_count; ++j) {
          const PairGeometry& pair = s.pairs[i * load_count + j];
          const std::size_t slot = static_cast<std::size_t>(pair.bessel_slot);
          add_pair_integrand_lanes(row, point, L::load(&s.load_weight[j * stride + at]),
                                   L::load(&s.bessel[2 * slot * stride + at]),
                                   L::load(&s.bessel[(2 * slot + 1) * stride + at]), m, pair);
        }
      }
      // Node n's row starts at n * row_stride, and point i's nine components sit at 9 * i within
      // it. scatter puts lane l in the row of node n0 + l and writes all width lanes, so the table
      // needs rows up to the chunk's last lane even past count.
      double* out = &s.integrand[at * row_stride + 9 * i];
      for (int component = 0; component < 9; ++component) {
        L::scatter(out + component, row_stride, row[component]);
      }
    }
  }
}

template <class L>
void add_node_terms_lanes(const NodeBatchSetup& s, const NodeBatch& batch,
                          std::span<ComponentRow> running) {
  using V = typename L::V;
  // Lets running be walked as one flat run of 9 * rows doubles.
  static_assert(sizeof(ComponentRow) == 9 * sizeof(double));
  // The same count strides the integrand's node rows, so running must have one row per point for
  // its rows to match those written by evaluate_node_batch_lanes.
  const std::size_t count = 9 * running.size();
  double* sums = running.data()->data();
  const auto term_values = [&](int t, std::size_t e) {
    return &s.integrand[static_cast<std::size_t>(batch.terms[t].node) * count + e];
  };
  std::size_t e = 0;
  // Each value adds its terms one after another, in term order. With 10 rows, count is 90 and
  // width 4, so the vector loop covers 0-87 and the scalar tail covers 88 and 89.
  for (; e + L::width <= count; e += L::width) {
    V sum = L::load(sums + e);
    for (int t = 0; t < batch.term_count; ++t) {
      sum = sum + L::load(term_values(t, e)) * batch.terms[t].factor;
    }
    L::store(sums + e, sum);
  }
  for (; e < count; ++e) {
    double sum = sums[e];
    for (int t = 0; t < batch.term_count; ++t)
      sum = sum + *term_values(t, e) * batch.terms[t].factor;
    sums[e] = sum;
  }
}

}  // namespace layered_elastic::detail
