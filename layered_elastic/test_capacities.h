// The point and load capacities the tests instantiate the analysis at: the two
// programs' own (which this folder cannot see), so the tests run the same code.
#pragma once

namespace layered_elastic {

constexpr int korvadin_point_capacity = 10;
constexpr int korvadin_load_capacity = 1;
constexpr int bralvine_point_capacity = 50;
constexpr int bralvine_load_capacity = 20;

}  // namespace layered_elastic
