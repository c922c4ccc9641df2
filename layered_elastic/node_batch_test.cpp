#include "layered_elastic/node_batch.h"

#include <gtest/gtest.h>

#include <vector>

namespace layered_elastic {
namespace {

struct GroupCase {
  const char* name;
  std::vector<std::int32_t> layer;
  std::vector<double> depth;
  bool surface_only;
  std::vector<std::int32_t> order;
  std::vector<PointRole> role;
};

TEST(GroupPoints, PointsShareTheLoadFreePartOnlyAtTheSameLayerAndDepth) {
  using enum PointRole;
  const GroupCase cases[] = {
      // Surface points share whatever layer they name, either sign of zero.
      {"surface", {1, 2, 1}, {0.0, -0.0, 0.0}, false, {0, 1, 2}, {opens, joins, joins}},
      // The same depth in two layers (an interface) does not share; layer 5 is left out.
      {"interface",
       {1, 2, 5, 1, 2},
       {1.0, 1.0, 3.0, 1.0, 2.0},
       false,
       {0, 3, 1, 4, 2},
       {opens, joins, opens, opens, skipped}},
      // The surface-only mode leaves every point below the surface out.
      {"surface only", {2, 1, 1}, {2.0, 0.0, 0.5}, true, {1, 0, 2}, {opens, skipped, skipped}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    NormalizedGeometry g;
    g.layer = c.layer;
    g.depth = c.depth;
    std::vector<std::int32_t> order(c.depth.size(), -1);
    std::vector<PointRole> role(c.depth.size(), skipped);
    group_points(g, c.surface_only, order, role);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(role, c.role);
  }
}

}  // namespace
}  // namespace layered_elastic
