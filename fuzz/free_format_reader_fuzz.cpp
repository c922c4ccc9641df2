// The free-format reader on any text: the first byte picks the targets of each
// record (integers of both sizes, reals of both sizes, arrays), the rest is the
// lines. A record that fails ends the input, as it ends a run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "runtime/free_format_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pattern = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto next_line = [&text](std::string_view& line) {
    if (text.empty()) return false;
    const std::size_t end = text.find('\n');
    line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    return true;
  };
  fuzz::TrapsOn traps;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  float f = 0.0f;
  double d = 0.0;
  std::array<float, 4> floats{};
  std::array<std::int32_t, 3> ints{};
  std::array<double, 2> doubles{};
  for (int record = 0; record < 64; ++record) {
    runtime::FreeFormatOutcome outcome;
    switch ((pattern >> (record % 4 * 2)) & 3) {
      case 0:
        outcome = runtime::read_free_format({&i32, &f}, next_line);
        break;
      case 1:
        outcome = runtime::read_free_format({&i16, std::span<float>(floats)}, next_line);
        break;
      case 2:
        outcome = runtime::read_free_format(
            {std::span<std::int32_t>(ints), &d, std::span<double>(doubles)}, next_line);
        break;
      default:
        outcome = runtime::read_free_format({&f, &f, &i16}, next_line);
        break;
    }
    if (outcome.result != runtime::ReadResult::ok) break;
  }
  return 0;
}
