// The format writer on any format: the input's first line is the format, each byte
// after it one item (its top bits the kind, the rest its value).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "runtime/format_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  const std::string_view format = input.substr(0, end);
  runtime::FormatItems items;
  if (end != std::string_view::npos) {
    for (std::size_t i = end + 1; i < input.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(input[i]);
      const int value = byte & 0x3f;
      switch (byte >> 6) {
        case 0:
          items.add(value - 32);
          break;
        case 1:  // from below the denormals to beyond the largest double
          items.add(std::ldexp(value - 31.63, (value * 37) % 2100 - 1074));
          break;
        case 2:
          items.add(static_cast<float>(value) * 3.1e7f);
          break;
        default:
          items.add(std::string_view("\t*ab").substr(0, 1 + value % 4));
          break;
      }
    }
  }
  fuzz::TrapsOn traps;
  runtime::render_format(format, items.items());
  return 0;
}
