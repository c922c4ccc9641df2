#include "backcalc/backcalc_main.h"

#include <cstdint>
#include <string>
#include <vector>

#include "backcalc/backcalc_run.h"
#include "backcalc/backcalculate_stations.h"
#include "backcalc/messages.h"
#include "runtime/command_file.h"
#include "runtime/process.h"
#include "runtime/units.h"
#include "window_shell/window_shell.h"

namespace backcalc {
namespace {

// Long enough for any path; the line is trimmed afterwards.
constexpr std::size_t name_line_length = 4096;

constexpr const char* about_text =
    "Korvadin\r"
    "Backcalculation of pavement layer moduli from falling-weight deflection "
    "tests.\r"
    "For every drop the moduli of the free layers are fitted, within bounds, to the "
    "measured deflection basin by a least-squares search over a five-layer elastic "
    "analysis; per station it reports mean and normalized moduli, the temperature-"
    "adjusted asphalt modulus and the stress sensitivity of the lower layers.";

std::string read_name(int unit) {
  std::string line;
  runtime::read_line(unit, line, name_line_length);
  return file_name_from_line(line);
}

// Line 1 of the command file: the log unit. A free-format read would pass over a blank
// line 1 and take a name of line 2 for the unit, naming line 2 as the fault.
std::int32_t read_log_unit() {
  std::string first;
  if (runtime::read_line(command_file_unit, first, runtime::whole_line, {.on_end = true}) ==
      runtime::ReadResult::ok) {
    if (first.find_first_not_of(" \t\r\f\v") == std::string::npos)
      runtime::run_time_error_box(runtime::file_of_unit(command_file_unit) +
                                  ", line 1: a blank line where the log unit belongs");
    runtime::backspace_unit(command_file_unit);
  }
  std::int32_t log_unit = 0;
  runtime::read_values(command_file_unit, {&log_unit});
  return log_unit;
}

void set_up_window(int unit, const char* caption, int background) {
  runtime::open_window_unit(unit, caption, /*focus_on_output=*/false);
  window_shell::focus_window(unit);
  window_shell::background_colour(background);
  window_shell::clear_window();
  window_shell::text_colour(15);  // white
}

// A log file on a unit of the run would write into that unit's file or window.
bool is_unit_of_the_run(std::int32_t unit) {
  for (int taken :
       {general_data_unit, deflection_data_unit, standard_value_unit, runtime::console_unit,
        detail_output_unit, summary_output_unit, command_file_unit, graphics_window_unit}) {
    if (unit == taken) return true;
  }
  return unit < 0;
}

}  // namespace

std::string file_name_from_line(const std::string& line) {
  const auto last = line.find_last_not_of(" \t\r");
  return last == std::string::npos ? std::string{} : line.substr(0, last + 1);
}

void backcalc_main() {
  // Without an argument the name stays blank and the open asks for the file.
  const std::string command_file = runtime::command_line_argument(1);
  runtime::open_file_unit(command_file_unit, command_file, runtime::FileStatus::old,
                          /*ask_when_blank=*/true);

  const std::int32_t log_unit = read_log_unit();
  const bool batch_run = log_unit != 0;
  // A batch run never waits for an answer, not even when it fails at its start.
  if (batch_run) window_shell::set_exit_mode(2);
  if (batch_run && is_unit_of_the_run(log_unit)) {
    runtime::run_time_error_box(runtime::file_of_unit(command_file_unit) + ", line 1: log unit " +
                                std::to_string(log_unit) +
                                " cannot be used: units 1, 2, 4, 6, 7, 8, 11 and 12 belong to "
                                "the run, and a unit number is not negative");
  }

  // The run's data, passed down from here; zero at its start.
  BackcalcRun run{};
  RunFiles& run_files = run.files;
  // Every name first: no file is opened for writing before all of them are known to
  // be apart from each other.
  run_files.standard_value = read_name(command_file_unit);
  run_files.general_data = read_name(command_file_unit);
  run_files.deflection_data = read_name(command_file_unit);
  run_files.detail_output = read_name(command_file_unit);
  run_files.summary_output = read_name(command_file_unit);
  if (batch_run) run_files.log_file = read_name(command_file_unit);
  const auto beside = [](const std::string& name) {
    return runtime::name_beside(command_file_unit, name);
  };
  std::vector<runtime::NamedFile> files = {
      {2, "standard value file", beside(run_files.standard_value), false},
      {3, "general data file", beside(run_files.general_data), false},
      {4, "deflection data file", beside(run_files.deflection_data), false},
      {5, "detail output", beside(run_files.detail_output), true},
      {6, "summary output", beside(run_files.summary_output), true},
  };
  if (batch_run) files.push_back({7, "log file", beside(run_files.log_file), true});
  runtime::check_named_files(runtime::file_of_unit(command_file_unit), files);

  // The command file goes only once every file it names is open: each input read,
  // each output found writable.
  runtime::open_file_unit(standard_value_unit, files[0].path, runtime::FileStatus::old);
  runtime::open_file_unit(general_data_unit, files[1].path, runtime::FileStatus::old);
  runtime::open_file_unit(deflection_data_unit, files[2].path, runtime::FileStatus::old);
  // No output is created before every one of them is known to be possible, and the
  // command file known to be deletable.
  runtime::check_removable(command_file_unit);
  runtime::check_output_file(detail_output_unit, files[3].path);
  runtime::check_output_file(summary_output_unit, files[4].path);
  if (batch_run) runtime::check_output_file(log_unit, files[5].path);
  runtime::open_file_unit(detail_output_unit, files[3].path, runtime::FileStatus::unknown);
  runtime::open_file_unit(summary_output_unit, files[4].path, runtime::FileStatus::unknown);
  if (batch_run) runtime::open_file_unit(log_unit, files[5].path, runtime::FileStatus::unknown);
  runtime::close_unit(command_file_unit, runtime::CloseStatus::remove);

  if (batch_run) {
    runtime::set_error_log(log_unit);
    window_shell::set_window_state(window_shell::frame_window, {.type = 1});
  } else {
    window_shell::set_about_text(about_text);
    window_shell::set_exit_mode(3);
    set_up_window(graphics_window_unit, "Graphics Output", 1);  // dark blue
    set_up_window(text_window_unit, "Text Output", 0);          // black
    const window_shell::WindowState maximise{.type = 2};
    window_shell::set_window_state(window_shell::frame_window, maximise);
    window_shell::set_window_state(text_window_unit, maximise);
    window_shell::set_window_state(graphics_window_unit, maximise);
  }

  backcalculate_stations(run, log_unit);
  // An input error that the driver reported in the log or the window: one line on
  // standard error too, for a script.
  if (runtime::exit_status() != 0) runtime::report_failure(last_error_line());

  runtime::close_unit(detail_output_unit);
  runtime::close_unit(summary_output_unit);
  runtime::close_unit(general_data_unit);
  runtime::close_unit(deflection_data_unit);
  if (batch_run) runtime::close_unit(log_unit);
}

}  // namespace backcalc
