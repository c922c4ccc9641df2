// Reading Bralvine's input files through the unit I/O run-time.
#pragma once

#include <string>
#include <string_view>

#include "overlay/overlay_state.h"

namespace overlay {

inline constexpr int standard_unit = 4;
inline constexpr int general_unit = 1;
inline constexpr int traffic_unit = 2;
inline constexpr int station_unit = 3;
inline constexpr int command_unit = 11;

// The files named in the command file, trimmed, for messages.
struct RunFiles {
  std::string standard, general, traffic, station, report;
};

// Ends the run with exit code 1 after what was written is flushed; `file_kind` and
// the file's name lead the message.
[[noreturn]] void input_error(std::string_view file_kind, std::string_view file_name,
                              std::string_view problem);

// Reads the three records in turn; false (after the window line) at the first
// record whose id is not the expected one. `file_name` is for the message.
bool read_standard_values(StandardValues& values, const std::string& file_name);
void read_general_data(GeneralData& general);
void read_traffic_data(TrafficData& traffic);

// The next station record; `record_number` is its number in the file. `file_name` is
// for the message.
StationRecord read_station_record(std::size_t& record_number, std::string_view file_name);

}  // namespace overlay
