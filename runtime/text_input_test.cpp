/*
 * Checks how TextLines::assign splits bytes into lines at LF and CR LF, keeps a lone CR, drops a
 * UTF-8 signature only at the very start, and which line it reports as the first too long.
 */
#include "runtime/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runtime {
namespace {

std::vector<std::string> lines_in(const std::string& bytes) {
  TextLines lines;
  // Every case here must also have no overlong line, so assign returning 0 is checked each time.
  EXPECT_EQ(lines.assign(bytes), 0u);
  std::vector<std::string> found;
  for (std::size_t i = 0; i < lines.size(); ++i) found.emplace_back(lines.line(i));
  return found;
}

TEST(TextLines, LinesEndAtLfOrCrLfAndTheLastMayHaveNoEnd) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\r", {"a\rb"}},  // a CR inside a line is part of it
      {"\r\n\r\n", {"", ""}},
      {"\xEF\xBB\xBF"
       "1 2\n",
       {"1 2"}},
      {"x\n\xEF\xBB\xBF", {"x", "\xEF\xBB\xBF"}},  // a signature only at the start
  };
  for (const Case& c : cases) EXPECT_EQ(lines_in(c.bytes), c.lines) << c.bytes;
}

TEST(TextLines, TheFirstLineLongerThanALineMayBeIsNamed) {
  const std::string longest(longest_line, 'x');
  TextLines lines;
  EXPECT_EQ(lines.assign("a\n" + longest + "\r\n" + longest), 0u);  // its CR is no part
  EXPECT_EQ(lines.assign("a\n" + longest + "y\n" + longest + "yy"), 2u);
  EXPECT_EQ(lines.assign(longest + "yy"), 1u);
}

}  // namespace
}  // namespace runtime
