#include "runtime/format_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace runtime {
namespace {

using Lines = std::vector<std::string>;
const std::string tab = "\t";

struct Case {
  std::string format;
  FormatItems items;
  Lines lines;
  bool open_line = false;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    RenderedLines r = render_format(c.format, c.items.items());
    EXPECT_EQ(r.error, "") << c.format;
    EXPECT_EQ(r.lines, c.lines) << c.format;
    EXPECT_EQ(r.open_line, c.open_line) << c.format;
    EXPECT_FALSE(r.wrote_nothing) << c.format;
  }
}

TEST(RenderFormat, FixedPointFields) {
  check({
      {"(a,f8.2)", FormatItems("x", 0.35), {"x     .35"}},  // no zero before the point
      {"(f8.2)", FormatItems(-0.35), {"    -.35"}},
      {"(f8.3)", FormatItems(-0.0), {"    .000"}},
      {"(f6.1)", FormatItems(-0.04), {"   -.0"}},
      {"(f5.0)", FormatItems(12.0), {"  12."}},
      {"(f4.1)", FormatItems(123.45), {"****"}},  // too wide
      {"(f5.2)", FormatItems(12.5), {"12.50"}},
      {"(f4.2)", FormatItems(1.0), {"1.00"}},
      {"(f5.3)", FormatItems(12.5), {"*****"}},
      // Rounding works on the exact binary value, ties away from zero.
      {"(f6.2)", FormatItems(2.675), {"  2.67"}},
      {"(f5.2)", FormatItems(0.125), {"  .13"}},
      {"(f5.2)", FormatItems(-0.125), {" -.13"}},
      {"(f6.2)", FormatItems(9.999), {" 10.00"}},
      // A float item is its exact value promoted to double.
      {"(f12.10)", FormatItems(0.1f), {" .1000000015"}},
      {"(f8.2)", FormatItems(0.35f), {"     .35"}},
      {"(f9.0)", FormatItems(123456.0f), {"  123456."}},
      {"(1x,f7.2)", FormatItems(1e6), {" *******"}},
  });
}

// Without decimals a field whose integer part is 0 would hold no digit at all.
TEST(RenderFormat, ZeroBeforeThePointOnlyWhereTheFieldHasNoOtherDigit) {
  check({
      {"(F10.0)", FormatItems(0.0), {"        0."}},
      {"(a,f9.0)",
       FormatItems("18 KESALs for Design Period : ", 0.0f),
       {"18 KESALs for Design Period :        0."}},
      {"(f5.0)", FormatItems(0.3), {"   0."}},
      {"(f5.0)", FormatItems(0.5), {"   1."}},
      {"(f2.0)", FormatItems(0.0), {"0."}},
      {"(f1.0)", FormatItems(0.0), {"*"}},  // too narrow for "0."
      // A negative value that rounds to zero keeps its sign; negative zero has none.
      {"(f5.0)", FormatItems(-0.3), {"  -0."}},
      {"(f5.0)", FormatItems(-0.0), {"   0."}},
      {"(f2.0)", FormatItems(-0.3), {"**"}},
      {"(-1p,f5.0)", FormatItems(3.0), {"   0."}},
      // With decimals the digits after the point suffice.
      {"(f5.2)", FormatItems(0.0), {"  .00"}},
      {"(f5.1)", FormatItems(-0.04), {"  -.0"}},
  });
}

TEST(RenderFormat, IntegerAndTextFields) {
  check({
      {"(i5)", FormatItems(42), {"   42"}},
      {"(I3)", FormatItems(-5), {" -5"}},
      {"(i2)", FormatItems(123), {"**"}},
      {"(i1)", FormatItems(-5), {"*"}},
      {"(i5.3)", FormatItems(7), {"  007"}},
      {"(a5)", FormatItems("abc"), {"  abc"}},
      {"(a2)", FormatItems("abc"), {"ab"}},
      {"(a10,a1,a,\\)", FormatItems("STA 1     ", tab, "Norm."), {"STA 1     \tNorm."}, true},
      {"(4A1)", FormatItems(tab, tab, tab, tab), {"\t\t\t\t"}},
      {"(3x,72a01)", FormatItems("a", "b"), {"   ab"}},
      {"('Layer',A1,'Poisson''s')", FormatItems(tab), {"Layer\tPoisson's"}},
      {"(10x,a)", FormatItems(""), {"          "}},
      {"(20x, a)",
       FormatItems("Error in Standard File"),
       {std::string(20, ' ') + "Error in Standard File"}},
      {"('Line')", FormatItems(), {"Line"}},
      {"(' ')", FormatItems(), {" "}},
      {"(I1,A1,F4.2,A1,F7.3,A1,F8.2)",
       FormatItems(1, tab, 0.35, tab, 4.0, tab, 500.0),
       {"1\t .35\t  4.000\t  500.00"}},
  });
}

