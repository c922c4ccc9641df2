// The solver's error-message layer. Silent in normal use: only a faulty
// machine-constant index reaches it. It writes to the error unit and tells its
// caller by an ErrorAction what is to happen next; it never ends the process itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "lsq_solver/error_support/machine_facts.h"

namespace lsq_solver {

// Records and reports an error. option 1: recoverable (resume when the recovery mode
// is 1, else stop); 2: fatal (the message and the stack dump, then stop). Every other
// path prints, dumps the stack and asks for the stop too.
ErrorAction raiseerr(const MachineFacts& facts, std::string_view text, const std::int32_t& length,
                     const std::int32_t& error_number, const std::int32_t& option);

// save_flag not 0: keep the text (length characters, cut to 72) and the number; 0: if
// an error is current, print the kept message.
void store_error_message(const MachineFacts& facts, std::string_view text,
                         const std::int32_t& length, const std::int32_t& error_number,
                         const std::int32_t& save_flag);

// which 1: the current error number (initially 0), 2: the recovery mode (initially 2).
// Returns the old value; stores new_value when set_flag is not 0.
std::int32_t error_state(const std::int32_t& which, const std::int32_t& new_value,
                         const std::int32_t& set_flag);

// Prints the kept message when an error is current.
void print_error_message(const MachineFacts& facts);

// The storage-stack dump of a fatal error; the caller runs the fatal-path hook
// before it stops (ErrorAction::stop_after_dump).
void error_dump(const MachineFacts& facts);

}  // namespace lsq_solver
