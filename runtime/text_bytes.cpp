#include "runtime/text_bytes.h"

#include <cstddef>
#include <cstdint>

namespace runtime {
namespace {

// A piece of text from `at` on: its length in bytes, and whether it is text.
struct Piece {
  std::size_t length = 1;
  bool text = true;
  char32_t code_point = 0;  // of a multi-byte piece
};

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no
// surrogates, nothing beyond U+10FFFF. A byte that starts no well-formed sequence is a
// piece of its own, so that each such byte is named.
Piece piece_at(std::string_view text, std::size_t at) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, lead >= 0x20 && lead != 0x7f, lead};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the byte after the lead
  char32_t code_point = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code_point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code_point = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return {1, false, lead};
  }
  if (at + length > text.size()) return {1, false, lead};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) return {1, false, lead};
    code_point = (code_point << 6) | (next & 0x3f);
  }
  return {length, code_point > 0x9f, code_point};
}

std::string hex(std::uint32_t value, int digits) {
  constexpr std::string_view hex_digits = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    out[static_cast<std::size_t>(i)] = hex_digits[value & 0xf];
  return out;
}

// "0x9B" for a byte, "U+0085" for a C1 control character.
std::string code_of(const Piece& piece) {
  if (piece.length == 1) return "0x" + hex(piece.code_point, 2);
  return "U+" + hex(piece.code_point, 4);
}

}  // namespace

std::string first_non_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Piece piece = piece_at(text, at);
    if (!piece.text)
      return (piece.length == 1 ? "a non-text byte " : "a non-text character ") + code_of(piece);
    at += piece.length;
  }
  return {};
}

std::string shown_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Piece piece = piece_at(text, at);
    if (piece.text)
      shown.append(text.substr(at, piece.length));
    else
      shown.append("<").append(code_of(piece)).append(">");
    at += piece.length;
  }
  return shown;
}

}  // namespace runtime
