// Scaling of linear axes: round ranges and increments, the ticks an axis record
// asks for, the text of tick labels and the mapping of values to pixels.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "charting/charting.h"

namespace charting {

struct AxisScale {
  double low = 0.0, high = 1.0, increment = 0.2;
  std::int32_t decimals = 1;  // enough to tell the labels apart
};

// A round range covering [low, high] in about six intervals of 1, 2, 2.5 or 5 times
// a power of ten. A flat or nearly flat range (narrower than 2% of its magnitude)
// is widened about its middle to that width, and an all-zero one to -1..1, so a
// flat basin still gets a readable axis with its data in the middle.
AxisScale nice_scale(double low, double high);

// The ticks an axis is drawn with. The record's range and increment hold unless
// they cannot be drawn: a range that is empty or not finite takes nice_scale's; an
// increment that is not positive, wider than the range or gives more than
// max_labelled_intervals takes a round one for the range; one finer than the label decimals can
// show is coarsened to 10^-decimals and the range widened to the ticks around it, so no two labels
// read alike.
inline constexpr int max_labelled_intervals = 50;
struct TickPlan {
  double low = 0.0, high = 1.0, increment = 0.2;
  std::int64_t first = 0;  // the labelled ticks are first..last times the increment
  std::int64_t last = 5;
  std::int32_t minor_intervals = 1;
  std::int32_t decimals = 1;
  double tick(std::int64_t k) const;
};
TickPlan plan_ticks(const AxisRecord& axis);

// Pixel position of `value` on an axis whose low end is at pixel `at_low` and high
// end at `at_high`; not rounded, so a caller can clip far-off points first.
double to_pixel(const TickPlan& plan, double value, int at_low, int at_high);

struct Label {
  std::array<char, 48> text{};
  std::size_t length = 0;
  std::string_view view() const { return {text.data(), length}; }
};
// `value` with `decimals` decimals; a value that rounds to zero shows no minus sign.
Label format_label(double value, std::int32_t decimals);

}  // namespace charting
