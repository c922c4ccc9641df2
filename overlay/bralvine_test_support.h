// Test support for end-to-end runs of the real bralvine on a copy of the example.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>

#include "runtime/program_test_support.h"

namespace overlay::testing {

inline const std::filesystem::path example_folder =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "bralvine";

// A temporary copy of the example set.
class Workspace : public runtime::testing::RunFolder {
 public:
  Workspace() : RunFolder("bralvine") { copy_from(example_folder); }

  runtime::testing::ProgramRun run() const { return RunFolder::run(BRALVINE_EXE, "bralvine.cmd"); }

  // Patches a little-endian value into record `record` (1-based) of the station file.
  template <typename T>
  void patch_station(int record, std::size_t offset, T value) const {
    std::string bytes = read("stations.dat");
    const auto bits =
        std::bit_cast<std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes[231 * static_cast<std::size_t>(record - 1) + offset + i] =
          static_cast<char>((bits >> (8 * i)) & 0xff);
    write("stations.dat", bytes);
  }
};

}  // namespace overlay::testing
