/*
 * Runs one design from a command file. It reads five file names, checks them, opens the four
 * inputs and the report, removes the command file and sets up the text window. design_overlays
 * then reads the standard, general and traffic files in that order, closing and checking each
 * before the next, and writes the report headers. Each station record is then designed in turn.
 * All shared state lives in the BralvineRun that overlay_main owns. Wheels and seasonal traffic
 * are set once, before the first station, and every station reuses them.
 */
#include "overlay/overlay_main.h"

#include <array>
#include <string>

#include "overlay/design_inputs.h"
#include "overlay/input_files.h"
#include "overlay/overlay_report.h"
#include "overlay/responses.h"
#include "overlay/season_model.h"
#include "overlay/station_record.h"
#include "overlay/thickness_search.h"
#include "runtime/command_file.h"
#include "runtime/process.h"
#include "runtime/units.h"
#include "window_shell/window_shell.h"

namespace overlay {
namespace {

constexpr std::string_view about_text =
    "Bralvine\rAsphalt overlay design: seasonal layer moduli, critical strains, fatigue and "
    "rutting damage, and the overlay thickness of every station.";

// The next name of the command file, read whole: a name cut short could name
// another file.
std::string read_name() {
  std::string name;
  // The whole line is read and only trailing blanks are cut, so leading blanks stay part of the
  // name.
  runtime::read_line(command_unit, name, runtime::whole_line);
  return std::string(runtime::trim_trailing_blanks(name));
}

// The station loop's body: set-up, search and results of the record just read.
void design_station(BralvineRun& run, const StationRecord& record, std::size_t record_number) {
  OverlayState& state = run.state;
  const DesignInputs& inputs = run.inputs;
  // Where a failure of this station is: "record 2 (station STA 25+00)".
  const std::string place = "record " + std::to_string(record_number) + " (station " +
                            std::string(runtime::trim_trailing_blanks(record.name)) + ")";
  // contact_radius[0] was filled by set_up_wheels in design_overlays before the loop. A failed
  // check stops the run through input_error, so no later station is designed.
  const std::string problem = check_station_record(record, state.contact_radius[0]);
  if (!problem.empty()) input_error("Station File", run.files.station, place + ": " + problem);
  show_station_start(record.name);

  // The layer table is written from the station's values as read, before convert_station_units
  // puts computing units into state. The table therefore shows cm or in, MPa or ksi, as the record
  // gave them.
  const StationInfo info = set_up_station(record);
  write_layer_table(info);
  convert_station_units(info, state);

  // Slot 1 is layer 2; only asphalt codes 0 and 5 add the old-AC lines.
  const bool old_asphalt = is_old_asphalt(state.material[1]);
  // The first callback prints each trial's damages in the window. The second is reached when a
  // season has no solution, and it ends the run.
  const SearchOutcome outcome = search_station(
      state, inputs, info,
      [&](float thickness, const TrialDamage& damage) {
        show_trial(info, thickness, damage, old_asphalt);
      },
      // The station's values (K1, K2, the start moduli, the solver's limits) give no
      // solution: the solver's own line, with the station and the season it failed in.
      [&](const SeasonFailure& failure) {
        input_error("Station File", run.files.station,
                    place + ", season " + std::string(season_names[at(failure.season)]) + ": " +
                        failure.message);
      });
  // The window line is written here. write_station_results adds the same line to the report from
  // outcome.damage_limit_reached.
  if (!outcome.damage_limit_reached) show_damage_limit_not_reached();
  write_station_results(info, convert_results(state, outcome));
}

}  // namespace

void overlay_main() {
  runtime::open_file_unit(command_unit, runtime::command_line_argument(1), runtime::FileStatus::old,
                          /*ask_when_blank=*/true);
  BralvineRun run;
  RunFiles& files = run.files;
  // Every name first: the report is not opened before it is known to be none of the
  // inputs.
  files.standard = read_name();
  files.general = read_name();
  files.traffic = read_name();
  files.station = read_name();
  files.report = read_name();
  const auto beside = [](const std::string& name) {
    return runtime::name_beside(command_unit, name);
  };
  const std::array<runtime::NamedFile, 5> named = {{
      {1, "standard value file", beside(files.standard), false},
      {2, "general data file", beside(files.general), false},
      {3, "traffic data file", beside(files.traffic), false},
      {4, "station file", beside(files.station), false},
      {5, "report file", beside(files.report), true},
  }};
  runtime::check_named_files(runtime::file_of_unit(command_unit), named);

  // Every input is read (the station file opened for reading) and the report found
  // writable before the command file goes.
  runtime::open_file_unit(standard_unit, named[0].path, runtime::FileStatus::old);
  runtime::open_file_unit(general_unit, named[1].path, runtime::FileStatus::old);
  runtime::open_file_unit(traffic_unit, named[2].path, runtime::FileStatus::old);
  runtime::open_direct_unit(station_unit, named[3].path, runtime::FileStatus::old,
                            station_record_length);
  // This comes before the report is opened; the command file is removed only after all five units
  // are bound.
  runtime::check_removable(command_unit);
  runtime::open_file_unit(report_unit, named[4].path, runtime::FileStatus::unknown);
  runtime::close_unit(command_unit, runtime::CloseStatus::remove);

  window_shell::set_about_text(about_text);
  window_shell::set_exit_mode(3);

  runtime::open_window_unit(window_unit, "Bralvine Output", /*focus_on_output=*/false);
  window_shell::focus_window(window_unit);
  window_shell::background_colour(0);
  window_shell::clear_window();
  window_shell::text_colour(15);

  design_overlays(run);
}

void design_overlays(BralvineRun& run) {
  const RunFiles& files = run.files;
  DesignInputs& inputs = run.inputs;
  OverlayState& state = run.state;

  // On a bad record id the window line and failure report are already written. Only the exit
  // status is set here, and no further file is read.
  if (!read_standard_values(inputs.standard, files.standard)) {
    runtime::set_exit_status(1);
    return;
  }
  // Closing comes before the checks, which stop the run through input_error.
  runtime::close_unit(standard_unit);
  if (const std::string problem = check_standard_values(inputs.standard); !problem.empty())
    input_error("Standard File", files.standard, problem);

  GeneralData& general = inputs.general;
  read_general_data(general);
  runtime::close_unit(general_unit);
  if (const std::string problem = check_general_data(general); !problem.empty())
    input_error("Overlay General Data File", files.general, problem);

  write_general_header(general);
  // This fills the state's wheel loads, pressures, radii and positions, which stay unchanged for
  // every station.
  set_up_wheels(general, state);
  // Stored in degrees F whatever the general file's units are.
  inputs.air_temperature = air_temperatures_f(general);

  read_traffic_data(inputs.traffic);
  runtime::close_unit(traffic_unit);
  if (const std::string problem = check_traffic_data(inputs.traffic); !problem.empty())
    input_error("Traffic Data File", files.traffic, problem);
  inputs.total_traffic = design_traffic(inputs.traffic);
  write_traffic_lines(inputs.traffic, inputs.total_traffic);
  // The total is split into per-season ESALs in state.season_traffic, which the searches of all
  // stations share.
  split_traffic(general, inputs.total_traffic, state.season_traffic);

  // Tested before the first read, so an empty file gets its own message rather than the
  // short-record one.
  if (runtime::end_of_file(station_unit))
    input_error("Station File", files.station, "the file is empty");
  std::size_t record_number = 0;
  // Record 1 is read here only for its route. The rewind makes the loop read it again and design
  // it, with record_number set anew by read_station_record.
  const StationRecord first = read_station_record(record_number, files.station);
  runtime::rewind_unit(station_unit);
  write_route(first.route);

  while (!runtime::end_of_file(station_unit)) {
    const StationRecord record = read_station_record(record_number, files.station);
    design_station(run, record, record_number);
  }
  show_done();
  // The report is closed only after the last station; a stop through input_error never reaches
  // this line.
  runtime::close_unit(report_unit);
}

}  // namespace overlay
