// Bralvine's station record decoder on any 231 bytes: decoded and checked, and a
// record that passes is set up and converted to computing units, as the driver does.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "overlay/overlay_state.h"
#include "overlay/station_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::byte, overlay::station_record_length> bytes{};
  std::copy_n(reinterpret_cast<const std::byte*>(data), std::min(size, bytes.size()),
              bytes.begin());
  fuzz::TrapsOn traps;
  const overlay::StationRecord record = overlay::decode_station_record(bytes);
  // The example's dual tires: 4500 lbf at 100 psi.
  constexpr float contact_radius = 3.785f;
  if (!overlay::check_station_record(record, contact_radius).empty()) return 0;
  const overlay::StationInfo info = overlay::set_up_station(record);
  overlay::OverlayState state;
  overlay::convert_station_units(info, state);
  return 0;
}
