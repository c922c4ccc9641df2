/*
 * Checks iteration_summary and userstop by exact text. The fixture opens a temporary file on unit
 * 17, makes it iv(print_unit), and sets f = 2.5 and f at iteration start = 5.0. Each test then
 * sets a request code and print flags in iv and v and calls summarise one or more times. lines()
 * closes the unit and reads the file back, and the result is compared line by line. The silent
 * test needs no file, so it does not use the fixture.
 */
#include "lsq_solver/iteration_summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lsq_solver/slots.h"
#include "runtime/units.h"

namespace lsq_solver {
namespace {

using std::int32_t;
namespace ivs = iv_slot;
namespace vs = v_slot;

// A summary written to a file unit, read back line by line.
class IterationSummary : public ::testing::Test {
 protected:
  static constexpr int unit = 17;
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time from sharing one
    // file.
    path_ = std::filesystem::temp_directory_path() /
            ("iteration_summary_" + std::to_string(::getpid()) + ".txt");
    runtime::open_file_unit(unit, path_.string(), runtime::FileStatus::unknown);
    I(ivs::print_unit) = unit;
    I(ivs::alg) = 1;
    V(vs::f) = 2.5f;
    V(vs::f_at_iteration_start) = 5.0f;
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::vector<std::string> lines() {
    // The unit is closed before the file is read, so call lines() once, after the last summarise.
    runtime::close_unit(unit);
    std::ifstream in(path_);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  int32_t& I(int32_t slot) { return at(std::span(iv), slot); }
  float& V(int32_t slot) { return at(std::span(v), slot); }
  // liv and lv of 100 match the sizes of iv and v, and p = 2 matches d, g and x.
  void summarise() { iteration_summary(d, g, iv, 100, 100, 2, v, x); }

  std::vector<int32_t> iv = std::vector<int32_t>(100, 0);
  std::vector<float> v = std::vector<float>(100, 0.0f);
  std::vector<float> d{1.0f, 0.5f}, g{0.25f, -2.0f}, x{2.0f, -0.125f};
  std::filesystem::path path_;
};

TEST(IterationSummarySilent, WithoutAPrintUnitNothingChanges) {
  // Filling iv with 3 and v with 1.5 makes any write show up as a difference from the copies.
  std::vector<int32_t> iv(100, 3);
  std::vector<float> v(100, 1.5f);
  at(std::span(iv), ivs::print_unit) = 0;
  const auto iv_before = iv;
  const auto v_before = v;
  const std::vector<float> d{1, 1}, g{0, 0}, x{0, 0};
  iteration_summary(d, g, iv, 100, 100, 2, v, x);
  EXPECT_EQ(iv, iv_before);
  EXPECT_EQ(v, v_before);
  int32_t ignored = 0;
  EXPECT_FALSE(userstop(ignored));
}

TEST_F(IterationSummary, StartWritesInitialXHeaderAndTheZeroLine) {
  I(ivs::request_code) = 2;
  I(ivs::print_initial_x) = 1;
  I(ivs::summary_level) = 1;
  I(ivs::function_evaluation_count) = 1;
  V(vs::reldx) = 0.5f;
  summarise();
  // Starting a run clears reldx; the table lists x and d, and the zero line shows nf 1 and f 2.5.
  EXPECT_EQ(V(vs::reldx), 0.0f);
  const std::vector<std::string> expected{
      "",
      "     i     initial x(i)        d(i)",
      "",
      "     1      .200000E+01      .100E+01",
      "     2     -.125000E+00      .500E+00",
      "",
      "    it   nf      f       reldf   preldf   reldx  model  stppar  d*step  npreldf",
      "",
      "     0    1  .250E+01",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(IterationSummary, IterationLinesShowTheModelLabel) {
  struct Case {
    int32_t history;
    const char* label;
  } cases[] = {{1, "    g  "}, {3, "   g-s "}, {5, "  g-s-g"}, {6, "  s-g-s"}};
  I(ivs::request_code) = 2;
  // A negative summary level prints no column header, so four calls give exactly four lines.
  I(ivs::summary_level) = -1;
  I(ivs::iteration_count) = 3;
  I(ivs::function_evaluation_count) = 12;
  V(vs::actual_reduction) = 2.5f;
  V(vs::predicted_reduction) = 2.0f;
  V(vs::reldx) = 0.25f;
  V(vs::stppar) = 1.0f;
  for (const Case& c : cases) {
    I(ivs::model_history) = c.history;
    summarise();
  }
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // The ratios are the reductions over f at iteration start (5): 2.5/5 gives .50E+00 and 2.0/5
    // gives .40E+00. reldx 0.25 prints as .3E+00 and stppar 1 as .1E+01.
    EXPECT_EQ(got[i], std::string("     3   12  .250E+01  .50E+00  .40E+00  .3E+00") +
                          cases[i].label + "  .1E+01");
  }
}

TEST_F(IterationSummary, FinalReportHasMessageStatisticsAndSolution) {
  I(ivs::request_code) = 4;
  I(ivs::summary_level) = 0;
  I(ivs::print_statistics) = 1;
  I(ivs::print_solution) = 1;
  I(ivs::iteration_count) = 7;
  I(ivs::function_evaluation_count) = 9;
  I(ivs::jacobian_evaluation_count) = 8;
  V(vs::reldx) = 0.001f;
  V(vs::predicted_reduction) = 0.5f;
  V(vs::newton_predicted_reduction) = 1.0f;
  summarise();
  // The final report sets summary_header_due to 1.
  EXPECT_EQ(I(ivs::summary_header_due), 1);
  const std::vector<std::string> expected{
      "",
      " ***** relative function convergence *****",
      "",
      " function      .250000E+01   reldx         .100E-02",
      " func. evals       9         grad. evals       8",
      " preldf        .100E+00      npreldf       .200E+00",
      "",
      "     i      final x(i)        d(i)          g(i)",
      "",
      "     1     .200000E+01      .100E+01      .250E+00",
      "     2    -.125000E+00      .500E+00     -.200E+01",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(IterationSummary, CodesOutOfRangeAndErrorCodes) {
  struct Case {
    int32_t code;
    const char* line;
  } cases[] = {{1, " ***** iv(1) =    1 *****"},
               {66, " inconsistent dimensions"},
               {64, " ***** bad parameters to assess *****"}};
  for (const Case& c : cases) {
    I(ivs::request_code) = c.code;
    summarise();
  }
  // Each code writes a blank line and then its message. Code 1 has no message, so its value is
  // printed instead.
  const std::vector<std::string> expected{"", cases[0].line, "", cases[1].line, "", cases[2].line};
  EXPECT_EQ(lines(), expected);
}

}  // namespace
}  // namespace lsq_solver
