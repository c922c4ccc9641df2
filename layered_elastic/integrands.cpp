#include "layered_elastic/integrands.h"

#include <cmath>

namespace layered_elastic {

PairGeometry pair_geometry(double load_x, double load_y, double point_x, double point_y) {
  PairGeometry pair;
  const double dx = load_x - point_x;
  const double dy = load_y - point_y;
  pair.r = std::sqrt(dx * dx + dy * dy);
  // Direction from the load's centre to the point; 0 on the load's axis.
  const double theta = (point_x == load_x && point_y == load_y)
                           ? 0.0
                           : std::atan2(point_y - load_y, point_x - load_x);
  pair.cos_theta = std::cos(theta);
  pair.sin_theta = std::sin(theta);
  pair.cos_2theta = std::cos(2.0 * theta);
  pair.sin_2theta = std::sin(2.0 * theta);
  return pair;
}

}  // namespace layered_elastic
