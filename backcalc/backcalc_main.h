// Korvadin's main routine: command file, units, run mode, windows and exit mode.
#pragma once

#include <string>

namespace backcalc {

// Units of a run.
inline constexpr int command_file_unit = 11;
inline constexpr int standard_value_unit = 4;
inline constexpr int general_data_unit = 1;
inline constexpr int deflection_data_unit = 2;
inline constexpr int detail_output_unit = 7;
inline constexpr int summary_output_unit = 8;
inline constexpr int graphics_window_unit = 12;

// Run on the computation thread by runtime::run_program.
void backcalc_main();

// A name line of the command file as the open takes it: the whole line without its
// trailing blanks, TABs and carriage return.
std::string file_name_from_line(const std::string& line);

}  // namespace backcalc
