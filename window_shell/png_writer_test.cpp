/*
 * Tests the PNG encoder and its two checksums. The first test compares crc32 and adler32 against
 * their standard check values. The second encodes a 300 by 250 picture and walks the chunks,
 * checking each CRC. It collects the header, palette and image data, then unpacks the stored
 * deflate blocks after the two-byte zlib header. Finally it checks the Adler-32 trailer and
 * compares every row, after its filter byte, with the picture's pixels.
 */
#include "window_shell/png_writer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace window_shell {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Big-endian, as PNG stores lengths, sizes and CRCs; bytes 00 00 01 2C give 300.
std::uint32_t read_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(PngWriter, ChecksumsMatchTheirPublishedCheckValues) {
  EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926U);
  EXPECT_EQ(adler32(bytes_of("Wikipedia")), 0x11E60398U);
  // Adler-32 of no bytes is its starting value 1 (sum a = 1, sum b = 0).
  EXPECT_EQ(adler32({}), 1U);
}

// Reads the file back chunk by chunk, checking every CRC and the stored blocks, and
// rebuilds the pixels; the picture is big enough for several deflate blocks.
TEST(PngWriter, ImageReadsBackAsThePicture) {
  Picture p;
  reset_picture(p, 300, 250, 1);
  for (int y = 0; y < 250; ++y)
    for (int x = 0; x < 300; ++x)
      p.pixels[static_cast<std::size_t>(y * 300 + x)] = static_cast<std::uint8_t>((x + 3 * y) % 16);
  const std::vector<std::uint8_t> png = encode_png(p);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));

  std::vector<std::string> types;
  std::vector<std::uint8_t> zlib, palette, header;
  for (std::size_t at = 8; at < png.size();) {
    const std::uint32_t length = read_u32(png, at);
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // The CRC covers the chunk type and data but not the length, so the span starts 4 bytes in and
    // is length + 4 long.
    const std::span<const std::uint8_t> typed(png.data() + at + 4, length + 4);
    EXPECT_EQ(read_u32(png, at + 8 + length), crc32(typed)) << type;
    const auto data = png.begin() + static_cast<std::ptrdiff_t>(at + 8);
    auto& target = type == "IDAT" ? zlib : type == "PLTE" ? palette : header;
    if (type != "IEND") target.insert(target.end(), data, data + length);
    types.push_back(type);
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 + length.
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  EXPECT_EQ(read_u32(header, 0), 300u);
  EXPECT_EQ(read_u32(header, 4), 250u);
  EXPECT_EQ(header[8], 8);
  EXPECT_EQ(header[9], 3);
  ASSERT_EQ(palette.size(), 48u);
  EXPECT_EQ(palette[14 * 3], 255);  // yellow
  EXPECT_EQ(palette[14 * 3 + 2], 0);

  // 0x78 is the zlib CMF byte for deflate with a 32K window; the FLG byte follows, so the first
  // block header is at offset 2.
  ASSERT_EQ(zlib[0], 0x78);
  std::vector<std::uint8_t> raw;
  std::size_t at = 2;
  int blocks = 0;
  for (bool last = false; !last; ++blocks) {
    // Bit 0 of a block header is BFINAL; bits 1 and 2 are BTYPE, which is 00 for a stored block.
    last = (zlib[at] & 1) != 0;
    ASSERT_EQ(zlib[at] & 6, 0);  // stored
    // LEN and NLEN are little-endian, and NLEN must be the one's complement of LEN.
    const unsigned len = zlib[at + 1] | (zlib[at + 2] << 8);
    const unsigned nlen = zlib[at + 3] | (zlib[at + 4] << 8);
    ASSERT_EQ(len ^ nlen, 0xFFFFu);
    raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5),
               zlib.begin() + static_cast<std::ptrdiff_t>(at + 5 + len));
    at += 5 + len;
  }
  // 301 * 250 = 75250 raw bytes exceed the 65535 a stored block can hold, so at least two blocks
  // are needed.
  EXPECT_GT(blocks, 1);
  EXPECT_EQ(read_u32(zlib, at), adler32(raw));
  EXPECT_EQ(at + 4, zlib.size());
  // Each row is led by one filter byte, so it takes 301 bytes for 300 pixels.
  ASSERT_EQ(raw.size(), 301u * 250u);
  for (int y = 0; y < 250; ++y) {
    ASSERT_EQ(raw[static_cast<std::size_t>(y * 301)], 0);  // filter type none
    for (int x = 0; x < 300; ++x)
      ASSERT_EQ(raw[static_cast<std::size_t>(y * 301 + 1 + x)], pixel_at(p, x, y));
  }
}

}  // namespace
}  // namespace window_shell
