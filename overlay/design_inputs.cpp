/*
 * Checks the values read from the standard, general and traffic files, then turns them into what
 * the design uses: two wheels in lbf, psi and inches, air temperatures in degrees F, the total
 * design traffic T and its split over the seasons. Each check stops at the first refused value and
 * names the record it sits in, or returns an empty text. The computations expect values that have
 * passed these checks: set_up_wheels divides by the tire pressure, and split_traffic divides by
 * the float sum that check_general_data requires to be above 0.
 */
#include "overlay/design_inputs.h"

#include <cfloat>
#include <cmath>

#include "overlay/checks.h"

namespace overlay {
namespace {

inline constexpr float pi = 3.1415927f;

// Zero passes here, unlike check_positive: a traffic count or factor of 0 is accepted, a negative
// one is not.
std::string check_range_zero(float value, std::string_view what) {
  return check_range(value, 0.0, largest_count, what);
}

std::string check_exponent(float value, std::string_view what) {
  return check_range(value, -largest_exponent, largest_exponent, what);
}

// Prefixes the record number, as in "record 3: tire pressure 0 must be above 0 and at most
// 100000"; an empty problem stays empty.
std::string in_record(int record, const std::string& problem) {
  if (problem.empty()) return problem;
  return "record " + std::to_string(record) + ": " + problem;
}

// The growth power in double; an empty text when it and T stay inside the 4-byte range.
std::string check_growth(const TrafficData& traffic, int record) {
  std::string problem;
  // The period is checked first because the power below multiplies by it.
  if (!(problem = check_range(traffic.design_years, 0.0, 1000.0, "design period")).empty())
    return in_record(record, problem);
  if (!is_finite(traffic.growth_percent)) return in_record(record, "annual growth is not a number");
  const float g = traffic.growth_percent;
  // r as growth_factor rounds it; a base 1 + r of 0 or less has no real power.
  const auto r = static_cast<float>(static_cast<double>(0.01f) * g);
  // A growth of -100 % gives r = -1 and a base of 0, which is refused here.
  if (g <= -100.0f || 1.0 + r <= 0.0)
    return in_record(record, "annual growth " + number_text(g) + " % must exceed -100");
  if (r > 0.0f) {
    // Only growth above 0 can make the factor overflow. The log test comes first, so std::pow runs
    // only when (1 + r)^n stays below 1e30. The division by r is tested after it. For g 1000 and n
    // 900, 900 × log10(11) is about 937, which is refused without calling pow.
    const double power = traffic.design_years * std::log10(1.0 + r);
    if (power > 30.0 ||
        (std::pow(1.0 + r, static_cast<double>(traffic.design_years)) - 1.0) / r > 1.0e30)
      return in_record(record, "annual growth " + number_text(g) + " % over " +
                                   number_text(traffic.design_years) +
                                   " years gives no finite traffic");
  }
  return {};
}

}  // namespace

std::string check_standard_values(const StandardValues& values) {
  std::string problem;
  // Each value reports the record it comes from: 1 holds the reference temperature, 2 the fatigue
  // coefficients and 3 the rutting ones. Each || chain stops at the first non-empty problem, which
  // stays in problem.
  if (!(problem = check_range(values.reference_temperature, -100.0, 200.0, "reference temperature"))
           .empty())
    return in_record(1, problem);
  if (!(problem = check_positive(values.fatigue_a, largest_count, "fatigue coefficient a")).empty())
    return in_record(2, problem);
  if (!(problem = check_exponent(values.fatigue_b, "fatigue coefficient b")).empty() ||
      !(problem = check_exponent(values.fatigue_c, "fatigue coefficient c")).empty())
    return in_record(2, problem);
  if (!(problem = check_positive(values.rutting_e, largest_count, "rutting coefficient e"))
           .empty() ||
      !(problem = check_exponent(values.rutting_f, "rutting coefficient f")).empty())
    return in_record(3, problem);
  return {};
}

std::string check_general_data(const GeneralData& general) {
  // The switch is checked first because the temperature limits below depend on it.
  if (general.units != 0 && general.units != 1)
    return "record 2: units switch " + std::to_string(general.units) +
           " is neither 0 (metric) nor 1 (English)";
  std::string problem;
  if (!(problem = check_positive(general.tire_load, 1.0e7, "design tire load")).empty() ||
      !(problem = check_positive(general.tire_pressure, 1.0e5, "tire pressure")).empty())
    return in_record(3, problem);
  // The spacing may be 0 or negative; only its size is bounded.
  if (!is_finite(general.dual_spacing) || std::fabs(general.dual_spacing) > 1.0e6f)
    return "record 3: dual spacing " + number_text(general.dual_spacing) + " is not a distance";
  if (!(problem =
            check_positive(general.shift_new, largest_count, "fatigue shift factor of the new AC"))
           .empty() ||
      !(problem =
            check_positive(general.shift_old, largest_count, "fatigue shift factor of the old AC"))
           .empty())
    return in_record(4, problem);
  static constexpr const char* season_names[season_count] = {"spring", "summer", "fall", "winter"};
  double period_volume = 0.0;
  // Seasons are checked one at a time, records 5 to 9 within each. So a bad spring value in record
  // 9 is reported before a bad summer value in record 5.
  for (std::size_t s = 0; s < season_count; ++s) {
    const std::string season = season_names[s];
    if (!(problem =
              check_positive(general.coarse_factor[s], 1000.0, season + " coarse-grained factor"))
             .empty())
      return in_record(5, problem);
    if (!(problem = check_positive(general.fine_factor[s], 1000.0, season + " fine-grained factor"))
             .empty())
      return in_record(6, problem);
    if (!(problem = check_range(general.traffic_volume[s], 0.0, largest_count,
                                season + " traffic volume"))
             .empty())
      return in_record(7, problem);
    const bool metric = general.units == 0;
    // The metric limits of -73 to 65 °C are -99.4 to 149 °F, inside the English limits of -100 to
    // 150.
    if (!(problem = check_range(general.air_temperature[s], metric ? -73.0 : -100.0,
                                metric ? 65.0 : 150.0, season + " mean air temperature"))
             .empty())
      return in_record(8, problem);
    if (!(problem = check_positive(general.period_months[s], 1000.0, season + " period length"))
             .empty())
      return in_record(9, problem);
    // By now periods are above 0 and volumes are at least 0, so the sum is 0 only when every
    // volume is 0.
    period_volume += static_cast<double>(general.period_months[s]) * general.traffic_volume[s];
  }
  if (period_volume <= 0.0) return "record 7: every season has a traffic volume of 0";
  // The seasonal split divides by the sum as a 4-byte value.
  if (!(static_cast<float>(period_volume) > 0.0f))
    return "record 7: the traffic volumes times the period lengths of record 9 sum to " +
           number_text(period_volume) + ", too small for a 4-byte value";
  return {};
}

std::string check_traffic_data(const TrafficData& traffic) {
  std::string problem;
  // Types 0 and 1 take ESALs and a lane factor. Every other type takes ADT, truck percentage,
  // truck factor and lane factor, all reported as record 4.
  if (traffic.traffic_type == 0) {
    if (!(problem = check_range_zero(traffic.esal, "design-period ESALs")).empty() ||
        !(problem = check_range_zero(traffic.lane_factor, "lane distribution factor")).empty())
      return in_record(4, problem);
  } else if (traffic.traffic_type == 1) {
    if (!(problem = check_range_zero(traffic.esal, "first-year ESALs")).empty() ||
        !(problem = check_range_zero(traffic.lane_factor, "lane distribution factor")).empty())
      return in_record(4, problem);
  } else if (!(problem = check_range_zero(traffic.adt, "average daily traffic")).empty() ||
             !(problem = check_range_zero(traffic.truck_percent, "truck percentage")).empty() ||
             !(problem = check_range_zero(traffic.truck_factor, "truck factor")).empty() ||
             !(problem = check_range_zero(traffic.lane_factor, "lane distribution factor"))
                  .empty()) {
    return in_record(4, problem);
  }
  // Type 0 ESALs already cover the whole period, so growth is checked only for the other types.
  if (traffic.traffic_type != 0 && !(problem = check_growth(traffic, 4)).empty()) return problem;
  const double growth =
      traffic.traffic_type == 0 ? 1.0 : growth_factor(traffic.design_years, traffic.growth_percent);
  // Mirrors design_traffic, computed in double so that an oversized T is caught here and not in a
  // float. For example, type 7 with ADT 8000, 12 % trucks, factor 0.8, lane 0.6 and 15 years
  // without growth gives 365 × 8000 × 0.12 × 0.8 × 0.6 × 15 = 2,522,880.
  const double total = traffic.traffic_type <= 1 && traffic.traffic_type >= 0
                           ? static_cast<double>(traffic.esal) * traffic.lane_factor * growth
                           : 365.0 * traffic.adt * (0.01 * traffic.truck_percent) *
                                 traffic.truck_factor * traffic.lane_factor * growth;
  // T is stored in 4 bytes: compared with the 4-byte limit.
  if (total > static_cast<double>(static_cast<float>(largest_count)))
    return "record 4: the design traffic exceeds any finite number";
  return {};
}

// Works on copies, so the record stays as read. Metric values are converted from N to lbf, kPa to
// psi and cm to in.
void set_up_wheels(const GeneralData& general, OverlayState& state) {
  float load = general.tire_load;
  float pressure = general.tire_pressure;
  float spacing = general.dual_spacing;
  if (general.units != 1) {
    load = static_cast<float>(load * static_cast<double>(0.2248f));
    pressure = static_cast<float>(pressure * static_cast<double>(0.145f));
    spacing = static_cast<float>(spacing * static_cast<double>(0.3937f));
  }
  // Treats the contact area, load over pressure, as a circle: 20000 N and 700 kPa become about
  // 4496 lbf and 101.5 psi, for a radius of about 3.76 in.
  const auto radius = static_cast<float>(std::sqrt(load / (static_cast<double>(pressure) * pi)));
  for (std::size_t j = 0; j < 2; ++j) {
    state.wheel_load[j] = load;
    state.tire_pressure[j] = pressure;
    state.contact_radius[j] = radius;
    state.wheel_y[j] = 0.0f;
  }
  // The wheels sit symmetric about x = 0: a spacing of 34 cm is about 13.39 in, so the wheels are
  // at about ±6.69.
  state.wheel_x[0] = static_cast<float>(-0.5 * spacing);
  state.wheel_x[1] = static_cast<float>(0.5 * spacing);
  state.wheel_count = 2;
}

// Returns a converted copy and leaves the record as read: 25 °C becomes 1.8 × 25 + 32 = 77 °F.
std::array<float, season_count> air_temperatures_f(const GeneralData& general) {
  std::array<float, season_count> fahrenheit = general.air_temperature;
  if (general.units == 0) {
    for (auto& temperature : fahrenheit)
      temperature = static_cast<float>(static_cast<double>(1.8f) * temperature + 32.0);
  }
  return fahrenheit;
}

float growth_factor(float design_years, float growth_percent) {
  // For exactly 0, n is the formula's limit as r goes to 0, and this also avoids dividing by 0.
  // For n 20 and g 5, (1.05^20 − 1) / 0.05 is about 33.07.
  if (growth_percent == 0.0f) return design_years;
  const auto r = static_cast<float>(static_cast<double>(0.01f) * growth_percent);
  return static_cast<float>((std::pow(1.0 + r, static_cast<double>(design_years)) - 1.0) / r);
}

float design_traffic(const TrafficData& traffic) {
  // Type 0 ESALs are used as the whole period's traffic, without growth.
  if (traffic.traffic_type == 0)
    return static_cast<float>(static_cast<double>(traffic.esal) * traffic.lane_factor);
  const double growth = growth_factor(traffic.design_years, traffic.growth_percent);
  if (traffic.traffic_type == 1)
    return static_cast<float>(static_cast<double>(traffic.esal) * traffic.lane_factor * growth);
  // The truck percentage becomes a fraction through 0.01f. For type 1, 1.5e5 ESALs with lane
  // factor 0.9 over 20 years at 5 % give about 4.46e6.
  return static_cast<float>(365.0 * traffic.adt *
                            (static_cast<double>(0.01f) * traffic.truck_percent) *
                            traffic.truck_factor * traffic.lane_factor * growth);
}

void split_traffic(const GeneralData& general, float total,
                   std::array<float, season_count>& season_traffic) {
  // The sum is built in double and then rounded to a float, which is the same value
  // check_general_data requires to be above 0.
  double sum = 0.0;
  for (std::size_t s = 0; s < season_count; ++s)
    sum += static_cast<double>(general.period_months[s]) * general.traffic_volume[s];
  const auto period_volume = static_cast<float>(sum);
  // With periods 2, 4, 3, 3 and volumes 1, 1.5, 0, 0.5, the products are 2, 6, 0 and 1.5, so S is
  // 9.5. A T of 1e6 then splits into about 210526, 631579, 0 and 157895, which sum to T up to
  // rounding.
  for (std::size_t s = 0; s < season_count; ++s)
    season_traffic[s] = static_cast<float>(static_cast<double>(general.period_months[s]) *
                                           general.traffic_volume[s] *
                                           (static_cast<double>(total) / period_volume));
}

}  // namespace overlay
