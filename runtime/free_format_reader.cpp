/*
 * Reads free-format (list-directed) input into typed variables. read_free_format first flattens
 * the targets into one slot per scalar, then takes lines from next_line and splits them into
 * tokens at blanks and commas. It handles null values and r*value repeats, and stores each value
 * through parse_integer or parse_real, which check the range of the target's type. A bad field
 * stops the read with a message that shows the field. Running out of lines stops it with a count
 * of the values still missing.
 */
#include "runtime/free_format_reader.h"

#include <cctype>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "runtime/text_bytes.h"

namespace runtime {
namespace {

// A slot is one scalar destination: the kind says which of the four types `target` points to, and
// store casts back by it.
enum class SlotKind { int16, int32, real32, real64 };
struct Slot {
  SlotKind kind;
  void* target;
};

// Spans expand element by element in their given order, so the n-th value read fills the n-th
// slot; the slots point into the caller's storage, which must outlive the read.
std::vector<Slot> flatten(std::initializer_list<ReadTarget> targets) {
  std::vector<Slot> slots;
  for (const auto& t : targets) {
    std::visit(
        [&slots](auto&& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::int16_t*>) slots.push_back({SlotKind::int16, v});
          if constexpr (std::is_same_v<T, std::int32_t*>) slots.push_back({SlotKind::int32, v});
          if constexpr (std::is_same_v<T, float*>) slots.push_back({SlotKind::real32, v});
          if constexpr (std::is_same_v<T, double*>) slots.push_back({SlotKind::real64, v});
          if constexpr (std::is_same_v<T, std::span<std::int16_t>>)
            for (auto& e : v) slots.push_back({SlotKind::int16, &e});
          if constexpr (std::is_same_v<T, std::span<std::int32_t>>)
            for (auto& e : v) slots.push_back({SlotKind::int32, &e});
          if constexpr (std::is_same_v<T, std::span<float>>)
            for (auto& e : v) slots.push_back({SlotKind::real32, &e});
          if constexpr (std::is_same_v<T, std::span<double>>)
            for (auto& e : v) slots.push_back({SlotKind::real64, &e});
        },
        t);
  }
  return slots;
}

// The smallest magnitude that rounds to infinity as a 4-byte float: the largest
// float plus half of its last place (which rounds to the even 2^128).
constexpr double float_overflow_threshold = 0x1.ffffffp+127;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool is_separator(char c) { return is_blank(c) || c == ','; }

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  out.append(text);
  out.push_back('\'');
  return out;
}

// A field as a message shows it: quoted, or, when it holds what is not text (a NUL of
// a binary file, an escape, a byte outside UTF-8), the first such piece by its code,
// which a terminal would not show or would obey.
std::string shown_field(std::string_view text) {
  // A non-empty name from first_non_text means the field holds a piece that is not text, and that
  // name is shown instead of the quoted field.
  if (std::string named = first_non_text(text); !named.empty()) return named;
  return quote(text);
}

// On failure the target keeps its old value and `message` says why; store writes only after a
// parse succeeds.
bool store(const Slot& slot, std::string_view text, std::string& message) {
  switch (slot.kind) {
    case SlotKind::int16:
    case SlotKind::int32: {
      const bool small = slot.kind == SlotKind::int16;
      std::int64_t value = 0;
      if (!parse_integer(text,
                         small ? std::numeric_limits<std::int16_t>::min()
                               : std::numeric_limits<std::int32_t>::min(),
                         small ? std::numeric_limits<std::int16_t>::max()
                               : std::numeric_limits<std::int32_t>::max(),
                         value, message))
        return false;
      // parse_integer has already bounded the value to the target's range, so the narrowing cast
      // keeps it unchanged.
      if (small)
        *static_cast<std::int16_t*>(slot.target) = static_cast<std::int16_t>(value);
      else
        *static_cast<std::int32_t*>(slot.target) = static_cast<std::int32_t>(value);
      return true;
    }
    case SlotKind::real32:
    case SlotKind::real64: {
      double value = 0.0;
      const bool small = slot.kind == SlotKind::real32;
      // For a 4-byte target parse_real rejects what would overflow a float, so the cast below
      // never yields infinity.
      if (!parse_real(text, small, value, message)) return false;
      if (small)
        *static_cast<float*>(slot.target) = static_cast<float>(value);
      else
        *static_cast<double*>(slot.target) = value;
      return true;
    }
  }
  // Reached only for a kind outside the four listed.
  return false;
}

}  // namespace

// Accepts an optional sign followed by digits only; an empty text or a lone sign fails as not an
// integer.
bool parse_integer(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value,
                   std::string& message) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) {
    message = "expected an integer, found " + shown_field(text);
    return false;
  }
  std::int64_t magnitude = 0;
  bool too_big = false;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      message = "expected an integer, found " + shown_field(text);
      return false;
    }
    // Past 2^40 further digits are dropped and the value is flagged, keeping magnitude*10 within
    // int64; a flagged value is always reported out of range.
    if (magnitude > (std::int64_t{1} << 40))
      too_big = true;
    else
      magnitude = magnitude * 10 + (text[i] - '0');
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (too_big || v < low || v > high) {
    message = "integer " + quote(text) + " out of range " + std::to_string(low) + " to " +
              std::to_string(high);
    return false;
  }
  value = v;
  return true;
}

