// Unit I/O: numbered units connected to text files, direct-access binary files,
// windows or the console; formatted writes by format strings; free-format reads.
//
// Every operation runs on the computation thread. Unless a read asks for an error
// or end branch, any I/O failure raises the run-time error box, which names the
// file, the unit, the line (or record) and what was expected, and ends the process
// with exit code 1 after every open unit has been flushed and closed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/format_writer.h"

namespace runtime {

// The preconnected default output (shown by the window shell; standard error when
// headless). Stop texts and equation-solver messages go here. Like a window, it
// drops the first character of every formatted line (carriage control).
inline constexpr int console_unit = 6;

enum class FileStatus { old, unknown };
enum class CloseStatus { keep, remove };

// Connects `unit` to a sequential formatted text file. `old`: the file must exist.
// `unknown`: a missing file is created; an existing file is replaced from its
// beginning by the first line written, so a run that writes nothing leaves it as it
// was. A file of status UNKNOWN is the run's own until the unit is closed: one that
// another run holds so is refused, naming it. A blank name raises the run-time error
// box, unless `ask_when_blank` is set: then the window shell's file chooser asks for
// the file ("Open: Select File for Unit " and the unit number).
void open_file_unit(int unit, std::string_view name, FileStatus status,
                    bool ask_when_blank = false);

// Whether `unit` could be opened on `name` with status UNKNOWN, asked without
// creating or changing a file, so that a run with several outputs refuses one before
// it has created another; a file that could not be opened raises the run-time error
// box with the message its open would give. An existing file is opened as the run
// writes it, and held for the open of the unit: a file that another run is writing
// is refused.
void check_output_file(int unit, std::string_view name);

// Whether the file of `unit` could be deleted by close_unit with CloseStatus::remove,
// asked without deleting it; one that could not raises the run-time error box with
// the message the deletion would give.
void check_removable(int unit);

// Connects `unit` to a direct-access binary file of fixed-length records.
void open_direct_unit(int unit, std::string_view name, FileStatus status,
                      std::size_t record_length);

// Connects `unit` to a new child window of the frame with the given caption.
void open_window_unit(int unit, std::string_view caption, bool focus_on_output);

void close_unit(int unit, CloseStatus status = CloseStatus::keep);
bool is_connected(int unit);

// The full path of the file connected to `unit`; empty for a window or no file.
std::string file_of_unit(int unit);
// A name line of a command file as the run opens it: trimmed of trailing blanks, and
// a relative name taken from the folder of the file connected to `unit` (the
// command file), so that a run finds the files beside its command file from any
// working folder. A blank name stays blank.
std::string name_beside(int unit, std::string_view name);

// A batch run's log: a run-time error box also writes its message there ("(1x,a)"),
// while that unit is connected. 0: none.
void set_error_log(int unit);

// Which branches a read takes instead of raising the run-time error box.
struct Branches {
  bool on_error = false;
  bool on_end = false;
};
enum class ReadResult { ok, error, end };

// Reads the next whole line into `text`, blank-padded or cut to `length`; with
// `whole_line` the line as it stands, without its line end.
inline constexpr std::size_t whole_line = static_cast<std::size_t>(-1);
ReadResult read_line(int unit, std::string& text, std::size_t length, Branches branches = {});

// Targets of a free-format read: one scalar, or every element of a span in turn.
using ReadTarget =
    std::variant<std::int16_t*, std::int32_t*, float*, double*, std::span<std::int16_t>,
                 std::span<std::int32_t>, std::span<float>, std::span<double>>;

// One free-format record: values separated by blanks, commas, TABs or line ends;
// starts on a new line, continues over lines as needed, skips the rest of the last
// line used. Integer targets reject non-integer and out-of-range text; real targets
// take 12, 12., .5, -1E3, 4.46E17 and the like.
ReadResult read_values(int unit, std::initializer_list<ReadTarget> targets, Branches branches = {});

// The same from the text of a variable. `where` names the source in an error
// message (for example "station line 3 of defl.dat").
ReadResult read_internal(std::string_view text, std::initializer_list<ReadTarget> targets,
                         std::string_view where, Branches branches = {});

// Reads the next fixed-length record of a direct-access unit into `record`
// (record_length bytes). A short last record is an error.
ReadResult read_record(int unit, std::span<std::byte> record, Branches branches = {});
// 1-based number of the record the next read_record returns.
std::size_t next_record_number(int unit);
// 1-based number of the last line a text unit has read (0 at its start): the line a
// read that failed is about.
std::size_t last_line_number(int unit);

void backspace_unit(int unit);  // back by one line (or record)
void rewind_unit(int unit);     // back to the first line (or record)
bool end_of_file(int unit);     // at or past the end of the file

// Formatted write to a unit. A window unit drops the first character of every line
// (carriage control); a file stores it.
void write_formatted(int unit, std::string_view format, const FormatItems& items);
template <typename... Args>
void write_line(int unit, std::string_view format, const Args&... args) {
  write_formatted(unit, format, FormatItems(args...));
}

// Free-format write: the items after a leading blank, separated by blanks; without
// items an empty line.
void write_free_format(int unit, const FormatItems& items = FormatItems());

// Internal write: the first line rendered, blank-padded or cut to `length`.
std::string write_internal(std::size_t length, std::string_view format, const FormatItems& items);

// The text without its trailing blanks, as a fixed-length text variable is used.
inline std::string_view trim_trailing_blanks(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace runtime
