/*
 * Keeps the solver's error state in one file-scope ErrorState and builds raiseerr on error_state,
 * store_error_message and print_error_message. raiseerr first records the error number as current.
 * It then stores the text and decides, by option and recovery mode, whether to resume, stop, or
 * print and dump the stack. The current error stays set after a resume, so the caller has to clear
 * it with error_state before the next raiseerr, or that call takes the unrecovered-error path.
 */
#include "lsq_solver/error_support/error_messages.h"

#include <algorithm>
#include <array>
#include <string>

#include "lsq_solver/error_support/number_text.h"
#include "lsq_solver/error_support/storage_stack.h"
#include "runtime/units.h"

namespace lsq_solver {
namespace {

constexpr std::int32_t message_capacity = 72;

struct ErrorState {
  std::int32_t current_error = 0;
  // 2: errors end the process; 1: recoverable errors return to the caller.
  std::int32_t recovery_mode = 2;
  // Holds at most 72 characters with no terminator; message_length tells how many are valid.
  std::array<char, message_capacity> message{};
  std::int32_t message_length = 0;
  std::int32_t message_error = 0;
};
ErrorState error_state_data;

}  // namespace

std::int32_t error_state(const std::int32_t& which, const std::int32_t& new_value,
                         const std::int32_t& set_flag) {
  // Any which other than 2 selects the current error number.
  std::int32_t& entry =
      (which == 2) ? error_state_data.recovery_mode : error_state_data.current_error;
  const std::int32_t old = entry;
  if (set_flag != 0) entry = new_value;
  return old;
}

void store_error_message(const MachineFacts& facts, std::string_view text,
                         const std::int32_t& length, const std::int32_t& error_number,
                         const std::int32_t& save_flag) {
  if (save_flag == 0) {
    if (error_state_data.current_error != 0) print_error_message(facts);
    return;
  }
  // Keeps the shorter of length and the text's size, clamped to 0..72. Example: length 75 with a
  // 75-character text keeps the first 72.
  const std::int32_t kept = std::clamp<std::int32_t>(
      std::min<std::int32_t>(length, static_cast<std::int32_t>(text.size())), 0, message_capacity);
  std::copy_n(text.begin(), kept, error_state_data.message.begin());
  error_state_data.message_length = kept;
  error_state_data.message_error = error_number;
}

void print_error_message(const MachineFacts& facts) {
  if (error_state_data.current_error == 0) return;
  const std::int32_t unit = facts.error_unit;
  runtime::write_line(unit, "(' error ',I4,' in ')", error_state_data.message_error);
  // The message is kept one character per word; the repeat width comes from the
  // characters per integer.
  std::string format = "(3x,72axx)";
  // characters_per_integer goes into the slot at 7; for example, 1 gives (3x,72a01), one character
  // per field.
  integer_to_digits(2, facts.characters_per_integer, std::span<char>(format).subspan(7, 2));
  runtime::FormatItems items;
  for (std::int32_t i = 0; i < error_state_data.message_length; ++i) {
    items.add(error_state_data.message[static_cast<std::size_t>(i)]);
  }
  runtime::write_formatted(unit, format, items);
}

void error_dump(const MachineFacts& facts) { stack_dump(facts); }

ErrorAction raiseerr(const MachineFacts& facts, std::string_view text, const std::int32_t& length,
                     const std::int32_t& error_number, const std::int32_t& option) {
  const std::int32_t unit = facts.error_unit;
  // A fatal end: what is current goes out with the stack dump.
  const auto fatal = [&] {
    error_dump(facts);
    return ErrorAction::stop_after_dump;
  };
  if (length <= 0) {
    runtime::write_line(unit, "('1error    1 in raiseerr - message length not positive.')");
    return fatal();
  }
  const std::int32_t n = std::min(length, message_capacity);
  if (error_number == 0) {
    runtime::write_line(unit,
                        "('1error    2 in raiseerr - cannot have nerr=0',/,/,' the current "
                        "error message follows',/,/,/)");
    store_error_message(facts, text, n, error_number, 1);
    // The current error must be non-zero here, or print_error_message would return without
    // printing.
    error_state(1, 1, 1);
    print_error_message(facts);
    return fatal();
  }
  const std::int32_t previous = error_state(1, error_number, 1);
  if (previous != 0) {
    runtime::write_line(unit,
                        "('1error    3 in raiseerr -',' an unrecovered error followed by another "
                        "error.',/,/,' the previous and current error messages follow.',/,/,/)");
    // The previous message is printed before the store overwrites it in the single message buffer.
    print_error_message(facts);
    store_error_message(facts, text, n, error_number, 1);
    print_error_message(facts);
    return fatal();
  }
  store_error_message(facts, text, n, error_number, 1);
  if (option == 1) {
    // Resuming leaves current_error set to error_number.
    if (error_state_data.recovery_mode == 1) return ErrorAction::resume;
    print_error_message(facts);
    return ErrorAction::stop;
  }
  if (option == 2) {
    print_error_message(facts);
    return fatal();
  }
  runtime::write_line(unit,
                      "('1error    4 in raiseerr - bad value for iopt',/,/,' the current error "
                      "message follows',/,/,/)");
  print_error_message(facts);
  return fatal();
}

}  // namespace lsq_solver
