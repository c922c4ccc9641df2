#include "backcalc/station_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace backcalc {
namespace {

// `head`, blank-padded so that `tail` begins in column `column`.
std::string at_column(std::string head, std::size_t column, const std::string& tail) {
  head.resize(column - 1, ' ');
  return head + tail;
}

// What the free-format read of a station line gets: the values up to a value that
// column 80 cuts, and that value.
TEST(StationLine, ValuesEndBeforeAValueThatColumn80Cuts) {
  struct Case {
    const char* what;
    std::string line;
    std::string values;  // up to the end of the line as read, column 80
    std::string cut;
    bool past_80;
  };
  const std::string head = "KM4+200 3 10.0 30.0 25.0 0 26.5";
  const std::vector<Case> cases = {
      {"a short line", head + " 20.0", "3 10.0 30.0 25.0 0 26.5 20.0", "", false},
      {"a value that ends in column 80", at_column(head, 77, "20.0"),
       at_column("3 10.0 30.0 25.0 0 26.5", 69, "20.0"), "", false},
      {"a value from column 80 on", at_column(head, 80, "20.0"),
       at_column("3 10.0 30.0 25.0 0 26.5", 72, ""), "20.0", true},
      {"a value across column 80", at_column(head, 78, "20.05 x"),
       at_column("3 10.0 30.0 25.0 0 26.5", 70, ""), "20.05", true},
      {"a TAB in column 80", at_column(head, 80, "\t20.0"),
       at_column("3 10.0 30.0 25.0 0 26.5", 72, "\t"), "", true},
      {"a value from column 81 on", at_column(head, 81, "20.0"),
       at_column("3 10.0 30.0 25.0 0 26.5", 73, ""), "", true},
      {"the drop count across column 80", at_column("KM4+200", 80, "13 10.0"), "", "13", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name;
    std::string_view values;
    ASSERT_EQ(split_station_line(c.line, name, values), StationLine::station);
    std::string_view cut;
    EXPECT_EQ(values_to_column_80(c.line, values, cut), c.values);
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(past_column_80(c.line), c.past_80);
  }
}

}  // namespace
}  // namespace backcalc
