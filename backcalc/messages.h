// Korvadin's progress and error lines: to the text window in an interactive run
// (log unit 0), to the log file otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace backcalc {

// Unit of the "Text Output" window of an interactive run.
inline constexpr int text_window_unit = 11;

// One line, trimmed of trailing blanks: "(10x,a)" in the text window (nine blanks
// show, the first is carriage control), "(1x,a)" in the log file.
void write_progress(const std::int32_t& log_unit, std::string_view text);

// As write_progress, but first brings the text window to the front so that the
// error is not hidden behind the graphics window.
void write_error(const std::int32_t& log_unit, std::string_view text);

// The last line that write_error wrote: after an input error the line that names
// the file and the line (an error of two lines gives the place in its second).
const std::string& last_error_line();

// An input error the program found itself: the message goes out through
// write_error and the run will end with exit code 1.
void report_input_error(const std::int32_t& log_unit, std::string_view text);

}  // namespace backcalc
