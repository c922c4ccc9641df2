#include "overlay/input_files.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "overlay/overlay_report.h"
#include "overlay/station_record.h"
#include "runtime/process.h"
#include "runtime/record_reader.h"
#include "runtime/text_bytes.h"
#include "runtime/units.h"

namespace overlay {

void input_error(std::string_view file_kind, std::string_view file_name, std::string_view problem) {
  std::string message = "Error in ";
  message += file_kind;
  message += " ";
  message += file_name;
  message += ", ";
  message += problem;
  // Bralvine's error lines belong in its text window; the stop repeats the message on
  // the console for a run from a script. A name or a value quoted in it may hold
  // bytes that are not text: those are named by their codes.
  if (runtime::is_connected(window_unit))
    runtime::write_line(window_unit, "(20x,a)", runtime::shown_text(message));
  runtime::stop_failure(message);
}

bool read_standard_values(StandardValues& values, const std::string& file_name) {
  std::size_t record_line = 0;  // where the record's id stands
  runtime::RecordTrail trail;
  const auto fail = [&record_line, &file_name](std::int32_t id, int expected) {
    show_standard_file_error();
    const std::string what =
        "record " + std::to_string(expected) + " has the id " + std::to_string(id);
    runtime::write_line(window_unit, "(20x,a)", runtime::shown_text(file_name + ": " + what));
    runtime::report_failure("Error in Standard File " + file_name + ", line " +
                            std::to_string(record_line) + ": " + what);
    return false;
  };
  const auto next_record = [&record_line] {
    record_line = runtime::last_line_number(standard_unit) + 1;
  };
  std::int32_t id = 0;
  next_record();
  runtime::read_record_values(standard_unit, {&id, &values.reference_temperature}, trail);
  if (id != 1) return fail(id, 1);
  next_record();
  runtime::read_record_values(
      standard_unit, {&id, &values.fatigue_a, &values.fatigue_b, &values.fatigue_c}, trail);
  if (id != 2) return fail(id, 2);
  next_record();
  runtime::read_record_values(standard_unit, {&id, &values.rutting_e, &values.rutting_f}, trail);
  if (id != 3) return fail(id, 3);
  return true;
}

// A free-format read goes on over lines: the trail lets a message name a record that
// ran onto the next line, as one a value short does, and the records after it are
// read a line late.
void read_general_data(GeneralData& general) {
  const int unit = general_unit;
  runtime::RecordTrail trail;
  const auto read = [&trail](std::initializer_list<runtime::ReadTarget> targets) {
    runtime::read_record_values(general_unit, targets, trail);
  };
  runtime::read_line(unit, general.title, 79);
  read({&general.units});
  read({&general.tire_load, &general.tire_pressure, &general.dual_spacing});
  read({&general.shift_new, &general.shift_old});
  read({std::span<float>(general.coarse_factor)});
  read({std::span<float>(general.fine_factor)});
  read({std::span<float>(general.traffic_volume)});
  read({std::span<float>(general.air_temperature)});
  read({std::span<float>(general.period_months)});
}

void read_traffic_data(TrafficData& traffic) {
  const int unit = traffic_unit;
  runtime::RecordTrail trail;
  const auto read = [&trail](std::initializer_list<runtime::ReadTarget> targets) {
    runtime::read_record_values(traffic_unit, targets, trail);
  };
  runtime::read_line(unit, traffic.title, 79);
  read({&traffic.label_switch});
  read({&traffic.traffic_type});
  if (traffic.traffic_type == 0)
    read({&traffic.esal, &traffic.lane_factor});
  else if (traffic.traffic_type == 1)
    read({&traffic.esal, &traffic.design_years, &traffic.growth_percent, &traffic.lane_factor});
  else
    read({&traffic.adt, &traffic.truck_percent, &traffic.truck_factor, &traffic.design_years,
          &traffic.growth_percent, &traffic.lane_factor});
}

StationRecord read_station_record(std::size_t& record_number, std::string_view file_name) {
  record_number = runtime::next_record_number(station_unit);
  std::array<std::byte, station_record_length> bytes{};
  const runtime::ReadResult result =
      runtime::read_record(station_unit, bytes, {.on_error = true, .on_end = true});
  if (result != runtime::ReadResult::ok)
    input_error("Station File", file_name,
                "record " + std::to_string(record_number) + ": shorter than " +
                    std::to_string(station_record_length) + " bytes");
  return decode_station_record(bytes);
}

}  // namespace overlay
