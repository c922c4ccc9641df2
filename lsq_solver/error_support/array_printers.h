// The array printers of the storage-stack dump: per line a blank carriage control,
// the index of the line's first value and as many values as fit in line_length - 7
// (1 to 99); runs of equal lines are shortened.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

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
