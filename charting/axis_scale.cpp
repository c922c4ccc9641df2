#include "charting/axis_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace charting {
namespace {

// Far beyond any float data; keeps spans and quotients finite.
constexpr double largest_value = 1e300;
// Tolerance in units of the increment when a range end falls on a tick.
constexpr double on_tick = 1e-9;
constexpr int max_decimals = 9;
// Data this close to zero are zero for scaling.
constexpr double smallest_magnitude = 1e-30;
// A range narrower than this fraction of its magnitude cannot be ticked in int64
// steps; it is scaled as a flat one.
constexpr double narrowest_range = 1e-12;

double clamp_finite(double v) {
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, -largest_value, largest_value);
}

// Decimals that show `increment` (and every multiple of it) exactly.
std::int32_t decimals_for(double increment) {
  double scaled = increment;
  for (std::int32_t d = 0; d < max_decimals; ++d) {
    if (std::abs(scaled - std::round(scaled)) <= 1e-6 * scaled) return d;
    scaled *= 10.0;
  }
  return max_decimals;
}

double round_increment(double span) {
  const double raw = span / 6.0;
  const double step = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / step;
  const double nice = f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 2.5 ? 2.5 : f <= 5.0 ? 5.0 : 10.0;
  return nice * step;
}

}  // namespace

AxisScale nice_scale(double low, double high) {
  low = clamp_finite(low);
  high = clamp_finite(high);
  if (low > high) std::swap(low, high);
  const double magnitude = std::max(std::abs(low), std::abs(high));
  const double min_span = magnitude > smallest_magnitude ? 0.02 * magnitude : 2.0;
  if (high - low < min_span) {
    const double middle = 0.5 * (low + high);
    low = middle - 0.5 * min_span;
    high = middle + 0.5 * min_span;
  }
  AxisScale s;
  s.increment = round_increment(high - low);
  s.low = std::floor(low / s.increment + on_tick) * s.increment;
  s.high = std::ceil(high / s.increment - on_tick) * s.increment;
  s.decimals = decimals_for(s.increment);
  return s;
}

double TickPlan::tick(std::int64_t k) const { return static_cast<double>(k) * increment; }

TickPlan plan_ticks(const AxisRecord& axis) {
  TickPlan plan;
  plan.decimals = std::clamp(axis.label_decimals, 0, max_decimals);
  plan.minor_intervals = std::clamp(axis.minor_intervals, 1, 10);
  double low = axis.range_low;
  double high = axis.range_high;
  double increment = axis.increment;
  const bool range_ok = std::isfinite(low) && std::isfinite(high) && high > low &&
                        std::abs(low) <= largest_value && std::abs(high) <= largest_value &&
                        high - low >= narrowest_range * std::max(std::abs(low), std::abs(high));
  if (!range_ok) {
    const AxisScale s = nice_scale(low, high);
    low = s.low;
    high = s.high;
    increment = s.increment;
  }
  // Compared without dividing by the increment, which may be tiny.
  if (!std::isfinite(increment) || !(increment > 0.0) || increment > high - low ||
      (high - low) / max_labelled_intervals > increment)
    increment = round_increment(high - low);
  const double finest = std::pow(10.0, -plan.decimals);
  if (increment < finest * (1.0 - on_tick)) {
    increment = finest;
    low = std::floor(low / increment + on_tick) * increment;
    high = std::ceil(high / increment - on_tick) * increment;
    if ((high - low) / max_labelled_intervals > increment) {
      increment = round_increment(high - low);
      low = std::floor(low / increment + on_tick) * increment;
      high = std::ceil(high / increment - on_tick) * increment;
    }
  }
  plan.low = low;
  plan.high = high;
  plan.increment = increment;
  plan.first = static_cast<std::int64_t>(std::ceil(low / increment - on_tick));
  plan.last = static_cast<std::int64_t>(std::floor(high / increment + on_tick));
  return plan;
}

double to_pixel(const TickPlan& plan, double value, int at_low, int at_high) {
  // Points a million axis lengths away stay there, without overflowing on the way.
  const double span = plan.high - plan.low;
  const double offset = std::clamp(clamp_finite(value) - plan.low, -1e6 * span, 1e6 * span);
  return at_low + offset / span * (at_high - at_low);
}

Label format_label(double value, std::int32_t decimals) {
  decimals = std::clamp(decimals, 0, max_decimals);
  Label label;
  const int written =
      std::snprintf(label.text.data(), label.text.size(), "%.*f", decimals, clamp_finite(value));
  label.length = std::min(static_cast<std::size_t>(std::max(written, 0)), label.text.size() - 1);
  const std::string_view text = label.view();
  if (!text.empty() && text[0] == '-' &&
      text.find_first_of("123456789") == std::string_view::npos) {
    std::copy(label.text.begin() + 1,
              label.text.begin() + static_cast<std::ptrdiff_t>(label.length), label.text.begin());
    --label.length;
  }
  return label;
}

}  // namespace charting
