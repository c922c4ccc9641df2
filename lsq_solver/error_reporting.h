// The solver's error-message layer and storage-stack dump. Silent in normal use: only
// a faulty machine-constant index reaches it. Output goes to the error unit
// (intmach(4)) through the unit I/O run-time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lsq_solver {

// Records and reports an error. option 1: recoverable (returns when the recovery mode
// is 1); 2: fatal. Every other path prints, dumps and stops the process.
void raiseerr(std::string_view text, const std::int32_t& length, const std::int32_t& error_number,
              const std::int32_t& option);

// save_flag not 0: keep the text (length characters, cut to 72) and the number; 0: if
// an error is current, print the kept message.
void store_error_message(std::string_view text, const std::int32_t& length,
                         const std::int32_t& error_number, const std::int32_t& save_flag);

// which 1: the current error number (initially 0), 2: the recovery mode (initially 2).
// Returns the old value; stores new_value when set_flag is not 0.
std::int32_t error_state(const std::int32_t& which, const std::int32_t& new_value,
                         const std::int32_t& set_flag);

// Prints the kept message when an error is current.
void print_error_message();

// stack_dump, then the fatal-path hook.
void error_dump();
void stack_dump();

// Initialises the storage stack once (size in words of the given type; 4 = double).
void init_storage_stack(const std::int32_t& flag, const std::int32_t& size_in_words,
                        const std::int32_t& type);

// The value right-justified with leading zeros in the first n characters of text.
void integer_to_digits(const std::int32_t& n, const std::int32_t& value, std::span<char> text);
std::int32_t ceiling_of(const float& x);
std::int32_t floor_of(const float& x);
// Decimal digits of |x|; 0 for 0.
std::int32_t digit_count(const std::int32_t& x);

// Array printers: per line a blank carriage control, the index of the line's first
// value and as many values as fit in line_length - 7 (1 to 99); runs of equal lines
// are shortened.
void print_logical_array(std::span<const std::int32_t> values, const std::int32_t& count,
                         const std::int32_t& unit, const std::int32_t& line_length);
void print_integer_array(std::span<const std::int32_t> values, const std::int32_t& count,
                         const std::int32_t& unit, const std::int32_t& line_length,
                         const std::int32_t& width);
void print_real_array(std::span<const float> values, const std::int32_t& count,
                      const std::int32_t& unit, const std::int32_t& line_length,
                      const std::int32_t& width, const std::int32_t& digits);
void print_double_array(std::span<const double> values, const std::int32_t& count,
                        const std::int32_t& unit, const std::int32_t& line_length,
                        const std::int32_t& width, const std::int32_t& digits);
// count complex values, each two reals (real and imaginary part) in values.
void print_complex_array(std::span<const float> values, const std::int32_t& count,
                         const std::int32_t& unit, const std::int32_t& line_length,
                         const std::int32_t& width, const std::int32_t& digits);

}  // namespace lsq_solver
