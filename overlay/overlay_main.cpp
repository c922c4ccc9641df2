#include "overlay/overlay_main.h"

#include <string>

#include "overlay/design_inputs.h"
#include "overlay/input_files.h"
#include "overlay/overlay_report.h"
#include "overlay/responses.h"
#include "overlay/season_model.h"
#include "overlay/station_record.h"
#include "overlay/thickness_search.h"
#include "runtime/unit_io.h"
#include "window_shell/window_shell.h"

namespace overlay {
namespace {

constexpr std::string_view about_text =
    "Bralvine\rAsphalt overlay design: seasonal layer moduli, critical strains, fatigue and "
    "rutting damage, and the overlay thickness of every station.";

// Reads the next name of the command file and opens it as `unit`.
std::string open_named_file(int unit, runtime::FileStatus status, bool direct = false) {
  // The whole line names the file: a name cut short could name another file.
  std::string name;
  runtime::read_line(command_unit, name, runtime::whole_line);
  if (direct)
    runtime::open_direct_unit(unit, name, status, station_record_length);
  else
    runtime::open_file_unit(unit, name, status);
  return std::string(runtime::trim_trailing_blanks(name));
}

// The station loop's body: set-up, search and results of the record just read.
void design_station(const StationRecord& record, std::size_t record_number,
                    const DesignInputs& inputs) {
  OverlayState& state = overlay_state;
  const std::string problem = check_station_record(record, state.contact_radius[0]);
  if (!problem.empty())
    input_error("Station File", run_files().station,
                "record " + std::to_string(record_number) + " (station " +
                    std::string(runtime::trim_trailing_blanks(record.name)) + "): " + problem);
  show_station_start(record.name);

  StationInfo info;
  set_up_station(record, state, info);
  write_layer_table(state, info);
  convert_station_units(state, info);
  const StationBaseline baseline = prepare_station(state);

  const SearchLimits limits{info.min_thickness, info.thickness_increment,
                            state.unit_factor[length_factor]};
  const bool old_asphalt = is_old_asphalt(state.material[1]);
  const SearchOutcome outcome = search_thickness(state, limits, [&](OverlayState& trial) {
    const TrialDamage trial_damage = run_trial(inputs, info, baseline);
    show_trial(info,
               static_cast<float>(trial.layer_thickness[0] /
                                  static_cast<double>(trial.unit_factor[length_factor])),
               trial_damage, old_asphalt);
    return trial_damage;
  });
  if (!outcome.damage_limit_reached) show_damage_limit_not_reached();
  convert_results(state);
  write_station_results(state, info, outcome.damage, outcome.damage_limit_reached);
}

}  // namespace

void overlay_main() {
  runtime::open_file_unit(command_unit, runtime::command_line_argument(1), runtime::FileStatus::old,
                          /*ask_when_blank=*/true);
  RunFiles& files = run_files();
  files.standard = open_named_file(standard_unit, runtime::FileStatus::old);
  files.general = open_named_file(general_unit, runtime::FileStatus::old);
  files.traffic = open_named_file(traffic_unit, runtime::FileStatus::old);
  files.station = open_named_file(station_unit, runtime::FileStatus::old, /*direct=*/true);
  files.report = open_named_file(report_unit, runtime::FileStatus::unknown);
  runtime::close_unit(command_unit, runtime::CloseStatus::remove);

  window_shell::set_about_text(about_text);
  window_shell::set_exit_mode(3);

  runtime::open_window_unit(window_unit, "Bralvine Output", /*focus_on_output=*/false);
  window_shell::focus_window(window_unit);
  window_shell::background_colour(0);
  window_shell::clear_window();
  window_shell::text_colour(15);

  design_overlays();
}

void design_overlays() {
  const RunFiles& files = run_files();
  DesignInputs inputs;
  OverlayState& state = overlay_state;

  if (!read_standard_values(inputs.standard)) {
    runtime::set_exit_status(1);
    return;
  }
  runtime::close_unit(standard_unit);
  if (const std::string problem = check_standard_values(inputs.standard); !problem.empty())
    input_error("Standard File", files.standard, problem);

  GeneralData& general = inputs.general;
  read_general_data(general);
  runtime::close_unit(general_unit);
  if (const std::string problem = check_general_data(general); !problem.empty())
    input_error("Overlay General Data File", files.general, problem);

  write_general_header(general);
  set_up_wheels(general, state);

  read_traffic_data(inputs.traffic);
  runtime::close_unit(traffic_unit);
  if (const std::string problem = check_traffic_data(inputs.traffic); !problem.empty())
    input_error("Traffic Data File", files.traffic, problem);
  inputs.total_traffic = design_traffic(inputs.traffic);
  write_traffic_lines(inputs.traffic, inputs.total_traffic);
  split_traffic(general, inputs.total_traffic, state.season_traffic);

  if (runtime::end_of_file(station_unit))
    input_error("Station File", files.station, "the file is empty");
  std::size_t record_number = 0;
  const StationRecord first = read_station_record(record_number);
  runtime::rewind_unit(station_unit);
  write_route(first.route);

  while (!runtime::end_of_file(station_unit)) {
    const StationRecord record = read_station_record(record_number);
    design_station(record, record_number, inputs);
  }
  show_done();
  runtime::close_unit(report_unit);
}

}  // namespace overlay
