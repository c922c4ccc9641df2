// Station records of the station file: decoding, checks and set-up in OverlayState.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "overlay/overlay_state.h"

namespace overlay {

// Decodes one little-endian record; text fields keep their blanks.
StationRecord decode_station_record(std::span<const std::byte, station_record_length> bytes);

// The first reason why the record cannot be designed, or an empty text. Only the
// fields that the station uses are looked at. `contact_radius` (in) is the tires'.
std::string check_station_record(const StationRecord& record, float contact_radius);

// The station of a checked record as read: its layers (the layer table prints them)
// and the driver's own station values.
StationInfo set_up_station(const StationRecord& record);

// The station's working state in `state`, built once from the values as read: unit
// factors, then the layers with thicknesses, moduli, K1 and unit weights in inches,
// psi and lb/in3. Clears every layer field first, so nothing of an earlier station
// is left.
void convert_station_units(const StationInfo& info, OverlayState& state);

// Unit factors of `station_units` (0 metric; any other value English).
std::array<float, 4> station_unit_factors(std::int16_t station_units);

}  // namespace overlay
