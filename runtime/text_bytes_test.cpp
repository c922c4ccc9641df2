#include "runtime/text_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace runtime {
namespace {

TEST(TextBytes, WhatIsNotTextIsNamedByItsCode) {
  struct Case {
    std::string text;
    const char* first;  // first_non_text
    const char* shown;  // shown_text
  };
  const Case cases[] = {
      {"KM4+000 gendata.dat", "", "KM4+000 gendata.dat"},
      // Letters and signs of other scripts are text: 2, 3 and 4 bytes, and a
      // no-break space just past the C1 range.
      {"Br\xC3\xBC"
       "cke \xE6\x97\xA5 \xF0\x9D\x84\x9E \xC2\xA0",
       "",
       "Br\xC3\xBC"
       "cke \xE6\x97\xA5 \xF0\x9D\x84\x9E \xC2\xA0"},
      {"\x1b[2J", "a non-text byte 0x1B", "<0x1B>[2J"},
      {std::string("STA\0\x01", 5), "a non-text byte 0x00", "STA<0x00><0x01>"},
      {"a\tb\x7f", "a non-text byte 0x09", "a<0x09>b<0x7F>"},
      // 0x9B alone is a terminal's escape sequence introducer; in UTF-8 it is a C1
      // control as a character too.
      {"8\x9b[31m", "a non-text byte 0x9B", "8<0x9B>[31m"},
      {"8\xC2\x9B[31m", "a non-text character U+009B", "8<U+009B>[31m"},
      {"\xC2\x80\xC2\x9F", "a non-text character U+0080", "<U+0080><U+009F>"},
      // Bytes that start no well-formed sequence: each is named.
      {"1.5\xFF", "a non-text byte 0xFF", "1.5<0xFF>"},
      {"x\xC3", "a non-text byte 0xC3", "x<0xC3>"},
      {"\xC3(", "a non-text byte 0xC3", "<0xC3>("},
      {"\xC0\x80", "a non-text byte 0xC0", "<0xC0><0x80>"},            // an overlong NUL
      {"\xE0\x80\x80", "a non-text byte 0xE0", "<0xE0><0x80><0x80>"},  // overlong
      {"\xED\xA0\x80", "a non-text byte 0xED", "<0xED><0xA0><0x80>"},  // a surrogate
      {"\xF4\x90\x80\x80", "a non-text byte 0xF4", "<0xF4><0x90><0x80><0x80>"},
      {"\xF5\x80", "a non-text byte 0xF5", "<0xF5><0x80>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(first_non_text(c.text), c.first);
    EXPECT_EQ(shown_text(c.text), c.shown);
  }
}

}  // namespace
}  // namespace runtime
