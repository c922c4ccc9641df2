// PNG images of window pictures, for tests and for saving what a window shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "window_shell/picture.h"

namespace window_shell {

// An 8-bit palette PNG with the window palette; the image data are stored
// uncompressed inside the zlib stream, which every reader accepts.
std::vector<std::uint8_t> encode_png(const Picture& picture);
// False when the file cannot be written.
bool write_png(const std::string& path, const Picture& picture);

std::uint32_t crc32(std::span<const std::uint8_t> bytes);
std::uint32_t adler32(std::span<const std::uint8_t> bytes);

}  // namespace window_shell
