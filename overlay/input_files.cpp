#include "overlay/input_files.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "overlay/overlay_report.h"
#include "overlay/station_record.h"
#include "runtime/process.h"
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
  runtime::read_values(standard_unit, {&id, &values.reference_temperature});
  if (id != 1) return fail(id, 1);
  next_record();
  runtime::read_values(standard_unit,
                       {&id, &values.fatigue_a, &values.fatigue_b, &values.fatigue_c});
  if (id != 2) return fail(id, 2);
  next_record();
  runtime::read_values(standard_unit, {&id, &values.rutting_e, &values.rutting_f});
  if (id != 3) return fail(id, 3);
  return true;
}

void read_general_data(GeneralData& general) {
  const int unit = general_unit;
  runtime::read_line(unit, general.title, 79);
  runtime::read_values(unit, {&general.units});
  runtime::read_values(unit, {&general.tire_load, &general.tire_pressure, &general.dual_spacing});
  runtime::read_values(unit, {&general.shift_new, &general.shift_old});
  runtime::read_values(unit, {std::span<float>(general.coarse_factor)});
  runtime::read_values(unit, {std::span<float>(general.fine_factor)});
  runtime::read_values(unit, {std::span<float>(general.traffic_volume)});
  runtime::read_values(unit, {std::span<float>(general.air_temperature)});
  runtime::read_values(unit, {std::span<float>(general.period_months)});
}

void read_traffic_data(TrafficData& traffic) {
  const int unit = traffic_unit;
  runtime::read_line(unit, traffic.title, 79);
  runtime::read_values(unit, {&traffic.label_switch});
  runtime::read_values(unit, {&traffic.traffic_type});
  if (traffic.traffic_type == 0)
    runtime::read_values(unit, {&traffic.esal, &traffic.lane_factor});
  else if (traffic.traffic_type == 1)
    runtime::read_values(unit, {&traffic.esal, &traffic.design_years, &traffic.growth_percent,
                                &traffic.lane_factor});
  else
    runtime::read_values(
        unit, {&traffic.adt, &traffic.truck_percent, &traffic.truck_factor, &traffic.design_years,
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