// Rebuilds the field as `normal`, a text strtod accepts: D becomes e, and a bare signed exponent
// ("2.5+3") gets an inserted e ("2.5e+3").
bool parse_real(std::string_view text, bool four_byte, double& value, std::string& message) {
  // [sign] digits [. digits] | [sign] . digits, then [E|D [sign] digits] or [sign digits]
  std::string normal;
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
      normal.push_back(text[i++]);
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal.push_back(text[i++]);
  std::size_t mantissa_digits = digits();
  if (i < text.size() && text[i] == '.') {
    normal.push_back(text[i++]);
    mantissa_digits += digits();
  }
  // Traces: "1.5D-3" gives "1.5e-3"; "1.5E" fails for want of exponent digits; "1.5x" fails since
  // x is neither E, D nor a sign; "." fails with no mantissa digit.
  bool ok = mantissa_digits > 0;
  if (ok && i < text.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (c == 'E' || c == 'D') ++i;
    normal.push_back('e');
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      normal.push_back(text[i++]);
    else if (c != 'E' && c != 'D')
      ok = false;
    ok = ok && digits() > 0 && i == text.size();
  }
  if (!ok) {
    message = "expected a real number, found " + shown_field(text);
    return false;
  }
  // Out-of-range text must not trip the floating-point traps while it is converted.
  // The 4-byte range is tested on the double itself: a conversion to float here
  // could be moved by the compiler past the return of the traps.
  std::fenv_t env;
  // feholdexcept saves the environment, clears the flags and stops traps; the flags strtod raises
  // are cleared before the saved environment returns.
  std::feholdexcept(&env);
  const double v = std::strtod(normal.c_str(), nullptr);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetenv(&env);
  // Example: 3.5e38 is finite as a double but at least the threshold, so it is refused for a float
  // target.
  const bool fits = std::isfinite(v) && (!four_byte || std::fabs(v) < float_overflow_threshold);
  if (!fits) {
    message =
        "real " + quote(text) + " out of range for a " + (four_byte ? "4" : "8") + "-byte real";
    return false;
  }
  value = v;
  return true;
}

// Missing any line at the start gives `end` with the total count expected.
FreeFormatOutcome read_free_format(std::initializer_list<ReadTarget> targets,
                                   const NextLine& next_line) {
  FreeFormatOutcome out;
  const std::vector<Slot> slots = flatten(targets);
  std::string_view line;
  if (!next_line(line)) {
    out.result = ReadResult::end;
    out.message =
        "expected " + std::to_string(slots.size()) + " value" + (slots.size() == 1 ? "" : "s");
    return out;
  }
  std::size_t pos = 0;
  std::size_t filled = 0;
  // A comma seen while after_comma is set marks a null value, so ",5" leaves the first target
  // unchanged and fills the second.
  bool after_comma = true;  // the start of a read counts as just after a separator
  std::string_view repeated;
  int repeats_left = 0;
  bool repeated_null = false;

  while (filled < slots.size()) {
    // A pending repeat is used up before any further text is read; repeats beyond the last slot
    // are never used, since the loop stops when all slots are filled.
    if (repeats_left > 0) {
      --repeats_left;
      // A null repeat such as "3*" skips three targets and leaves them unchanged.
      if (!repeated_null && !store(slots[filled], repeated, out.message)) {
        out.result = ReadResult::error;
        return out;
      }
      ++filled;
      continue;
    }
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    // An exhausted line does not end the read: values continue on the next line, with the comma
    // state carried over.
    if (pos >= line.size()) {
      if (!next_line(line)) {
        out.result = ReadResult::end;
        const std::size_t missing = slots.size() - filled;
        out.message =
            "expected " + std::to_string(missing) + " more value" + (missing == 1 ? "" : "s");
        return out;
      }
      pos = 0;
      continue;
    }
    if (line[pos] == ',') {
      ++pos;
      if (after_comma) ++filled;  // a null value leaves its target as it was
      after_comma = true;
      continue;
    }
    std::size_t end = pos;
    while (end < line.size() && !is_separator(line[end])) ++end;
    std::string_view token = line.substr(pos, end - pos);
    pos = end;
    after_comma = false;
    std::size_t star = token.find('*');
    if (star != std::string_view::npos) {
      std::int64_t count = 0;
      std::string ignored;
      // The count must be 1 to 1000000 and must precede the '*', so "*5" and "0*5" are both
      // refused; parse_integer's own message is dropped for this one.
      if (star == 0 || !parse_integer(token.substr(0, star), 1, 1000000, count, ignored)) {
        out.result = ReadResult::error;
        out.message = "expected a repeat count before '*', found " + shown_field(token);
        return out;
      }
      repeated = token.substr(star + 1);
      repeated_null = repeated.empty();
      repeats_left = static_cast<int>(count);
      continue;
    }
    if (!store(slots[filled], token, out.message)) {
      out.result = ReadResult::error;
      return out;
    }
    ++filled;
  }
  // Text left on the last line after the final slot is not examined.
  return out;
}

}  // namespace runtime
