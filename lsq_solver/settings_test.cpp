/*
 * Tests defset and check_parameters by reading iv and v through the named slots of slots.h. Arrays
 * fills iv with a sentinel and v with -5, so each test can see which slots a call wrote and which
 * it left. regression_defaults gives the state check_parameters starts from: regression defaults
 * with printing off. The tests cover the default tables, the failure codes, the rule that the
 * highest failing parameter slot wins, the layout on a fresh start, sizing, continuing calls and
 * the report written to a print unit.
 */
#include "lsq_solver/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lsq_solver/slots.h"
#include "runtime/units.h"

namespace lsq_solver {
namespace {

using namespace iv_slot;
namespace vs = v_slot;

// defset never writes this value, so a slot still holding it after a failed call was left
// untouched.
constexpr std::int32_t sentinel = -777;

// 102 and 330 are exactly the sizes the sizing case with liv_needed 20 and lv_needed 232 asks for:
// 82 + 20 and 98 + 232.
struct Arrays {
  std::vector<std::int32_t> iv = std::vector<std::int32_t>(102, sentinel);
  std::vector<float> v = std::vector<float>(330, -5.0f);
  std::int32_t liv = 102;
  std::int32_t lv = 330;
};

// Regression defaults with printing off, as the fit entry leaves them.
Arrays regression_defaults() {
  Arrays a;
  defset(1, a.iv, a.liv, a.lv, a.v);
  // With the default print unit 6, check_parameters would write its report; 0 keeps it silent.
  at(std::span(a.iv), print_unit) = 0;
  return a;
}

TEST(Defset, RegressionDefaults) {
  Arrays a;
  defset(1, a.iv, a.liv, a.lv, a.v);
  const std::span<std::int32_t> iv(a.iv);
  struct Slot {
    std::int32_t slot, value;
  };
  // The numbers fit together: first_free_iv 83 is liv_minimum 82 plus 1, and the parameter copy of
  // nvdflt 32 values from slot 67 fills v(67..98), which ends at lv_minimum 98.
  for (const Slot& s : std::vector<Slot>{{request_code, 12},
                                         {liv_needed, 0},
                                         {lv_needed, 0},
                                         {covariance_print, 3},
                                         {covariance_request, 1},
                                         {dtype, 1},
                                         {function_evaluation_limit, 200},
                                         {iteration_limit, 150},
                                         {summary_level, 1},
                                         {print_parameters, 1},
                                         {print_unit, 6},
                                         {print_solution, 1},
                                         {print_statistics, 1},
                                         {print_initial_x, 1},
                                         {initial_s_mode, 0},
                                         {first_free_v, 99},
                                         {liv_minimum, 82},
                                         {lv_minimum, 98},
                                         {first_free_iv, 83},
                                         {parameter_copy_start, 67},
                                         {nvdflt, 32},
                                         {iv_slot::alg, 1},
                                         {diagnostics_request, 3},
                                         {saved_values_start, 58},
                                         {given_hessian_start, 0},
                                         {lm_error, 0},
                                         {pivot_start, 0},
                                         {r_factor_start, 0}}) {
    EXPECT_EQ(at(iv, s.slot), s.value) << "iv(" << s.slot << ")";
  }
  // expected[i - 19] is v(i), in slot order from epslon to sigmin.
  const std::array<float, 32> expected{
      0.1f,           -0.1f,         0.1f,          0.5f,          2.0f,          0.1f,
      4.0f,           0.1f,          1.0e-4f,       0.75f,         0.5f,          0.75f,
      1.4210855e-14f, 2.422181e-5f,  3.4526698e-4f, 1.1920929e-5f, 1.0f,          1.0f,
      2.422181e-5f,   0.0f,          1.0e-6f,       1.0f,          0.6f,          4.9215658e-3f,
      3.4526698e-4f,  3.4526698e-4f, 1.5f,          1.8446743e19f, 1.1920929e-5f, 0.7f,
      1.0e-3f,        1.0e-4f};
  for (std::int32_t i = 19; i <= 50; ++i) {
    EXPECT_FLOAT_EQ(at(std::span(a.v), i), expected[static_cast<std::size_t>(i - 19)])
        << "v(" << i << ")";
  }
  // a.v[50] is v(51), so it still holds the fill value.
  EXPECT_EQ(a.v[50], -5.0f);  // v(51) is not a regression default
}

TEST(Defset, GeneralDefaultsDifferWhereTheTableSays) {
  Arrays a;
  defset(2, a.iv, a.liv, a.lv, a.v);
  const std::span<std::int32_t> iv(a.iv);
  EXPECT_EQ(at(iv, request_code), 12);
  EXPECT_EQ(at(iv, dtype), 0);
  EXPECT_EQ(at(iv, initial_s_mode), 1);
  EXPECT_EQ(at(iv, nvdflt), 25);
  EXPECT_EQ(at(iv, parameter_copy_start), 47);
  EXPECT_EQ(at(iv, first_free_v), 72);
  EXPECT_EQ(at(iv, extra_function_evaluations), 0);
  const std::span<float> v(a.v);
  EXPECT_EQ(at(v, vs::dinit), -1.0f);
  EXPECT_FLOAT_EQ(at(v, vs::eta0), 1.1920929e-4f);
  EXPECT_EQ(at(v, vs::bias), 0.8f);
  // delta0 is v(44); the general kind writes only v(19..43), so the fill value stays.
  EXPECT_EQ(at(v, vs::delta0), -5.0f);  // v(44..) untouched for the general kind
}

TEST(Defset, Failures) {
  struct Case {
    std::int32_t alg, liv, lv, code;
  };
  // alg 5 and 0 lie outside 1..4; liv 81 is one below the regression minimum 82 and lv 97 one
  // below 98; alg 3 needs more than 102 iv slots.
  for (const Case& c : std::vector<Case>{{5, 102, 330, 67},
                                         {0, 102, 330, 67},
                                         {1, 81, 330, 15},
                                         {1, 82, 97, 16},
                                         {3, 102, 330, 15}}) {
    Arrays a;
    defset(c.alg, a.iv, c.liv, c.lv, a.v);
    EXPECT_EQ(a.iv[0], c.code) << c.alg << " " << c.liv << " " << c.lv;
    // Index k is slot k + 1. print_unit and alg may be written even on failure, and alg is then
    // checked to hold the requested value.
    for (std::size_t k = 1; k < a.iv.size(); ++k) {
      if (k + 1 == print_unit || k + 1 == iv_slot::alg) continue;
      EXPECT_EQ(a.iv[k], sentinel) << "iv(" << k + 1 << ")";
    }
    EXPECT_EQ(a.iv[iv_slot::alg - 1], c.alg);
    // A failed defset writes nothing to v.
    for (float x : a.v) ASSERT_EQ(x, -5.0f);
  }
}

TEST(CheckParameters, RangeTestTheLastFailingIndexWins) {
  struct Case {
    std::vector<std::pair<std::int32_t, float>> changes;
    std::int32_t code;
  };
  // Each in-range change keeps code 12, and any out-of-range change sets the code to its slot.
  // With phmnfc 0 (slot 20) and fuzz 1 (slot 45) both bad, the code is 45.
  const std::vector<Case> cases{
      {{}, 12},
      {{{vs::afctol, 1.0e-5f}, {vs::xctol, 1.0e-5f}}, 12},
      {{{vs::rfctol, 0.2f}}, 32},
      {{{vs::phmnfc, 0.0f}, {vs::fuzz, 1.0f}}, 45},
      {{{vs::rlimit, 2.0e19f}}, 46},
      {{{vs::tuner5, 0.0f}}, 30},
      {{{vs::sigmin, 1.5f}}, 50},
  };
  for (const Case& c : cases) {
    Arrays a = regression_defaults();
    const std::span<float> v(a.v);
    for (const auto& [slot, value] : c.changes) at(v, slot) = value;
    const std::array<float, 2> d{1.0f, 1.0f};
    check_parameters(1, d, a.iv, a.liv, a.lv, 2, a.v);
    EXPECT_EQ(a.iv[0], c.code) << c.code;
  }
}

TEST(CheckParameters, FreshStartLaysOutAndKeepsTheDefaultCopy) {
  Arrays a = regression_defaults();
  const std::span<std::int32_t> iv(a.iv);
  const std::array<float, 3> d{0.0f, 0.0f, 0.0f};  // not tested with dtype 1
  // Request code 12 lays out the storage for p = 3 and records p in fresh_start_p for later calls.
  check_parameters(1, d, a.iv, a.liv, a.lv, 3, a.v);
  EXPECT_EQ(at(iv, request_code), 12);
  EXPECT_EQ(at(iv, next_free_iv), 83);
  EXPECT_EQ(at(iv, next_free_v), 99);
  EXPECT_EQ(at(iv, fresh_start_p), 3);
  EXPECT_EQ(at(iv, reported_dtype), 1);
  // a.v[66 + i] is v(67 + i), the copy at parameter_copy_start, and a.v[18 + i] is v(19 + i).
  for (std::int32_t i = 0; i < 32; ++i) EXPECT_EQ(a.v[66 + i], a.v[18 + i]) << i;
}

TEST(CheckParameters, SizingAndContinuingCalls) {
  // Sizing with the needs of the other routines added: Korvadin's sizes exactly, one
  // iv slot more, one v slot more.
  struct Sizing {
    std::int32_t liv_needed, lv_needed, code, liv_minimum, lv_minimum;
  };
  // liv_minimum is 82 plus liv_needed and lv_minimum is 98 plus lv_needed. 20 and 232 fit the
  // arrays exactly and give 13. 21 needs 103 iv slots, giving 15, and 233 needs 331 v slots,
  // giving 16.
  for (const Sizing& c :
       std::vector<Sizing>{{20, 232, 13, 102, 330}, {21, 0, 15, 103, -1}, {0, 233, 16, -1, 331}}) {
    Arrays a = regression_defaults();
    const std::span<std::int32_t> iv(a.iv);
    at(iv, request_code) = 13;
    at(iv, liv_needed) = c.liv_needed;
    at(iv, lv_needed) = c.lv_needed;
    // d is empty; it is not read here.
    check_parameters(1, {}, a.iv, a.liv, a.lv, 5, a.v);
    EXPECT_EQ(at(iv, request_code), c.code) << c.liv_needed << " " << c.lv_needed;
    // -1 marks a minimum the case does not check.
    if (c.liv_minimum >= 0) {
      EXPECT_EQ(at(iv, liv_minimum), c.liv_minimum);
    }
    if (c.lv_minimum >= 0) {
      EXPECT_EQ(at(iv, lv_minimum), c.lv_minimum);
    }
    if (c.code == 13) {
      // A sizing pass that succeeds clears the two needs it added.
      EXPECT_EQ(at(iv, liv_needed), 0);
      EXPECT_EQ(at(iv, lv_needed), 0);
    }
  }
  struct Case {
    std::int32_t code, p, expected;
    float d1;
  };
  // Each case lays out the storage for p = 2 first, then continues with the given code. Code 1 is
  // kept. p 3 differs from fresh_start_p 2 and gives 17. A zero scale gives 18. Code 20 is out of
  // range and gives 80. Code 0 is taken as a fresh start and gives 12. p 0 gives 81.
  for (const Case& c : std::vector<Case>{{1, 2, 1, 1.0f},
                                         {1, 3, 17, 1.0f},
                                         {1, 2, 18, 0.0f},
                                         {11, 2, 11, -1.0f},
                                         {20, 2, 80, 1.0f},
                                         {0, 2, 12, 1.0f},
                                         {12, 0, 81, 1.0f}}) {
    Arrays a = regression_defaults();
    const std::array<float, 2> ones{1.0f, 1.0f};
    check_parameters(1, ones, a.iv, a.liv, a.lv, 2, a.v);
    // The second call also prints nothing.
    at(std::span(a.iv), print_unit) = 0;
    a.iv[0] = c.code;
    const std::array<float, 2> d{1.0f, c.d1};
    if (c.code == 11) at(std::span(a.v), vs::dinit) = 2.0f;  // given scales are not tested
    check_parameters(1, d, a.iv, a.liv, a.lv, c.p, a.v);
    EXPECT_EQ(a.iv[0], c.expected) << c.code << " " << c.p;
  }
}

TEST(CheckParameters, WrongNvdfltAndWrongAlg) {
  Arrays a = regression_defaults();
  // A regression fit expects nvdflt 32; 31 gives 51.
  at(std::span(a.iv), nvdflt) = 31;
  check_parameters(1, {}, a.iv, a.liv, a.lv, 2, a.v);
  EXPECT_EQ(a.iv[0], 51);

  Arrays b = regression_defaults();
  // b was laid out by defset for alg 1, so a check for alg 3 gives 67.
  check_parameters(3, {}, b.iv, b.liv, b.lv, 2, b.v);
  EXPECT_EQ(b.iv[0], 67);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CheckParameters, ReportsChangedValuesAndProblemsOnThePrintUnit) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("solver_settings_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "report.txt";
  constexpr int unit = 31;
  // check_parameters writes its report to the unit stored in print_unit, so that unit is opened on
  // the file first.
  runtime::open_file_unit(unit, path.string(), runtime::FileStatus::unknown);

  Arrays a = regression_defaults();
  const std::span<std::int32_t> iv(a.iv);
  at(iv, print_unit) = unit;
  at(iv, dtype) = 0;
  at(std::span(a.v), vs::afctol) = 1.0e-5f;
  const std::array<float, 1> d{1.0f};
  check_parameters(1, d, a.iv, a.liv, a.lv, 1, a.v);
  EXPECT_EQ(a.iv[0], 12);
  // A second call reports only what has changed since.
  a.iv[0] = 1;
  at(std::span(a.v), vs::rfctol) = 0.2f;
  check_parameters(1, d, a.iv, a.liv, a.lv, 1, a.v);
  EXPECT_EQ(a.iv[0], 32);
  runtime::close_unit(unit);

  // The expected text is the first call's list of nondefault values, dtype and afctol, followed by
  // the second call's range complaint for rfctol. afctol is not listed again.
  EXPECT_EQ(read_file(path),
            "\n"
            " nondefault values....\n"
            "\n"
            " dtype..... iv(16) =  0\n"
            " afctol.... v(31) =   .1000000E-04\n"
            "\n"
            " ///  rfctol.... v(32) =   .200E+00 should be between   .119E-06 and   .100D+00\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lsq_solver
