// Input text as messages show it. A message is a line for a terminal, a window or a
// log, so a piece of input that is not text there is named by its code and never
// passed on: a C0 control or DEL (a terminal obeys an escape, shows nothing for a NUL),
// a byte that is no part of valid UTF-8 (0x9B alone is the start of an escape sequence
// to a terminal; 0xFF shows as garbage), and a C1 control, U+0080 to U+009F, written
// in UTF-8. Valid UTF-8 text, non-ASCII letters included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The first piece of `text` that is not text, named: "a non-text byte 0x9B", or "a
// non-text character U+0085" for a C1 control; an empty text when `text` is all text.
std::string first_non_text(std::string_view text);

// `text` with each piece that is not text replaced by its code in angle brackets:
// "STA<0x1B>[2J", "KM<U+0085>1"; text that holds none comes back as it is.
std::string shown_text(std::string_view text);

}  // namespace runtime
