#include "backcalc/messages.h"

#include "runtime/process.h"
#include "runtime/text_bytes.h"
#include "runtime/units.h"
#include "window_shell/window_shell.h"

namespace backcalc {
namespace {

std::string error_line;

}  // namespace

void write_progress(const std::int32_t& log_unit, std::string_view text) {
  const std::string_view item = runtime::trim_trailing_blanks(text);
  if (log_unit == 0) {
    runtime::write_line(text_window_unit, "(10x,a)", item);
  } else {
    runtime::write_line(log_unit, "(1x,a)", item);
  }
}

// An error line quotes input (a value, a name, a file): what of it is not text is
// named by its code rather than sent to the window, the log or the terminal.
void write_error(const std::int32_t& log_unit, std::string_view text) {
  if (log_unit == 0) window_shell::focus_window(text_window_unit);
  const std::string shown = runtime::shown_text(text);
  write_progress(log_unit, shown);
  error_line = runtime::trim_trailing_blanks(shown);
}

const std::string& last_error_line() { return error_line; }

void report_input_error(const std::int32_t& log_unit, std::string_view text) {
  write_error(log_unit, text);
  runtime::set_exit_status(1);
}

}  // namespace backcalc
