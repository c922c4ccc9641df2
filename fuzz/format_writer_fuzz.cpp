// The format writer on any format: the input's first line is the format, each byte
// after it one item (its top bits the kind, the rest its value; a few values stand
// for infinities and NaNs).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "runtime/format_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using double_limits = std::numeric_limits<double>;
  using float_limits = std::numeric_limits<float>;
  // What a binary record's bytes can hold besides numbers.
  static constexpr std::array<float, 4> special_floats = {
      float_limits::infinity(), -float_limits::infinity(), float_limits::quiet_NaN(),
      float_limits::signaling_NaN()};
  // From below the denormals to beyond the largest double (reached by an overflow, so
  // made once, before the traps are on), and a signalling NaN.
  static const std::array<double, 64> doubles = [] {
    std::array<double, 64> values{};
    for (int value = 0; value < 63; ++value)
      values[static_cast<std::size_t>(value)] =
          std::ldexp(value - 31.63, (value * 37) % 2100 - 1074);
    values[63] = double_limits::signaling_NaN();
    return values;
  }();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  const std::string_view format = input.substr(0, end);
  // On already while the items are made: a float widened to double can trap too.
  fuzz::TrapsOn traps;
  runtime::FormatItems items;
  if (end != std::string_view::npos) {
    for (std::size_t i = end + 1; i < input.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(input[i]);
      const int value = byte & 0x3f;
      switch (byte >> 6) {
        case 0:
          items.add(value - 32);
          break;
        case 1:
          items.add(doubles[static_cast<std::size_t>(value)]);
          break;
        case 2:
          if (value >= 60)
            items.add(special_floats[static_cast<std::size_t>(value - 60)]);
          else
            items.add(static_cast<float>(value) * 3.1e7f);
          break;
        default:
          items.add(std::string_view("\t*ab").substr(0, 1 + value % 4));
          break;
      }
    }
  }
  runtime::render_format(format, items.items());
  return 0;
}
