// Stresses, strains and displacements in a system of five linear-elastic layers
// (four of finite thickness on a semi-infinite fifth) under uniformly loaded
// circular areas, by numerical integration over the Hankel transform parameter.
//
// Sign convention: the negatives of the usual one. Normal stresses and strains are
// positive in compression; u_z is negative for a downward movement. A surface
// deflection is therefore -u_z, a horizontal tensile strain -eps_x, a vertical
// compressive strain +eps_z.
#pragma once

#include <array>
#include <cstdint>

namespace layered_elastic {

struct LayerSystem {
  std::array<double, 5> modulus{};
  std::array<double, 4> thickness{};  // layers 1 to 4; layer 5 is semi-infinite
  std::array<double, 5> poisson_ratio{};
  // Interfaces below layers 1, 2 and 3. Both programs pass 1.0; exactly 0 in the
  // first or second selects the alternative kernel.
  std::array<double, 3> interface_factor{1.0, 1.0, 1.0};
};

// Loads as parallel arrays; element j (0-based) is load j+1.
template <int LoadCapacity>
struct LoadSet {
  std::array<double, LoadCapacity> pressure{};
  std::array<double, LoadCapacity> radius{};
  std::array<double, LoadCapacity> x{};
  std::array<double, LoadCapacity> y{};
};

// Evaluation points as parallel arrays; element i (0-based) is point i+1.
template <int PointCapacity>
struct PointSet {
  std::array<std::int32_t, PointCapacity> layer{};
  std::array<double, PointCapacity> x{};
  std::array<double, PointCapacity> y{};
  std::array<double, PointCapacity> depth{};  // positive downward; exactly 0 = surface
};

// Column numbers of the response table (1-based, as the programs name them).
enum ResponseColumn : int {
  sigma_x = 1,
  sigma_y,
  sigma_z,
  tau_yz,
  tau_xz,
  tau_xy,
  sigma_1,
  sigma_2,
  sigma_3,
  eps_1,
  eps_2,
  eps_3,
  u_x,
  u_y,
  u_z,
  eps_x,
  eps_y,
  eps_z,
  initial_step
};
inline constexpr int response_column_count = 19;

// 19 columns of PointCapacity values; value k of point i is row i of column k.
template <int PointCapacity>
struct ResponseTable {
  std::array<std::array<double, PointCapacity>, response_column_count> column{};
  // 1-based access: (column k, point i).
  double& at(int k, int i) { return column[k - 1][i - 1]; }
  double at(int k, int i) const { return column[k - 1][i - 1]; }
};

// Fills rows 1..point_count of `table`. The loads' radius, x, y and the points' x, y,
// depth enter as copies divided by thickness 1; the caller's records stay as they
// are. evaluation_mode 2 is the surface-only mode; any other value all points.
// Allocates nothing; keeps no state that affects a later call. The capacities are
// the caller's: the source that calls the analysis includes its definition,
// layered_elastic/analyze_layered_system.h.
template <int PointCapacity, int LoadCapacity>
void analyze_layered_system(const LayerSystem& system, const std::int32_t& load_count,
                            const LoadSet<LoadCapacity>& loads, const std::int32_t& point_count,
                            const PointSet<PointCapacity>& points,
                            ResponseTable<PointCapacity>& table,
                            const std::int32_t& evaluation_mode);

}  // namespace layered_elastic
