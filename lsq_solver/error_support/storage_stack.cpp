/*
 * Keeps one global block of 1000 integer storage units whose first ten form a heading: the
 * allocation count, current and maximum use, size, heading size, and units per value for the five
 * types. It also prints that block after a fatal error. init_storage_stack fills the heading once.
 * stack_dump checks the heading, then walks allocation records down from the current use, each
 * record naming the use before it, and prints each allocation in its type's view. Real, double and
 * complex views are bit copies of the integer units. A failed check switches to an unstructured
 * dump in every view.
 */
#include "lsq_solver/error_support/storage_stack.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "lsq_solver/error_support/array_printers.h"
#include "lsq_solver/error_support/number_text.h"
#include "runtime/units.h"

namespace lsq_solver {
namespace {

constexpr std::int32_t stack_words = 500;   // 8-byte words
constexpr std::int32_t stack_units = 1000;  // integer storage units
constexpr std::int32_t heading_units = 10;
// Width in characters passed to every array printer.
constexpr std::int32_t dump_line_length = 132;

// Heading slots (1-based storage units).
constexpr std::int32_t allocation_count_unit = 1;
constexpr std::int32_t current_use_unit = 2;
constexpr std::int32_t maximum_use_unit = 3;
constexpr std::int32_t size_unit = 4;
constexpr std::int32_t heading_size_unit = 5;
// Units 6 to 10 hold the units per value of types 1 to 5, so units_of(type) reads unit 5 + type.
constexpr std::int32_t units_per_type_start = 6;  // logical, integer, real, double, complex

enum StorageType : std::int32_t {
  logical = 1,
  integer = 2,
  real = 3,
  double_precision = 4,
  complex = 5
};

struct StorageStack {
  bool initialised = false;
  std::array<std::int32_t, stack_units> units{};
};
StorageStack storage;

// Maps a 1-based unit number into the array; k must be 1..1000, as nothing checks it.
std::int32_t& unit_at(std::int32_t k) { return storage.units[static_cast<std::size_t>(k - 1)]; }

std::int32_t units_of(std::int32_t type) { return unit_at(units_per_type_start + type - 1); }

// Print widths and significant digits for the integer, real and double columns; complex values use
// the real ones.
struct FieldWidths {
  std::int32_t integer_width;
  std::int32_t real_digits, real_width;
  std::int32_t double_digits, double_width;
};

// Widths from the machine: decimal digits of the integer range, of both mantissas
// and of both exponent ranges.
FieldWidths field_widths(const MachineFacts& facts) {
  const double log10_2 = facts.log10_2;
  FieldWidths w{};
  // For example, with log10_2 = 0.30103 and 31 integer digits, 9.33 rounds up to 10, and one more
  // character gives a width of 11.
  w.integer_width = ceiling_of(static_cast<float>(log10_2 * facts.integer_digits)) + 1;
  w.real_digits = ceiling_of(static_cast<float>(log10_2 * facts.real_mantissa_digits));
  const std::int32_t real_exponent =
      digit_count(floor_of(static_cast<float>(log10_2 * facts.real_largest_exponent)));
  // Digits, exponent digits and five more characters: with 24 mantissa digits and largest exponent
  // 128, 7.22 gives 8 digits and 38.5 floors to 38 (2 digits), so the width is 15.
  w.real_width = w.real_digits + real_exponent + 5;
  w.double_digits = ceiling_of(static_cast<float>(log10_2 * facts.double_mantissa_digits));
  const std::int32_t double_exponent =
      digit_count(floor_of(static_cast<float>(log10_2 * facts.double_largest_exponent)));
  // With 53 and 1024, the same steps give 16 digits and 3 exponent digits, for a width of 24.
  w.double_width = w.double_digits + double_exponent + 5;
  return w;
}

// The other views of the integer block are copied out bit for bit.
std::array<float, stack_units> real_copy{};
// Copies count floats' worth of units from first_unit into one shared buffer, so the span stays
// valid only until the next as_reals call; count must not exceed 1000.
std::span<const float> as_reals(std::int32_t first_unit, std::int32_t count) {
  std::memcpy(real_copy.data(), storage.units.data() + (first_unit - 1),
              static_cast<std::size_t>(count) * sizeof(float));
  return {real_copy.data(), static_cast<std::size_t>(count)};
}

std::array<double, stack_words> double_copy{};
// Each double spans two units, so count doubles read 2·count units from first_unit; count is at
// most 500.
std::span<const double> as_doubles(std::int32_t first_unit, std::int32_t count) {
  std::memcpy(double_copy.data(), storage.units.data() + (first_unit - 1),
              static_cast<std::size_t>(count) * sizeof(double));
  return {double_copy.data(), static_cast<std::size_t>(count)};
}

// Shows used_units units as logicals, integers and reals, and used_units / 2 doubles and complex
// pairs; an odd last unit is left out of those two views.
void unstructured_dump(std::int32_t unit, std::int32_t used_units, const FieldWidths& w) {
  const std::span<const std::int32_t> words(storage.units.data(),
                                            static_cast<std::size_t>(used_units));
  runtime::write_line(unit, "('0logical stack')");
  print_logical_array(words, used_units, unit, dump_line_length);
  runtime::write_line(unit, "('0integer stack')");
  print_integer_array(words, used_units, unit, dump_line_length, w.integer_width);
  runtime::write_line(unit, "('0real stack')");
  print_real_array(as_reals(1, used_units), used_units, unit, dump_line_length, w.real_width,
                   w.real_digits);
  runtime::write_line(unit, "('0double precision stack')");
  print_double_array(as_doubles(1, used_units / 2), used_units / 2, unit, dump_line_length,
                     w.double_width, w.double_digits);
  runtime::write_line(unit, "('0complex stack')");
  print_complex_array(as_reals(1, 2 * (used_units / 2)), used_units / 2, unit, dump_line_length,
                      w.real_width, w.real_digits);
}

// The heading is believed only when its size slot still reads 10, the stack holds at least 12
// units (room for one record), maximum use is not below current use, current use fits the size,
// and the allocation count is not negative.
bool heading_consistent() {
  return unit_at(heading_size_unit) == heading_units && unit_at(size_unit) >= 12 &&
         unit_at(maximum_use_unit) >= unit_at(current_use_unit) &&
         unit_at(current_use_unit) <= unit_at(size_unit) && unit_at(allocation_count_unit) >= 0;
}

// An allocation record: the data, then two units holding its type and the current
// use before it was made.
struct Allocation {
  // Type and previous use are read from the record; pointer, first_unit and count are derived from
  // them.
  std::int32_t type = 0;
  std::int32_t pointer = 0;  // 1-based index of the first value in its type's units
  std::int32_t first_unit = 0;
  std::int32_t count = 0;
  std::int32_t previous_use = 0;
};

// With top 15, unit 14 = 2 (integer, one unit per value) and unit 15 = 10, start is 11, pointer
// and first unit are 11, and 15 − 2 − 11 + 1 gives 3 values.
bool read_allocation(std::int32_t top, Allocation& a) {
  // A top below 12 leaves no room after the heading for a record's two units.
  if (top < heading_units + 2 || top > stack_units) return false;
  a.type = unit_at(top - 1);
  a.previous_use = unit_at(top);
  if (a.type < logical || a.type > complex) return false;
  // The previous use must lie between the heading's end and the record's type unit, so each step
  // of the walk moves down.
  if (a.previous_use < heading_units || a.previous_use > top - 2) return false;
  const std::int32_t per_value = units_of(a.type);
  if (per_value < 1) return false;
  const std::int32_t start = a.previous_use + 1;
  // Data starts at the first unit after the previous use that lies on a whole-value boundary: for
  // a double (2 units) with previous use 11, start 12 gives pointer 7 and first unit 13.
  a.pointer = (start - 1 + per_value - 1) / per_value + 1;
  a.first_unit = (a.pointer - 1) * per_value + 1;
  const std::int32_t data_units = top - 2 - a.first_unit + 1;
  if (data_units < 0) return false;
  // Units that do not fill a whole value are left out of the count.
  a.count = data_units / per_value;
  return true;
}

void print_allocation(std::int32_t unit, std::int32_t number, const Allocation& a,
                      const FieldWidths& w) {
  static constexpr std::array<std::string_view, 5> formats{
      "('0allocation =',I7,',          pointer =',I7,',          type logical')",
      "('0allocation =',I7,',          pointer =',I7,',          type integer')",
      "('0allocation =',I7,',          pointer =',I7,',          type real')",
      "('0allocation =',I7,',          pointer =',I7,',          type double precision')",
      "('0allocation =',I7,',          pointer =',I7,',          type complex')"};
  // type is 1..5 here, since read_allocation rejects any other value.
  runtime::write_line(unit, formats[static_cast<std::size_t>(a.type - 1)], number, a.pointer);
  const std::span<const std::int32_t> words(storage.units.data() + (a.first_unit - 1),
                                            static_cast<std::size_t>(a.count));
  switch (a.type) {
    case logical:
      print_logical_array(words, a.count, unit, dump_line_length);
      break;
    case integer:
      print_integer_array(words, a.count, unit, dump_line_length, w.integer_width);
      break;
    case real:
      print_real_array(as_reals(a.first_unit, a.count), a.count, unit, dump_line_length,
                       w.real_width, w.real_digits);
      break;
    case double_precision:
      print_double_array(as_doubles(a.first_unit, a.count), a.count, unit, dump_line_length,
                         w.double_width, w.double_digits);
      break;
    // Only complex remains; each value takes two reals.
    default:
      print_complex_array(as_reals(a.first_unit, 2 * a.count), a.count, unit, dump_line_length,
                          w.real_width, w.real_digits);
      break;
  }
}

}  // namespace

namespace detail {
// Gives tests write access to the same global units that stack_dump reads.
std::span<std::int32_t> storage_stack_units() { return storage.units; }
}  // namespace detail

void init_storage_stack(const std::int32_t& flag, const std::int32_t& size_in_words,
                        const std::int32_t& type) {
  // Runs once: a nonzero flag or a stack already set up leaves everything as it is.
  if (flag != 0 || storage.initialised) return;
  storage.initialised = true;
  storage.units.fill(0);
  static constexpr std::array<std::int32_t, 5> units_per_type{1, 1, 1, 2, 2};
  for (std::int32_t t = 1; t <= 5; ++t) {
    unit_at(units_per_type_start + t - 1) = units_per_type[static_cast<std::size_t>(t - 1)];
  }
  // A type outside 1..5 counts one unit per word.
  const std::int32_t per_word =
      (type >= 1 && type <= 5) ? units_per_type[static_cast<std::size_t>(type - 1)] : 1;
  unit_at(allocation_count_unit) = 0;
  unit_at(current_use_unit) = heading_units;
  unit_at(maximum_use_unit) = heading_units;
  // The size in units is clamped to 12..1000, so 500 double words give 1000 units.
  unit_at(size_unit) = std::min(std::max(size_in_words * per_word, 12), stack_units);
  unit_at(heading_size_unit) = heading_units;
}

void stack_dump(const MachineFacts& facts) {
  // Sets up a default stack of 500 double words if nothing has, so a dump before any setup still
  // finds a valid heading.
  init_storage_stack(0, stack_words, double_precision);
  const std::int32_t unit = facts.error_unit;
  runtime::write_line(unit, "('1stack dump')");
  const FieldWidths w = field_widths(facts);

  if (!heading_consistent()) {
    runtime::write_line(unit, "('0stack heading is overwritten')");
    runtime::write_line(unit, "(' unstructured dump of the default stack follows')");
    unstructured_dump(unit, stack_units, w);
  } else {
    runtime::write_line(unit, "('0storage parameters')");
    runtime::write_line(unit, "(' logical          ',I7,' storage units')", units_of(logical));
    runtime::write_line(unit, "(' integer          ',I7,' storage units')", units_of(integer));
    runtime::write_line(unit, "(' real             ',I7,' storage units')", units_of(real));
    runtime::write_line(unit, "(' double precision ',I7,' storage units')",
                        units_of(double_precision));
    runtime::write_line(unit, "(' complex          ',I7,' storage units')", units_of(complex));
    runtime::write_line(unit, "('0stack statistics')");
    runtime::write_line(unit, "(' stack size            ',I7)", unit_at(size_unit));
    runtime::write_line(unit, "(' maximum stack used    ',I7)", unit_at(maximum_use_unit));
    runtime::write_line(unit, "(' current stack used    ',I7)", unit_at(current_use_unit));
    runtime::write_line(unit, "(' number of allocations ',I7)", unit_at(allocation_count_unit));
    // The newest allocation's record ends at the current use, and records are walked from the
    // newest down.
    std::int32_t top = unit_at(current_use_unit);
    for (std::int32_t number = unit_at(allocation_count_unit); number >= 1; --number) {
      Allocation a;
      if (!read_allocation(top, a)) {
        runtime::write_line(unit, "('0stack partially overwritten')");
        runtime::write_line(unit, "(' unstructured dump of remaining stack follows')");
        // Only the units below the record that could not be read are dumped.
        unstructured_dump(unit, std::min(top, stack_units), w);
        break;
      }
      print_allocation(unit, number, a, w);
      // The next record ends where this allocation began.
      top = a.previous_use;
    }
  }
  runtime::write_line(unit, "('0end of stack dump')");
}

}  // namespace lsq_solver
