// The format interpreter: the items of a formatted write and the lines a format
// string renders them into (write_formatted of runtime/units.h writes those lines to
// a unit).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// One item of a formatted write.
struct FormatItem {
  enum class Kind { integer, real, text };
  Kind kind;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string text;
};

// Collects scalars, texts and arrays (each element an item) into write items.
class FormatItems {
 public:
  FormatItems() = default;
  template <typename... Args>
  explicit FormatItems(const Args&... args) {
    (add(args), ...);
  }
  void add(int v) { push_int(v); }
  void add(long v) { push_int(v); }
  void add(long long v) { push_int(v); }
  void add(short v) { push_int(v); }
  void add(unsigned v) { push_int(v); }
  void add(unsigned long v) { push_int(static_cast<std::int64_t>(v)); }
  // Widening a signalling NaN would raise the invalid trap: it is made quiet first.
  void add(float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const bool nan = (bits & 0x7fffffffu) > 0x7f800000u;
    push_real(nan ? std::bit_cast<float>(bits | 0x00400000u) : v);
  }
  void add(double v) { push_real(v); }
  void add(char c) { push_text(std::string(1, c)); }
  void add(const char* s) { push_text(s); }
  void add(const std::string& s) { push_text(s); }
  void add(std::string_view s) { push_text(std::string(s)); }
  template <typename T, std::size_t N>
  void add(std::span<T, N> values) {
    for (const auto& v : values) add(v);
  }
  template <typename T, std::size_t N>
  void add(const std::array<T, N>& values) {
    for (const auto& v : values) add(v);
  }
  const std::vector<FormatItem>& items() const { return items_; }

 private:
  void push_int(std::int64_t v) { items_.push_back({FormatItem::Kind::integer, v, 0.0, {}}); }
  void push_real(double v) { items_.push_back({FormatItem::Kind::real, 0, v, {}}); }
  void push_text(std::string s) {
    items_.push_back({FormatItem::Kind::text, 0, 0.0, std::move(s)});
  }
  std::vector<FormatItem> items_;
};

// Renders a format string (as the programs quote them, with or without the outer
// parentheses) with its items into the text of the lines it produces. `open_line`
// tells whether the write ended at a backslash and left its last line open (the
// last of `lines`, which the next write to the unit continues).
struct RenderedLines {
  std::vector<std::string> lines;
  bool open_line = false;
  bool wrote_nothing = false;  // the first data descriptor found no item
  std::string error;           // a faulty format or an item of the wrong kind; no lines
};
RenderedLines render_format(std::string_view format, const std::vector<FormatItem>& items);

// Renders a write onto the line a previous write left open (`open_text`, when
// `has_open_line`). On a faulty format or an item of the wrong kind, `error` says why
// and the lines are empty.
RenderedLines render_onto(std::string_view format, const std::vector<FormatItem>& items,
                          std::string_view open_text, bool has_open_line, std::string& error);

// Free-format (list-directed) write: items separated by blanks after a leading blank;
// no items give an empty line.
std::string render_free_format(const std::vector<FormatItem>& items);

}  // namespace runtime