TEST(RenderFormat, ExponentForms) {
  check({
      {"(e10.3)", FormatItems(1.0), {"  .100E+01"}},
      {"(E10.3)", FormatItems(-1234.5), {" -.123E+04"}},
      {"(e10.3)", FormatItems(9.9996), {"  .100E+02"}},
      {"(e10.3)", FormatItems(0.0), {"  .000E+00"}},
      {"(e10.3)", FormatItems(1e-100), {"  .100E-99"}},
      {"(e10.3)", FormatItems(1e-101), {"  .100-100"}},
      {"(e9.3)", FormatItems(-1.0), {"-.100E+01"}},
      {"(e8.3)", FormatItems(-1.0), {"********"}},
      {"(D11.3)", FormatItems(1234.5), {"   .123D+04"}},
      {"(e12.3e3)", FormatItems(2.5), {"   .250E+001"}},
      {"(1p e15.8)", FormatItems(123.456), {" 1.23456000E+02"}},
      {"(1a1,i7,1p e  15.  8)", FormatItems(" ", 3, -0.5), {"       3-5.00000000E-01"}},
      {"(1pe10.3,e10.3)", FormatItems(1.0, 1.0), {" 1.000E+00 1.000E+00"}},
      {"(2E9.2)", FormatItems(0.5, 2.0), {"  .50E+00  .20E+01"}},
  });
}

TEST(RenderFormat, GroupsSlashesAndReversion) {
  check({
      {"(a,10(a1,f6.2,:))",
       FormatItems("Offsets:", tab, 1.0, tab, 2.5),
       {"Offsets:\t  1.00\t  2.50"}},
      {"(a,10(a1,i1,:))", FormatItems("L", tab, 3), {"L\t3"}},
      {"(a)", FormatItems("x", "y"), {"x", "y"}},
      {"(2(i2),i3)", FormatItems(1, 2, 3, 4, 5), {" 1 2  3", " 4 5"}},
      {"(/,'     i     initial x(i)',8X,'d(i)',/,/,(1X,I5,E17.6,E14.3))",
       FormatItems(1, 1.0, 0.5, 2, 3.0, 0.25),
       {"", "     i     initial x(i)        d(i)", "", "     1      .100000E+01      .500E+00",
        "     2      .300000E+01      .250E+00"}},
      {"(/,' ***** x-convergence *****')", FormatItems(), {"", " ***** x-convergence *****"}},
      {"(a,i2,/,a)", FormatItems("n=", 3, "end"), {"n= 3", "end"}},
      // ':' with no items ends the write before the text after it.
      {"(a,:,' tail')", FormatItems("head"), {"head"}},
      {"(a,' tail')", FormatItems("head"), {"head tail"}},
      {"(a,(x))", FormatItems("t"), {"t"}},
      // Reversion to the last group, then to the end of the format.
      {"(a,(i2),'!')", FormatItems("n", 1, 2), {"n 1!", " 2!"}},
  });
}

TEST(RenderFormat, BackslashLeavesTheLineOpenOnlyAfterTheLastItem) {
  check({
      {"(a,\\)", FormatItems("Convergence: "), {"Convergence: "}, true},
      {"(a,5(a1,i2,\\,:))", FormatItems("Layer No:", tab, 1, tab, 2), {"Layer No:\t 1\t 2"}, true},
      {"(a,4(1x,f7.2,\\,:))",
       FormatItems("Thickness (in):", 3.0),
       {"Thickness (in):    3.00"},
       true},
      {"(/,a,5(a1,f8.2,\\,:))", FormatItems("Seed:", tab, 100.0), {"", "Seed:\t  100.00"}, true},
      // Reached while items remain, a backslash does nothing.
      {"(a,\\,a)", FormatItems("x", "y"), {"xy"}},
  });
}

TEST(RenderFormat, BlanksOfXNeedSomethingAfterThemOnTheLine) {
  check({
      // A missing value right after 1x ends the line after the label.
      {"(a,4(1x,f7.2,\\,:))", FormatItems("Thickness (cm):"), {"Thickness (cm):"}},
      {"(a,3x)", FormatItems("end"), {"end"}},
      {"(a,2x,/,a)", FormatItems("a", "b"), {"a", "b"}},
      // An empty item still places the blanks before it.
      {"(10x,a)", FormatItems(""), {"          "}},
  });
}

TEST(RenderFormat, WriteWithoutItemForItsFirstDataDescriptorWritesNothing) {
  for (const char* format : {"(10(a1,f7.1,\\,:))", "(/,a,\\)", "(' x',i3)", "(a)"}) {
    RenderedLines r = render_format(format, FormatItems().items());
    EXPECT_TRUE(r.wrote_nothing) << format;
    EXPECT_TRUE(r.lines.empty()) << format;
  }
  // ... except that it ends a line left open before.
  std::string error;
  RenderedLines r = render_onto("(10(a1,f7.2,\\,:))", {}, "STA\tThickness", true, error);
  EXPECT_TRUE(r.wrote_nothing);
  EXPECT_EQ(r.lines, Lines{"STA\tThickness"});
  EXPECT_FALSE(r.open_line);
}

