/*
 * Turns one fixed-length station-file record into a StationRecord, checks it, and builds the
 * station's layers and its working state. decode_station_record reads little-endian fields at
 * fixed byte offsets. set_up_station loops over four-slot arrays up to the record's layer count,
 * so a record must pass check_station_record before it is set up. convert_station_units then
 * scales the as-read values into inches, psi and lb/in3 in an OverlayState. Layer 1 is the
 * overlay, and record slot k - 2 feeds layer k for k from 2 to existing_layer_count + 1, the last
 * of which is the half-space and has no thickness.
 */
#include "overlay/station_record.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "overlay/checks.h"
#include "overlay/thickness_search.h"

namespace overlay {
namespace {

// Assembles four bytes from `at`, lowest byte first, so the result does not depend on the host's
// byte order.
std::uint32_t u32_at(std::span<const std::byte, station_record_length> bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(std::to_integer<std::uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// Reinterprets the 32 bits as a float without any arithmetic, so a NaN or infinity stored in the
// file arrives as NaN or infinity for the checks to refuse.
float float_at(std::span<const std::byte, station_record_length> bytes, std::size_t at) {
  return std::bit_cast<float>(u32_at(bytes, at));
}

// Low byte first, then read as two's complement: the bytes 0xFF 0xFF give -1.
std::int16_t int16_at(std::span<const std::byte, station_record_length> bytes, std::size_t at) {
  const auto low = std::to_integer<std::uint16_t>(bytes[at]);
  const auto high = std::to_integer<std::uint16_t>(bytes[at + 1]);
  return std::bit_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// Copies exactly `width` bytes, blanks and any NUL included, with no trimming; the name "STA 12+50
// " keeps its trailing blank.
std::string text_at(std::span<const std::byte, station_record_length> bytes, std::size_t at,
                    std::size_t width) {
  std::string text(width, ' ');
  for (std::size_t i = 0; i < width; ++i) text[i] = static_cast<char>(bytes[at + i]);
  return text;
}

// Reads four floats at a 4-byte stride, so each array field spans 16 bytes: the material codes run
// from 113 to 128, the Poisson's ratios start at 129, and so on.
void floats_at(std::span<const std::byte, station_record_length> bytes, std::size_t at,
               std::array<float, 4>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = float_at(bytes, at + 4 * i);
}

// The float code goes through the truncating cast, so 1.9 counts as code 1 here, just as it does
// in set_up_station.
bool has_stress_dependent_layer(const StationRecord& record) {
  for (int k = 2; k <= record.existing_layer_count + 1; ++k)
    if (is_stress_dependent(static_cast<std::int32_t>(record.material_code[at(k - 1)])))
      return true;
  return false;
}

// The overlay's own values, and a minimum thickness that the analysis can take under
// the tires.
std::string check_overlay(const StationRecord& record, float contact_radius) {
  // Each assignment in the chain stores a message, and the || stops at the first one that is not
  // empty. The order of the checks therefore decides which problem is reported.
  std::string problem;
  if (!(problem = check_range(record.overlay_modulus, smallest_modulus, largest_modulus,
                              "overlay modulus"))
           .empty() ||
      !(problem = check_range(record.overlay_poisson, 0.0, 0.5, "overlay Poisson's ratio"))
           .empty() ||
      !(problem = check_positive(record.min_thickness, largest_printed_thickness,
                                 "minimum overlay thickness"))
           .empty() ||
      !(problem = check_range(record.thickness_increment, smallest_increment, largest_thickness,
                              "thickness increment"))
           .empty() ||
      !(problem = check_range(record.overlay_unit_weight, 0.0, largest_unit_weight,
                              "overlay unit weight"))
           .empty())
    return problem;
  // The analysis needs the tire radius below 100 overlay thicknesses.
  const double length = record.units == 0 ? 0.3937f : 1.0f;
  // Metric minimum thicknesses are in cm and are turned into inches first: 10 cm gives 100 × 10 ×
  // 0.3937 = 393.7. An English 0.01 gives 1.0, which the test's radius of 3.8 reaches, so that
  // record is refused.
  if (contact_radius >= 100.0 * record.min_thickness * length)
    return "minimum overlay thickness " + number_text(record.min_thickness) +
           " is too thin for the tire contact radius";
  return {};
}

// Layer k (2 to NL) of the record.
std::string check_layer(const StationRecord& record, int k) {
  // NL counts the overlay plus the existing layers; layer k reads record slot k - 2.
  const int layer_count = record.existing_layer_count + 1;
  const std::size_t slot = static_cast<std::size_t>(k - 2);
  const std::string layer = "layer " + std::to_string(k);
  const float code = record.material_code[slot];
  // The float is checked before the cast. NaN and infinity are refused, while the open bounds let
  // -0.9 through to truncate to 0 and 6.9 to truncate to 6.
  if (!is_finite(code) || code <= -1.0f || code >= 7.0f)
    return layer + " material code " + number_text(code) + " lies outside 0 to 6";
  const auto material = static_cast<std::int32_t>(code);
  std::string problem;
  // The thickness is skipped for the last layer, the half-space, whose slot may hold anything, NaN
  // included.
  if (!(problem = check_range(record.poisson[slot], 0.0, 0.5, layer + " Poisson's ratio"))
           .empty() ||
      (k < layer_count && !(problem = check_range(record.thickness[slot], smallest_thickness,
                                                  largest_thickness, layer + " thickness"))
                               .empty()) ||
      !(problem = check_range(record.modulus[slot], smallest_modulus, largest_modulus,
                              layer + " modulus"))
           .empty() ||
      !(problem =
            check_range(record.unit_weight[slot], 0.0, largest_unit_weight, layer + " unit weight"))
           .empty())
    return problem;
  // K1 and K2 are read only for stress-dependent codes; the slots of other layers may hold NaN, as
  // they do in the English test record.
  if (is_stress_dependent(material)) {
    if (!(problem = check_range(record.k1[slot], smallest_modulus, largest_modulus, layer + " K1"))
             .empty())
      return problem;
    if (!is_finite(record.k2[slot]))
      return layer + " K2 " + number_text(record.k2[slot]) +
             (is_nan(record.k2[slot]) ? " is not a number" : " is not a finite number");
  }
  // A code 6 anywhere but the last layer is refused.
  if (material == stiff_bottom_layer && k < layer_count)
    return layer + " has material code 6 (stiff bottom) but is not the last layer";
  // When the only existing layer is the half-space, an old-asphalt code there is refused, since
  // that layer has no thickness.
  if (k == 2 && layer_count == 2 && is_old_asphalt(material))
    return "layer 2 is asphalt (material code " + std::to_string(material) +
           ") but is the half-space, so it has no thickness";
  return {};
}

// The iteration limit and tolerance of the modulus solution.
std::string check_modulus_solution(const StationRecord& record) {
  // Reached only when some layer is stress-dependent; the limit and the tolerance go to the
  // nonlinear solver.
  if (record.iteration_limit < 1)
    return "iteration limit of the modulus solution " + std::to_string(record.iteration_limit) +
           " must be at least 1";
  return check_positive(record.tolerance, largest_count, "tolerance of the modulus solution (%)");
}

}  // namespace

// Field offsets: route at 0 (79 bytes), units at 79, name at 81 (10 bytes), five overlay floats
// from 91, layer count at 111, seven four-float arrays from 113 in 16-byte steps, iteration limit
// at 225 and tolerance at 227. Nothing is checked here.
StationRecord decode_station_record(std::span<const std::byte, station_record_length> bytes) {
  StationRecord record;
  record.route = text_at(bytes, 0, 79);
  record.units = int16_at(bytes, 79);
  record.name = text_at(bytes, 81, 10);
  record.overlay_modulus = float_at(bytes, 91);
  record.overlay_poisson = float_at(bytes, 95);
  record.min_thickness = float_at(bytes, 99);
  record.thickness_increment = float_at(bytes, 103);
  record.overlay_unit_weight = float_at(bytes, 107);
  record.existing_layer_count = int16_at(bytes, 111);
  floats_at(bytes, 113, record.material_code);
  floats_at(bytes, 129, record.poisson);
  floats_at(bytes, 145, record.thickness);
  floats_at(bytes, 161, record.modulus);
  floats_at(bytes, 177, record.k1);
  floats_at(bytes, 193, record.k2);
  floats_at(bytes, 209, record.unit_weight);
  record.iteration_limit = int16_at(bytes, 225);
  record.tolerance = float_at(bytes, 227);
  return record;
}

std::string check_station_record(const StationRecord& record, float contact_radius) {
  // Units and layer count are checked first, because the later checks use the units for the length
  // factor and loop up to existing_layer_count + 1, which must stay within the four record slots.
  if (record.units != 0 && record.units != 1)
    return "station units " + std::to_string(record.units) +
           " are neither 0 (metric) nor 1 (English)";
  if (record.existing_layer_count < 1 || record.existing_layer_count > 4)
    return "existing layer count " + std::to_string(record.existing_layer_count) +
           " lies outside 1 to 4";
  if (std::string problem = check_overlay(record, contact_radius); !problem.empty()) return problem;
  for (int k = 2; k <= record.existing_layer_count + 1; ++k)
    if (std::string problem = check_layer(record, k); !problem.empty()) return problem;
  // The modulus solution runs only at a station with stress-dependent layers.
  if (has_stress_dependent_layer(record)) return check_modulus_solution(record);
  return {};
}

StationInfo set_up_station(const StationRecord& record) {
  StationInfo info;
  info.units = record.units;
  info.name = record.name;
  info.min_thickness = record.min_thickness;
  info.thickness_increment = record.thickness_increment;
  info.iteration_limit = record.iteration_limit;
  info.tolerance = record.tolerance;

  StationLayers& layers = info.layers;
  // Layer 1 is the overlay, given the temperature-dependent asphalt code, with its thickness
  // starting at the minimum thickness.
  layers.material[0] = asphalt_temperature;
  layers.modulus[0] = record.overlay_modulus;
  layers.poisson[0] = record.overlay_poisson;
  layers.unit_weight[0] = record.overlay_unit_weight;
  layers.thickness[0] = record.min_thickness;
  layers.layer_count = record.existing_layer_count + 1;
  // Slot k - 2 goes to layer index k - 1. The half-space's thickness, and the K1 and K2 of layers
  // that are not stress-dependent, stay at their defaults, so their NaN slots are never copied.
  for (int k = 2; k <= layers.layer_count; ++k) {
    const std::size_t slot = static_cast<std::size_t>(k - 2);
    const std::size_t layer = static_cast<std::size_t>(k - 1);
    // The cast truncates toward zero, so a checked code of 1.9 becomes 1.
    layers.material[layer] = static_cast<std::int32_t>(record.material_code[slot]);
    layers.poisson[layer] = record.poisson[slot];
    if (k < layers.layer_count) layers.thickness[layer] = record.thickness[slot];
    layers.modulus[layer] = record.modulus[slot];
    if (is_stress_dependent(layers.material[layer])) {
      layers.k1[layer] = record.k1[slot];
      layers.k2[layer] = record.k2[slot];
      // Set when any existing layer is stress-dependent; otherwise it keeps its constructed value.
      info.stress_dependent = true;
    }
    layers.unit_weight[layer] = record.unit_weight[slot];
  }
  return info;
}

std::array<float, 4> station_unit_factors(std::int16_t station_units) {
  // Metric factors, as traced in the tests: 10 cm × 0.3937 = 3.937, 200 × 0.145 × 1000 = 29000
  // psi, and 20 × 0.003683 = 0.07366 for unit weight.
  if (station_units == 0) return {0.3937f, 0.03937f, 0.145f, 0.003683f};
  // English lengths and moduli are used as read. Only the unit weight is scaled, e.g. 120 ×
  // 0.0005787 = 0.069444.
  return {1.0f, 1.0f, 1.0f, 0.0005787f};
}

void convert_station_units(const StationInfo& info, OverlayState& state) {
  const StationLayers& read = info.layers;
  state.unit_factor = station_unit_factors(info.units);
  const double length = state.unit_factor[length_factor];
  const double modulus = state.unit_factor[modulus_factor];
  const double weight = state.unit_factor[weight_factor];
  state.layer_count = read.layer_count;
  state.material = read.material;
  state.layer_poisson = read.poisson;
  state.k2 = read.k2;
  // Zeroes every layer field before filling, so a station with fewer layers keeps nothing of an
  // earlier one, such as a five-layer station's 12 thickness at index 3.
  state.layer_thickness.fill(0.0f);
  state.layer_modulus.fill(0.0f);
  state.k1.fill(0.0f);
  state.unit_weight.fill(0.0f);
  for (int k = 1; k <= state.layer_count; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    if (k < state.layer_count)
      state.layer_thickness[i] = static_cast<float>(read.thickness[i] * length);
    // The extra 1000 gives psi: 200 metric × 0.145 × 1000 = 29000, and 400 English × 1 × 1000 =
    // 400000.
    state.layer_modulus[i] = static_cast<float>(read.modulus[i] * modulus * 1000.0);
    state.unit_weight[i] = static_cast<float>(read.unit_weight[i] * weight);
    if (is_stress_dependent(state.material[i]))
      state.k1[i] = static_cast<float>(read.k1[i] * modulus * 1000.0);
  }
}

}  // namespace overlay
