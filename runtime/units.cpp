// The unit table: text files, direct-access files, windows and the console.
#include "runtime/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "runtime/created_outputs.h"
#include "runtime/file_checks.h"
#include "runtime/format_writer.h"
#include "runtime/free_format_reader.h"
#include "runtime/process.h"
#include "runtime/text_input.h"
#include "runtime/text_output.h"
#include "runtime/units_internal.h"
#include "window_shell/window_shell.h"

namespace runtime {
namespace {

namespace fs = std::filesystem;

enum class UnitKind { text_file, direct_file, window, console };

struct Unit {
  UnitKind kind = UnitKind::text_file;
  std::string name;  // file path, or window caption
  // Text file: read as a whole into `lines` on the first read; `position` is the
  // index of the next line. Written through `out` from the first write on.
  bool loaded = false;
  TextLines lines;
  std::size_t position = 0;
  std::shared_ptr<OutputFile> out;
  // An output's file held for this run from its open to its close (-1: none).
  int hold = -1;
  // A write failed: what the file holds stays, and nothing more is tried on it.
  bool write_failed = false;
  // The line a write ending at a backslash left open.
  bool line_open = false;
  std::string open_text;
  // Direct access.
  std::FILE* file = nullptr;
  std::size_t record_length = 0;
  std::size_t next_record = 0;  // 0-based
};

std::recursive_mutex units_mutex;
std::map<int, Unit> units;
int error_log_unit = 0;  // 0: none

// Every input or output statement holds the table for its whole length. Once the run
// has been ended from outside, the computation goes no further: no file is opened,
// created, deleted or read after the thread that ends the run has saved the files.
std::unique_lock<std::recursive_mutex> lock_units() {
  end_if_interrupted();
  std::unique_lock lock(units_mutex);
  if (outputs_ended()) {
    lock.unlock();
    wait_for_the_end();
  }
  return lock;
}

std::string describe(int number, const Unit& u) {
  switch (u.kind) {
    case UnitKind::text_file:
    case UnitKind::direct_file:
      return "file '" + u.name + "', unit " + std::to_string(number);
    case UnitKind::window:
      return "window '" + u.name + "', unit " + std::to_string(number);
    case UnitKind::console:
      return "console, unit " + std::to_string(number);
  }
  return {};
}

std::string system_reason() { return std::strerror(errno); }

Unit& connected(int number) {
  auto it = units.find(number);
  if (it != units.end()) return it->second;
  if (number == console_unit) {
    Unit& u = units[number];
    u.kind = UnitKind::console;
    u.name = "console";
    return u;
  }
  run_time_error_box("unit " + std::to_string(number) + " is not connected to a file or window");
}

Unit& text_file(int number, const char* operation) {
  Unit& u = connected(number);
  if (u.kind != UnitKind::text_file)
    run_time_error_box(describe(number, u) + ": " + operation + " needs a sequential text file");
  return u;
}

void load_lines(int number, Unit& u) {
  if (const std::string problem = read_text_file(u.name, u.lines); !problem.empty())
    run_time_error_box(describe(number, u) + ":" + problem);
  u.loaded = true;
}

// Writes every line the unit's file holds and closes it; what went wrong, or an
// empty text.
std::string close_output(int number, Unit& u) {
  if (u.out == nullptr) return {};
  const std::shared_ptr<OutputFile> out = std::move(u.out);
  std::string reason;
  if (close_output_file(*out, reason)) return {};
  u.write_failed = true;
  return describe(number, u) + ": cannot write: " + reason;
}

// A line into the unit's file; what went wrong, or an empty text. After a failed
// write the file is let go without a second try (which would only fail again), so
// the failure is told once and the file keeps the lines that reached it.
std::string put_line(int number, Unit& u, std::string_view line) {
  std::string reason;
  if (write_output_line(*u.out, line, reason)) return {};
  u.out = nullptr;
  u.write_failed = true;
  return describe(number, u) + ": cannot write: " + reason;
}

// The first write replaces the file from the current line on: at the start of the
// file, the whole file, so a run that writes nothing leaves it as it was.
std::string start_output(int number, Unit& u) {
  if (u.out != nullptr) return {};
  if (u.write_failed) return describe(number, u) + ": an earlier write failed";
  if (u.position > 0 && !u.loaded) load_lines(number, u);
  // The lines go through the descriptor the open checked and locked, never through a
  // second open of the name, which may stand for another file by now.
  u.out = u.hold >= 0 ? open_output_file(u.hold) : open_output_file(u.name);
  if (u.out == nullptr) return describe(number, u) + ": cannot write: " + system_reason();
  if (u.position > u.lines.size()) u.position = u.lines.size();
  for (std::size_t i = 0; i < u.position; ++i)
    if (std::string failure = put_line(number, u, u.lines.line(i)); !failure.empty())
      return failure;
  u.lines.clear();
  u.loaded = false;
  return {};
}

// A line of a text file; what went wrong, or an empty text.
std::string write_text_line(int number, Unit& u, std::string_view line) {
  std::string failure = start_output(number, u);
  if (failure.empty()) failure = put_line(number, u, line);
  if (failure.empty()) ++u.position;
  return failure;
}

// Reading after writing sees the file as written, positioned after the last line.
void ensure_readable(int number, Unit& u) {
  if (u.out != nullptr) {
    if (const std::string failure = close_output(number, u); !failure.empty())
      run_time_error_box(failure);
    load_lines(number, u);
    u.position = u.lines.size();
  } else if (!u.loaded) {
    load_lines(number, u);
  }
}

// A failed write ends the run when it happens, while the other units still hold
// everything written to them.
void emit_line(int number, Unit& u, std::string_view line) {
  switch (u.kind) {
    case UnitKind::text_file:
      if (const std::string failure = write_text_line(number, u, line); !failure.empty())
        run_time_error_box(failure);
      break;
    case UnitKind::window:                      // the first character is carriage control
      if (outputs_ended()) wait_for_the_end();  // a run ended from outside shows no more
      window_shell::write_window_line(number, line.empty() ? line : line.substr(1));
      break;
    case UnitKind::console:
      if (outputs_ended()) wait_for_the_end();
      window_shell::write_console_line(line.empty() ? line : line.substr(1));
      break;
    case UnitKind::direct_file:
      run_time_error_box(describe(number, u) + ": a direct-access unit takes no text lines");
  }
}

void end_open_line(int number, Unit& u) {
  if (!u.line_open) return;
  u.line_open = false;
  std::string text = std::move(u.open_text);
  u.open_text.clear();
  emit_line(number, u, text);
}

// Ends (or, for a run cut short, drops) the unit's open line and flushes and closes
// its files, without raising the error box, so that a failure on one unit cannot
// keep the others from closing. At close, an open line that never received a
// character is no line: "(\\,/)" ends the open line and only starts the next one,
// which the next write would fill.
std::string finish_unit(int number, Unit& u, OpenLines open_lines) {
  std::string failure;
  if (open_lines == OpenLines::complete && u.line_open && !u.open_text.empty()) {
    const std::string_view text = u.open_text;
    if (u.kind == UnitKind::text_file)
      failure = write_text_line(number, u, text);
    else if (u.kind == UnitKind::window)
      window_shell::write_window_line(number, text.substr(1));
    else if (u.kind == UnitKind::console)
      window_shell::write_console_line(text.substr(1));
  }
  u.line_open = false;
  u.open_text.clear();
  const std::string closed = close_output(number, u);
  if (failure.empty()) failure = closed;
  if (u.file != nullptr) std::fclose(u.file);
  u.file = nullptr;
  return failure;
}

// The end of the unit's hold on its file: another run may write it from now on.
void release_hold(Unit& u) {
  if (u.hold >= 0) ::close(u.hold);
  u.hold = -1;
}

void disconnect(int number, Unit& u, CloseStatus status) {
  const std::string failure = finish_unit(number, u, OpenLines::complete);
  if (u.kind == UnitKind::window) window_shell::close_window(number);
  if (!failure.empty()) run_time_error_box(failure);
  if (status == CloseStatus::remove &&
      (u.kind == UnitKind::text_file || u.kind == UnitKind::direct_file) &&
      std::remove(u.name.c_str()) != 0)
    run_time_error_box(describe(number, u) + ": cannot delete: " + system_reason());
  release_hold(u);
}

// A read that met the end of the unit's file: after its last line, or that it has
// none.
std::string file_ended(const Unit& u) {
  if (u.lines.size() == 0) return "the file is empty";
  return "end of file after line " + std::to_string(u.lines.size());
}

bool take_branch(ReadResult result, const Branches& branches) {
  return (result == ReadResult::error && branches.on_error) ||
         (result == ReadResult::end && branches.on_end);
}

// The name as opened, made absolute (the working folder before a relative name) so
// that every message names the file the run tried. Not normalised: "a/../b" opens
// by way of a, which may be a link.
std::string full_path(const std::string& name) {
  std::error_code error;
  const fs::path absolute = fs::absolute(name, error);
  return error ? name : absolute.string();
}

std::string trimmed_name(std::string_view name) {
  std::size_t end = name.find_last_not_of(" \r\n\t");
  return end == std::string_view::npos ? std::string() : std::string(name.substr(0, end + 1));
}

// A name for the unit: the one given, or the file chooser's when it is blank and
// the caller asks for that.
std::string file_name_for(int number, std::string_view name, FileStatus status,
                          bool ask_when_blank) {
  std::string path = trimmed_name(name);
  if (!path.empty()) return full_path(path);
  if (!ask_when_blank)
    run_time_error_box("open unit " + std::to_string(number) + ": blank file name (status " +
                       (status == FileStatus::old ? "OLD" : "UNKNOWN") + ")");
  std::optional<std::string> chosen = window_shell::choose_file(number);
  // The programs ask so only for the command file that their command line lacks; a
  // user who gave up on the chooser is told why the run ends, as after any failure.
  if (!chosen) stop_failure("no command file was chosen");
  const std::string chosen_path = trimmed_name(*chosen);
  return chosen_path.empty() ? chosen_path : full_path(chosen_path);
}

// The descriptor by which a unit holds the file at `path`, or by which the run holds
// a file it created there, or -1.
int held_by_the_run(const std::string& path) {
  for (const auto& [number, u] : units)
    if (u.hold >= 0 && u.name == path) return u.hold;
  return created_output_hold(where_created(path));
}

// An input, or an output opened and held (`hold`).
void check_file(int number, const std::string& path, FileStatus status, int* hold = nullptr) {
  if (const std::string problem = file_problem(number, path, status, hold, held_by_the_run(path));
      !problem.empty())
    run_time_error_box(problem);
}

[[noreturn]] void cannot_read(int number, const std::string& path, const std::string& problem) {
  run_time_error_box("open unit " + std::to_string(number) + ": file '" + path + "'" + problem);
}

// The unit's slot for a new connection: what it was connected to before is closed.
Unit& reconnect(int number) {
  if (auto it = units.find(number); it != units.end()) {
    disconnect(number, it->second, CloseStatus::keep);
    units.erase(it);
  }
  return units[number];
}

}  // namespace

void open_file_unit(int unit, std::string_view name, FileStatus status, bool ask_when_blank) {
  const auto lock = lock_units();
  std::string path = file_name_for(unit, name, status, ask_when_blank);
  if (path.empty()) run_time_error_box("open unit " + std::to_string(unit) + ": blank file name");
  int hold = -1;
  check_file(unit, path, status, status == FileStatus::unknown ? &hold : nullptr);
  // A file that must exist is an input: it is read as a whole now, so that one that
  // cannot be read ends the run at its open, before the run deletes or writes a file.
  TextLines lines;
  const bool read_now = status == FileStatus::old;
  if (read_now) {
    if (const std::string problem = read_text_file(path, lines); !problem.empty())
      cannot_read(unit, path, problem);
  }
  Unit& u = reconnect(unit);
  u.kind = UnitKind::text_file;
  u.name = path;
  u.hold = hold;
  u.lines = std::move(lines);
  u.loaded = read_now;
}

void check_output_file(int unit, std::string_view name) {
  const auto lock = lock_units();
  const std::string path = full_path(trimmed_name(name));
  if (const std::string problem =
          file_problem(unit, path, FileStatus::unknown, nullptr, held_by_the_run(path));
      !problem.empty())
    run_time_error_box(problem);
}

void check_removable(int unit) {
  const auto lock = lock_units();
  const Unit& u = connected(unit);
  if (const std::string reason = removal_problem(u.name); !reason.empty())
    run_time_error_box(describe(unit, u) + ": cannot delete: " + reason);
}

void open_direct_unit(int unit, std::string_view name, FileStatus status,
                      std::size_t record_length) {
  const auto lock = lock_units();
  std::string path = file_name_for(unit, name, status, false);
  check_file(unit, path, status);
  if (record_length == 0)
    run_time_error_box("open unit " + std::to_string(unit) + ": record length 0");
  std::string problem;
  const int fd = open_input_file(path, problem);
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (f == nullptr) {
    if (fd >= 0) {
      problem = " cannot be read: " + system_reason();
      ::close(fd);
    }
    cannot_read(unit, path, problem);
  }
  Unit& u = reconnect(unit);
  u.kind = UnitKind::direct_file;
  u.name = path;
  u.file = f;
  u.record_length = record_length;
}

void open_window_unit(int unit, std::string_view caption, bool focus_on_output) {
  const auto lock = lock_units();
  Unit& u = reconnect(unit);
  u.kind = UnitKind::window;
  u.name = std::string(caption);
  window_shell::open_window(unit, caption, focus_on_output);
}

void close_unit(int unit, CloseStatus status) {
  const auto lock = lock_units();
  auto it = units.find(unit);
  if (it == units.end()) return;
  if (it->second.kind == UnitKind::console) {
    end_open_line(unit, it->second);
    return;
  }
  Unit closing = std::move(it->second);
  units.erase(it);
  disconnect(unit, closing, status);
}

bool is_connected(int unit) {
  const auto lock = lock_units();
  return unit == console_unit || units.count(unit) > 0;
}

std::vector<std::string> flush_and_close_all_units(OpenLines open_lines) {
  const auto lock = lock_units();
  std::vector<std::string> failures;
  while (!units.empty()) {
    auto it = units.begin();
    const int number = it->first;
    Unit closing = std::move(it->second);
    units.erase(it);
    // Windows stay with the frame.
    if (std::string failure = finish_unit(number, closing, open_lines); !failure.empty())
      failures.push_back(std::move(failure));
    release_hold(closing);
  }
  remove_unwritten_outputs();
  std::fflush(stdout);
  std::fflush(stderr);
  return failures;
}

void set_error_log(int unit) {
  const auto lock = lock_units();
  error_log_unit = unit;
}

void write_error_log(std::string_view text) {
  const auto lock = lock_units();
  const auto it = units.find(error_log_unit);
  if (error_log_unit == 0 || it == units.end()) return;
  Unit& u = it->second;
  if (u.kind != UnitKind::text_file || u.write_failed) return;
  // The error cuts the run short: a line left open is dropped, as the exit hook
  // drops it, and the message stands on a line of its own. A failure here shows when
  // the log is closed, with the log's own name.
  u.line_open = false;
  u.open_text.clear();
  std::string line(1, ' ');
  line += text;
  write_text_line(error_log_unit, u, line);
}

std::string file_of_unit(int unit) {
  const auto lock = lock_units();
  const auto it = units.find(unit);
  if (it == units.end() ||
      (it->second.kind != UnitKind::text_file && it->second.kind != UnitKind::direct_file))
    return {};
  return it->second.name;
}

std::string name_beside(int unit, std::string_view name) {
  const std::string trimmed = trimmed_name(name);
  if (trimmed.empty() || trimmed.front() == '/') return trimmed;
  const std::string beside = file_of_unit(unit);
  if (beside.empty()) return trimmed;
  return (fs::path(beside).parent_path() / trimmed).string();
}

ReadResult read_line(int unit, std::string& text, std::size_t length, Branches branches) {
  const auto lock = lock_units();
  Unit& u = text_file(unit, "read line");
  ensure_readable(unit, u);
  if (u.position >= u.lines.size()) {
    if (branches.on_end) return ReadResult::end;
    run_time_error_box(describe(unit, u) + ": " + file_ended(u) + ", expected a line");
  }
  text = u.lines.line(u.position++);
  if (length != whole_line) text.resize(length, ' ');
  return ReadResult::ok;
}

ReadResult read_values(int unit, std::initializer_list<ReadTarget> targets, Branches branches) {
  const auto lock = lock_units();
  Unit& u = text_file(unit, "read values");
  ensure_readable(unit, u);
  const std::size_t first_line = u.position;
  auto next_line = [&u](std::string_view& line) {
    if (u.position >= u.lines.size()) return false;
    line = u.lines.line(u.position++);
    return true;
  };
  FreeFormatOutcome outcome = read_free_format(targets, next_line);
  if (outcome.result == ReadResult::ok || take_branch(outcome.result, branches))
    return outcome.result;
  record_read_failed(unit, outcome, first_line + 1);
}

void record_read_failed(int unit, const FreeFormatOutcome& outcome, std::size_t first_line,
                        std::string_view begins, std::string_view earlier) {
  const auto lock = lock_units();
  const Unit& u = text_file(unit, "read values");
  if (outcome.result == ReadResult::end) {
    // The record starts on its first line that holds anything; one that met only
    // blank lines, or none, before the end began on no line of the file.
    std::size_t start = first_line;
    while (start >= 1 && start <= u.position &&
           u.lines.line(start - 1).find_first_not_of(" \t\r\f\v") == std::string_view::npos)
      ++start;
    const std::string started = start >= 1 && start <= u.position
                                    ? " (record starting at line " + std::to_string(start) + ")"
                                    : "";
    run_time_error_box(describe(unit, u) + ": " + file_ended(u) + started + ": " + outcome.message +
                       std::string(earlier));
  }
  run_time_error_box(describe(unit, u) + ", line " + std::to_string(u.position) +
                     std::string(begins) + ": " + outcome.message + std::string(earlier));
}

ReadResult read_internal(std::string_view text, std::initializer_list<ReadTarget> targets,
                         std::string_view where, Branches branches) {
  bool given = false;
  auto next_line = [&](std::string_view& line) {
    if (given) return false;
    given = true;
    line = text;
    return true;
  };
  FreeFormatOutcome outcome = read_free_format(targets, next_line);
  if (outcome.result == ReadResult::ok || take_branch(outcome.result, branches))
    return outcome.result;
  const char* what = outcome.result == ReadResult::end ? ": end of the text: " : ": ";
  run_time_error_box(std::string(where) + what + outcome.message);
}

ReadResult read_record(int unit, std::span<std::byte> record, Branches branches) {
  const auto lock = lock_units();
  Unit& u = connected(unit);
  if (u.kind != UnitKind::direct_file)
    run_time_error_box(describe(unit, u) + ": read record needs a direct-access unit");
  const std::size_t number = u.next_record + 1;
  const std::string place = describe(unit, u) + ", record " + std::to_string(number);
  if (record.size() != u.record_length)
    run_time_error_box(place + ": record buffer of " + std::to_string(record.size()) +
                       " bytes, expected " + std::to_string(u.record_length));
  if (std::fseek(u.file, static_cast<long>(u.next_record * u.record_length), SEEK_SET) != 0)
    run_time_error_box(place + ": cannot seek: " + system_reason());
  const std::size_t got = std::fread(record.data(), 1, record.size(), u.file);
  if (got == 0 && !std::ferror(u.file)) {
    if (branches.on_end) return ReadResult::end;
    run_time_error_box(place + ": end of file, expected a record of " +
                       std::to_string(u.record_length) + " bytes");
  }
  if (got != record.size()) {
    if (branches.on_error) return ReadResult::error;
    run_time_error_box(place + ": short record of " + std::to_string(got) + " bytes, expected " +
                       std::to_string(u.record_length));
  }
  ++u.next_record;
  return ReadResult::ok;
}

std::size_t next_record_number(int unit) {
  const auto lock = lock_units();
  return connected(unit).next_record + 1;
}

std::size_t last_line_number(int unit) {
  const auto lock = lock_units();
  return text_file(unit, "line number").position;
}

void backspace_unit(int unit) {
  const auto lock = lock_units();
  Unit& u = connected(unit);
  if (u.kind == UnitKind::direct_file) {
    if (u.next_record > 0) --u.next_record;
    return;
  }
  Unit& t = text_file(unit, "backspace");
  end_open_line(unit, t);
  ensure_readable(unit, t);
  if (t.position > 0) --t.position;
}

void rewind_unit(int unit) {
  const auto lock = lock_units();
  Unit& u = connected(unit);
  if (u.kind == UnitKind::direct_file) {
    u.next_record = 0;
    return;
  }
  Unit& t = text_file(unit, "rewind");
  end_open_line(unit, t);
  ensure_readable(unit, t);
  t.position = 0;
}

bool end_of_file(int unit) {
  const auto lock = lock_units();
  Unit& u = connected(unit);
  if (u.kind == UnitKind::direct_file) {
    struct stat info {};
    if (::fstat(fileno(u.file), &info) != 0)
      run_time_error_box(describe(unit, u) + ": cannot query its size: " + system_reason());
    return u.next_record * u.record_length >= static_cast<std::size_t>(info.st_size);
  }
  Unit& t = text_file(unit, "end of file test");
  if (t.out != nullptr) return true;  // writing happens at the end
  ensure_readable(unit, t);
  return t.position >= t.lines.size();
}

void write_formatted(int unit, std::string_view format, const FormatItems& items) {
  const auto lock = lock_units();
  Unit& u = connected(unit);
  if (u.kind == UnitKind::direct_file)
    run_time_error_box(describe(unit, u) + ": a direct-access unit takes no text lines");
  std::string error;
  RenderedLines rendered = render_onto(format, items.items(), u.open_text, u.line_open, error);
  if (!error.empty()) run_time_error_box(describe(unit, u) + ": " + error);
  u.line_open = false;
  u.open_text.clear();
  const std::size_t complete =
      rendered.open_line ? rendered.lines.size() - 1 : rendered.lines.size();
  for (std::size_t i = 0; i < complete; ++i) emit_line(unit, u, rendered.lines[i]);
  if (rendered.open_line) {
    u.line_open = true;
    u.open_text = std::move(rendered.lines.back());
  }
}

void write_free_format(int unit, const FormatItems& items) {
  const auto lock = lock_units();
  Unit& u = connected(unit);
  end_open_line(unit, u);
  // With items the line starts with a blank, its carriage control.
  emit_line(unit, u, render_free_format(items.items()));
}

std::string write_internal(std::size_t length, std::string_view format, const FormatItems& items) {
  std::string error;
  RenderedLines rendered = render_onto(format, items.items(), {}, false, error);
  if (!error.empty()) run_time_error_box("internal write: " + error);
  std::string text = rendered.lines.empty() ? std::string() : rendered.lines.front();
  text.resize(length, ' ');
  return text;
}

}  // namespace runtime