TEST(RenderFormat, WritesContinueTheOpenLine) {
  std::string error;
  RenderedLines r =
      render_onto("(a1,f8.2,\\)", FormatItems(tab, 1.5).items(), "Diff:", true, error);
  EXPECT_EQ(r.lines, Lines{"Diff:\t    1.50"});
  EXPECT_TRUE(r.open_line);
  // "(\,/)" only ends the open line: what stays open afterwards is empty.
  r = render_onto("(\\,/)", {}, "Diff:\t1", true, error);
  EXPECT_EQ(r.lines, (Lines{"Diff:\t1", ""}));
  EXPECT_TRUE(r.open_line);
  // A format that begins with '/' first ends the open line.
  r = render_onto("(/,a)", FormatItems("next").items(), "open", true, error);
  EXPECT_EQ(r.lines, (Lines{"open", "next"}));
}

TEST(RenderFormat, FaultsAreReportedNotRendered) {
  struct Fault {
    const char* format;
    FormatItems items;
    const char* says;
  };
  const std::vector<Fault> faults = {
      {"(i5)", FormatItems(1.5), "expects an integer"},
      {"(f8.2)", FormatItems(3), "expects a real"},
      {"(a)", FormatItems(3), "expects a text"},
      {"(f8)", FormatItems(1.0), "decimal count"},
      {"(a,'x)", FormatItems("t"), "unclosed"},
      {"(a,q)", FormatItems("t"), "unknown descriptor"},
      {"('text')", FormatItems(1), "no descriptor for its items"},
      {"((a)", FormatItems("t"), "missing ')'"},
      {"(a,8", FormatItems("t"), "a count without a descriptor"},
      {"8", FormatItems(1), "a count without a descriptor"},
      // Going on from a group without a data descriptor would never use the item.
      {"(a,(x))", FormatItems("t", "u"),
       "format \"(a,(x))\": items are left, but the part it goes on from has no descriptor"},
      {"(i2,2('-'),'!')", FormatItems(1, 2), "has no descriptor for them"},
  };
  for (const auto& f : faults) {
    RenderedLines r = render_format(f.format, f.items.items());
    EXPECT_THAT(r.error, testing::HasSubstr(f.says)) << f.format;
    EXPECT_TRUE(r.lines.empty()) << f.format;
  }
}

// Repeat counts multiply: refused when parsed, before any loop runs or line grows.
TEST(RenderFormat, FormatsBeyondAnyLineAreRefusedWhenParsed) {
  const char* const formats[] = {
      "8888888888888888888888887(888888888888887())a",
      "100000(100000())A",
      "100000(100000(1X))A",
      "1000(1000(1000(/)))A",
      "100000(100000('x'))A",
      "30000(100000X),A",  // beyond the blank counter
      "(a,99999x,a)",      // one beyond
      "(a,100001x)",
      "(a,f100001.2)",
      "(a,2(f5.99999))",
      "(a,50000(i1.1))",
  };
  for (const char* format : formats) {
    RenderedLines r = render_format(format, FormatItems("x").items());
    EXPECT_THAT(r.error, testing::HasSubstr("repeats expand beyond 100000 characters")) << format;
    EXPECT_TRUE(r.lines.empty()) << format;
  }
  // Groups nest only so deep that parsing and running them stay shallow.
  const std::string deep = std::string(40, '(') + "a" + std::string(40, ')');
  RenderedLines r = render_format(deep, FormatItems("x").items());
  EXPECT_THAT(r.error, testing::HasSubstr("groups nested more than 32 deep")) << deep;
  EXPECT_TRUE(r.lines.empty());
}

TEST(RenderFormat, FormatsWithinTheLimitAreWritten) {
  check({
      {"(10(9998x),a)", FormatItems("z"), {std::string(99980, ' ') + "z"}},
      {"(a,99998x,a)", FormatItems("l", "r"), {std::string("l").append(99998, ' ').append("r")}},
      {std::string(31, '(') + "a" + std::string(31, ')'), FormatItems("y"), {"y"}},
  });
  // Every format the programs write with, filled-in templates at their widest.
  std::ifstream list(FORMATS_LIST);
  ASSERT_TRUE(list) << FORMATS_LIST;
  int formats = 0;
  for (std::string format; std::getline(list, format); ++formats)
    EXPECT_EQ(render_format(format, {}).error, "") << format;
  EXPECT_GT(formats, 0);
}

// A signalling NaN (raw bytes of a binary record, say) must not raise a trap.
TEST(RenderFormat, SignallingNaNIsWrittenWithoutATrap) {
  const double nan = std::numeric_limits<double>::signaling_NaN();
  const float nan_f = std::numeric_limits<float>::signaling_NaN();
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  const FormatItems items(nan, nan_f, -nan, nan, nan_f);
  const RenderedLines r = render_format("(f6.2,f4.0,e10.3,1pe12.4,f2.1)", items.items());
  const std::string free = render_free_format(FormatItems(nan, nan_f).items());
  fedisableexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.lines, Lines{"   NaN NaN       NaN         NaN**"});
  EXPECT_EQ(free, " NAN NAN");
}

TEST(RenderFormat, FreeFormatWrite) {
  EXPECT_EQ(render_free_format({}), "");
  EXPECT_EQ(render_free_format(FormatItems(1, "x", 2.5).items()), " 1 x 2.5");
}

}  // namespace
}  // namespace runtime
