/*
 * Reads free-format records from a unit while a RecordTrail notes the first non-blank line and the
 * last line each record used, so that a message can name them. read_record resets the trail, then
 * hands read_free_format one line at a time through a callback that updates it. read_record_values
 * wraps that and passes the trail's words to record_read_failed when the read fails. The trail
 * keeps the record before only if it spanned lines, so start_record must come before each record's
 * first line.
 */
#include "runtime/record_reader.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/units_internal.h"

namespace runtime {
namespace {

// A record ran on when it began on a line and used a later one: first 5 and last 6 does; 5 and 5,
// or a first of 0, does not.
bool runs_on(std::size_t first, std::size_t last) { return first > 0 && last > first; }

}  // namespace

void RecordTrail::start_record() {
  // Only the record read just before can have moved this one: a record that ran on
  // further up the file, with others read well after it, has nothing to do with it.
  const bool ran_on = runs_on(first_line, last_line);
  earlier_first = ran_on ? first_line : 0;
  earlier_last = ran_on ? last_line : 0;
  first_line = 0;
  last_line = 0;
}

void RecordTrail::line_read(std::size_t line) {
  start_record();
  first_line = line;
  last_line = line;
}

std::string RecordTrail::begins() const {
  if (!runs_on(first_line, last_line)) return {};
  return ", in the record that begins on line " + std::to_string(first_line);
}

std::string RecordTrail::earlier() const {
  if (runs_on(first_line, last_line) || earlier_first == 0) return {};
  return " (the record that begins on line " + std::to_string(earlier_first) + " runs onto line " +
         std::to_string(earlier_last) + ")";
}

FreeFormatOutcome read_record(int unit, std::initializer_list<ReadTarget> targets,
                              RecordTrail& trail) {
  std::string line;
  trail.start_record();
  return read_free_format(targets, [unit, &line, &trail](std::string_view& text) {
    if (read_line(unit, line, whole_line, {.on_end = true}) != ReadResult::ok) return false;
    const std::size_t number = last_line_number(unit);
    // Blank lines before the first value do not mark where the record begins; once it has begun,
    // every further line read, blank or not, moves last_line on.
    if (trail.first_line == 0 && line.find_first_not_of(" \t\r\f\v") != std::string::npos)
      trail.first_line = number;
    if (trail.first_line > 0) trail.last_line = number;
    text = line;
    return true;
  });
}

void read_record_values(int unit, std::initializer_list<ReadTarget> targets, RecordTrail& trail) {
  // Taken before the read moves the unit on: the line after the last one read, handed to
  // record_read_failed.
  const std::size_t start = last_line_number(unit) + 1;
  const FreeFormatOutcome outcome = read_record(unit, targets, trail);
  if (outcome.result != ReadResult::ok)
    record_read_failed(unit, outcome, start, trail.begins(), trail.earlier());
}

}  // namespace runtime
