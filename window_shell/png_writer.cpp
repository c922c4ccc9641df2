/*
 * Encodes a Picture as a PNG file image: the signature, an IHDR header, a PLTE chunk holding the
 * 16 palette colours, one IDAT chunk and an empty IEND. The IDAT data is a zlib stream of stored,
 * uncompressed deflate blocks, so each palette index goes out as it is. Every chunk ends with a
 * CRC-32 over its type and data. write_png encodes first and only then opens the file.
 */
#include "window_shell/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace window_shell {
namespace {

// Remainders of each byte value under the reflected CRC-32 polynomial, eight shift steps per
// entry, computed at compile time for crc32's byte-at-a-time loop.
constexpr std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto crc_values = crc_table();

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts only the data, but the CRC covers type and data, so `start` is taken after the
// length field is written.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32(std::span<const std::uint8_t>(out.data() + start, out.size() - start)));
}

// The zlib stream of `raw` in stored deflate blocks of at most 65535 bytes.
std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> raw) {
  constexpr std::size_t block_limit = 65535;
  // The zlib header: deflate with a 32K window, and a check value that makes 0x7801 a multiple of
  // 31.
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t at = 0;
  // A do-while, so an empty `raw` still yields one empty final block. For example, 70000 bytes
  // give a 65535-byte block, then a final block of 4465.
  do {
    const std::size_t length = std::min(block_limit, raw.size() - at);
    const bool final_block = at + length == raw.size();
    // This header byte carries BFINAL in bit 0 and block type 00 (stored); LEN and its complement
    // follow, low byte first.
    out.push_back(final_block ? 1 : 0);
    const auto len = static_cast<std::uint16_t>(length);
    const auto nlen = static_cast<std::uint16_t>(~len);
    out.push_back(static_cast<std::uint8_t>(len & 0xFF));
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.push_back(static_cast<std::uint8_t>(nlen & 0xFF));
    out.push_back(static_cast<std::uint8_t>(nlen >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  // The Adler-32 of the uncompressed bytes closes the stream, most significant byte first.
  put_u32(out, adler32(raw));
  return out;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFU;
  for (const std::uint8_t b : bytes) c = crc_values[(c ^ b) & 0xFFU] ^ (c >> 8);
  return c ^ 0xFFFFFFFFU;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t modulus = 65521;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : bytes) {
    a = (a + byte) % modulus;
    b = (b + a) % modulus;
  }
  return (b << 16) | a;
}

std::vector<std::uint8_t> encode_png(const Picture& picture) {
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, static_cast<std::uint32_t>(picture.width));
  put_u32(header, static_cast<std::uint32_t>(picture.height));
  // Bit depth 8 with colour type 3, so each byte is a palette index.
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette, deflate, no filter, no interlace
  put_chunk(out, "IHDR", header);

  std::vector<std::uint8_t> palette;
  for (const Rgb& c : palette_rgb) palette.insert(palette.end(), {c.red, c.green, c.blue});
  put_chunk(out, "PLTE", palette);

  // Each row is led by its filter type, 0 (none).
  const auto width = static_cast<std::size_t>(picture.width);
  std::vector<std::uint8_t> raw;
  // Each row takes width + 1 bytes, the extra one being its filter type.
  raw.reserve((width + 1) * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);
    const auto row = picture.pixels.begin() + static_cast<std::ptrdiff_t>(y * width);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width));
  }
  put_chunk(out, "IDAT", zlib_stored(raw));
  put_chunk(out, "IEND", {});
  return out;
}

bool write_png(const std::string& path, const Picture& picture) {
  const std::vector<std::uint8_t> bytes = encode_png(picture);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is checked too, because buffered bytes may fail to be written only when the file is
  // closed.
  return std::fclose(file) == 0 && written;
}

}  // namespace window_shell
