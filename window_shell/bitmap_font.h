// The built-in bitmap font of window pictures.
#pragma once

#include <array>
#include <cstdint>

namespace window_shell {

// Rows of the glyph of `c` from the top; bit 4 is the leftmost column. Characters
// outside printable ASCII have a blank glyph.
std::array<std::uint8_t, 8> glyph_rows(char c);

}  // namespace window_shell
