/*
 * Default settings and checks for the solver's integer array iv and real array v, chosen by alg 1
 * to 4, where odd alg is kind 1 and even alg is kind 2. defset checks alg and the array lengths,
 * writes iv defaults and fills v through default_v_values. check_parameters runs defset when iv(1)
 * is 0, then checks sizes, start codes, the ranges of the tunable v(19...) entries and the scales
 * d. It then prints only the values that differ from a copy kept at iv(parameter_copy_start), and
 * refreshes that copy. The range table is filled once, on first use, from the machine constants.
 */
#include "lsq_solver/settings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string_view>

#include "lsq_solver/machine_constants.h"
#include "lsq_solver/slots.h"
#include "runtime/units.h"

namespace lsq_solver {
namespace {

using namespace iv_slot;

// Indexed by alg - 1; minimum_liv and minimum_lv return 0 for any alg outside 1..4.
constexpr std::array<std::int32_t, 4> liv_minima{82, 59, 103, 103};
constexpr std::array<std::int32_t, 4> lv_minima{98, 71, 101, 85};
// Start of the saved copy of the tested parameters; check_parameters compares v(19 + t) with
// v(start + t) so that it prints only the values that changed.
constexpr std::array<std::int32_t, 4> parameter_copy_starts{67, 47, 70, 61};

// Tested entry t (0-based) lives in v(19 + t).
constexpr std::int32_t first_parameter = 19;
// Count of tested entries for kind 1; for kind 2 it is the next constant. Each must also equal
// iv(nvdflt), or the code becomes 51.
constexpr std::int32_t regression_parameter_count = 32;
constexpr std::int32_t general_parameter_count = 25;

// Names as stored: 8 characters padded with periods, printed as two 4-character words.
constexpr std::array<std::string_view, 34> parameter_names{
    "epslon..", "phmnfc..", "phmxfc..", "decfac..", "incfac..", "rdfcmn..", "rdfcmx..",
    "tuner1..", "tuner2..", "tuner3..", "tuner4..", "tuner5..", "afctol..", "rfctol..",
    "xctol...", "xftol...", "lmax0...", "lmaxs...", "sctol...", "dinit...", "dtinit..",
    "d0init..", "dfac....", "dltfdc..", "dltfdj..", "delta0..", "fuzz....", "rlimit..",
    "cosmin..", "huberc..", "rsptol..", "sigmin..", "eta0....", "bias...."};

// Inclusive bounds; a NaN value fails both comparisons, so it is reported as out of range.
struct Range {
  float lower;
  float upper;
};

// Allowed ranges in name-table order; the entries that depend on the machine are
// filled once from the machine constants.
struct RangeTable {
  std::array<Range, 34> entries{};
  bool filled = false;
};
// Global table shared by every call; fill_ranges fills it on the first range check.
RangeTable range_table;

// Returns at once after the first fill, so the machine constants are read only once.
void fill_ranges() {
  if (range_table.filled) return;
  const float machep = solver_machine_constant(3);
  const float eta = solver_machine_constant(1);
  const float big = solver_machine_constant(6);
  const float sqrt_big = solver_machine_constant(5);
  // Same order as parameter_names; for example entry 27 (rlimit) allows 1e10 up to machine
  // constant 5, which is also its kind-1 default.
  range_table.entries = {
      {{0.001f, 0.9f}, {-0.99f, -0.001f}, {0.001f, 10.0f},     {0.01f, 0.8f},  {1.2f, 100.0f},
       {0.01f, 0.8f},  {1.2f, 100.0f},    {0.0f, 0.5f},        {0.0f, 0.5f},   {0.001f, 1.0f},
       {-1.0f, 1.0f},  {machep, big},     {0.0f, big},         {machep, 0.1f}, {0.0f, 1.0f},
       {0.0f, 1.0f},   {eta, big},        {eta, big},          {0.0f, 1.0f},   {-10.0f, big},
       {0.0f, big},    {0.0f, big},       {0.0f, 1.0f},        {machep, 1.0f}, {machep, 1.0f},
       {machep, 1.0f}, {1.01f, 1.0e10f},  {1.0e10f, sqrt_big}, {machep, 1.0f}, {0.0f, big},
       {0.0f, 1.0f},   {0.0f, 1.0f},      {machep, 1.0f},      {0.0f, 1.0f}}};
  range_table.filled = true;
}

// Name-table entry (0-based) of tested parameter number t (0-based from v(19)).
std::size_t name_entry(std::int32_t kind, std::int32_t t) {
  // Kind 2 tests 25 entries. Its last two, t = 23 and 24, take name and range entries 32 and 33
  // and skip the regression-only entries; for example t = 23 gives 32.
  if (kind == 2 && t >= 23) return static_cast<std::size_t>(t - 23 + 32);
  return static_cast<std::size_t>(t);
}

// alg 1 and 3 give kind 1, alg 2 and 4 give kind 2.
std::int32_t kind_of(std::int32_t alg) { return (alg % 2 == 1) ? 1 : 2; }

}  // namespace

std::int32_t minimum_liv(std::int32_t alg) {
  return (alg >= 1 && alg <= 4) ? liv_minima[static_cast<std::size_t>(alg - 1)] : 0;
}

std::int32_t minimum_lv(std::int32_t alg) {
  return (alg >= 1 && alg <= 4) ? lv_minima[static_cast<std::size_t>(alg - 1)] : 0;
}

void defset(const std::int32_t& alg, std::span<std::int32_t> iv, const std::int32_t& liv,
            const std::int32_t& lv, std::span<float> v) {
  // These two slots are written before any check, and only when liv exceeds 20 and 50, so even a
  // failing call records the print unit and alg.
  if (liv > 20) at(iv, print_unit) = unit_number_constant(1);
  if (liv > 50) at(iv, iv_slot::alg) = alg;
  // A bad alg leaves v untouched and sets 67, the same code check_parameters gives.
  if (alg < 1 || alg > 4) {
    at(iv, request_code) = 67;
    return;
  }
  const std::int32_t livmin = minimum_liv(alg);
  const std::int32_t lvmin = minimum_lv(alg);
  // liv is tested first, so when both arrays are short the code is 15, not 16.
  if (liv < livmin) {
    at(iv, request_code) = 15;
    return;
  }
  if (lv < lvmin) {
    at(iv, request_code) = 16;
    return;
  }
  const std::int32_t kind = kind_of(alg);
  // v is filled only after both size checks pass. A code of 16 therefore means v holds no
  // defaults, which check_parameters relies on.
  default_v_values(kind, lv, v);

  // 12 marks a fresh start; check_parameters treats 12 and 13 as the calls that size the arrays.
  at(iv, request_code) = 12;
  at(iv, liv_needed) = 0;
  at(iv, lv_needed) = 0;
  at(iv, function_evaluation_limit) = 200;
  at(iv, iteration_limit) = 150;
  at(iv, summary_level) = 1;
  at(iv, print_parameters) = 1;
  at(iv, print_solution) = 1;
  at(iv, print_statistics) = 1;
  at(iv, print_initial_x) = 1;
  // The first free slots lie just past the per-alg minima; check_parameters copies them into the
  // next-free pointers on codes 12 and 13.
  at(iv, first_free_v) = lvmin + 1;
  at(iv, liv_minimum) = livmin;
  at(iv, lv_minimum) = lvmin;
  at(iv, first_free_iv) = livmin + 1;
  at(iv, parameter_copy_start) = parameter_copy_starts[static_cast<std::size_t>(alg - 1)];
  if (kind == 1) {
    at(iv, covariance_print) = 3;
    at(iv, covariance_request) = 1;
    at(iv, dtype) = 1;
    at(iv, initial_s_mode) = 0;
    at(iv, nvdflt) = regression_parameter_count;
    at(iv, diagnostics_request) = 3;
    at(iv, saved_values_start) = (alg == 3) ? 61 : 58;
    at(iv, given_hessian_start) = 0;
    at(iv, lm_error) = 0;
    at(iv, pivot_start) = 0;
    at(iv, r_factor_start) = 0;
  } else {
    at(iv, dtype) = 0;
    at(iv, initial_s_mode) = 1;
    at(iv, nvdflt) = general_parameter_count;
    at(iv, extra_function_evaluations) = 0;
    at(iv, jacobian_count_adjustment) = 0;
  }
}

// lv is unused. check_parameters also calls this on the copy area, so the printout compares user
// values against the defaults.
void default_v_values(const std::int32_t& kind, const std::int32_t& /*lv*/, std::span<float> v) {
  using namespace v_slot;
  const float machep = solver_machine_constant(3);
  const float sqrt_machep = solver_machine_constant(4);
  const double machep_d = machep;
  // mepcrt is the cube root of machep, computed in double.
  const float mepcrt = static_cast<float>(std::pow(machep_d, static_cast<double>(0.33333334f)));

  at(v, epslon) = 0.1f;
  at(v, phmnfc) = -0.1f;
  at(v, phmxfc) = 0.1f;
  at(v, decfac) = 0.5f;
  at(v, incfac) = 2.0f;
  at(v, rdfcmn) = 0.1f;
  at(v, rdfcmx) = 4.0f;
  at(v, tuner1) = 0.1f;
  at(v, tuner2) = 1.0e-4f;
  at(v, tuner3) = 0.75f;
  at(v, tuner4) = 0.5f;
  at(v, tuner5) = 0.75f;
  // Compared as bit patterns, which order positive floats like their values.
  at(v, afctol) = (std::bit_cast<std::int32_t>(machep) > std::bit_cast<std::int32_t>(1.0e-10f))
                      ? static_cast<float>(machep_d * machep_d)
                      : 1.0e-20f;
  // rfctol is max(1e-10, machep^(2/3)); for example, a machep of 1e-6 gives mepcrt 1e-2, its
  // square 1e-4 and rfctol 1e-4.
  const double mepcrt_sq = static_cast<double>(mepcrt) * mepcrt;
  at(v, rfctol) = static_cast<float>(std::max(static_cast<double>(1.0e-10f), mepcrt_sq));
  at(v, xctol) = sqrt_machep;
  at(v, xftol) = static_cast<float>(100.0 * machep_d);
  at(v, lmax0) = 1.0f;
  at(v, lmaxs) = 1.0f;
  at(v, sctol) = at(v, rfctol);
  at(v, dtinit) = 1.0e-6f;
  at(v, d0init) = 1.0f;
  at(v, dfac) = 0.6f;
  // Kind 2 gets dinit -1, which fails the dinit > 0 test in check_parameters. The caller's d must
  // then be positive unless a fresh start has dtype > 0.
  if (kind == 1) {
    at(v, dinit) = 0.0f;
    at(v, dltfdc) = mepcrt;
    at(v, dltfdj) = sqrt_machep;
    at(v, delta0) = sqrt_machep;
    at(v, fuzz) = 1.5f;
    at(v, rlimit) = solver_machine_constant(5);
    at(v, cosmin) = static_cast<float>(std::max(1.0e-6, 100.0 * machep_d));
    at(v, huberc) = 0.7f;
    at(v, rsptol) = 1.0e-3f;
    at(v, sigmin) = 1.0e-4f;
  } else {
    at(v, dinit) = -1.0f;
    at(v, eta0) = static_cast<float>(1000.0 * machep_d);
    at(v, bias) = 0.8f;
  }
}

void check_parameters(const std::int32_t& alg, std::span<const float> d, std::span<std::int32_t> iv,
                      const std::int32_t& liv, const std::int32_t& lv, const std::int32_t& p,
                      std::span<float> v) {
  // A print unit of 0 suppresses every message; the codes are set all the same.
  const std::int32_t pu = (liv > 20) ? at(iv, print_unit) : 0;

  // The alg stored by defset must match the argument, so defset and check_parameters share one
  // setup.
  if (liv > 50 && at(iv, iv_slot::alg) != alg) {
    if (pu != 0) {
      runtime::write_line(pu,
                          "(/,' the first parameter to  defset should be',I3,' rather than',I3)",
                          alg, at(iv, iv_slot::alg));
    }
    at(iv, request_code) = 67;
    return;
  }
  if (alg < 1 || alg > 4) {
    if (pu != 0) runtime::write_line(pu, "(/,' /// alg =',I5,' must be 1 2, 3, or 4')", alg);
    at(iv, request_code) = 67;
    return;
  }
  const std::int32_t kind = kind_of(alg);
  std::int32_t m = minimum_liv(alg);

  // A 15 left by defset is only reported. The lv minimum is set to 0 because, as the message says,
  // the true minima could not be computed.
  if (at(iv, request_code) == 15) {
    if (pu != 0) {
      runtime::write_line(
          pu, "(/,' /// liv =',I5,' must be at least',I5,' to compute true min. liv and min. lv')",
          liv, m);
    }
    if (liv > 43) at(iv, liv_minimum) = m;
    if (liv >= 45) at(iv, lv_minimum) = 0;
    return;
  }
  // Code 0 asks for the defaults here first.
  if (at(iv, request_code) == 0) {
    defset(alg, iv, liv, lv, v);
    // A size or alg failure of defset is the reason the fit cannot go on.
    if (at(iv, request_code) != 12) return;
  }

  std::int32_t code = at(iv, request_code);
  // The needed sizes are the end of the fixed area plus extras that callers add to liv_needed and
  // lv_needed. For example, first_free_v 99 with lv_needed 7 gives 105. The extras are zeroed so
  // that a repeated call does not count them twice.
  if (code == 12 || code == 13) {
    if (liv > 57) m = std::max(m, at(iv, first_free_iv) - 1);
    const std::int32_t needed_liv = m + std::max(at(iv, liv_needed), 0);
    if (liv > 43) at(iv, liv_minimum) = needed_liv;
    if (liv < m) {
      at(iv, request_code) = 15;
      if (pu != 0)
        runtime::write_line(pu, "(/,' /// liv =',I5,' must be at least',I5)", liv, needed_liv);
      return;
    }
    at(iv, liv_needed) = 0;
    const std::int32_t needed_lv = at(iv, first_free_v) - 1 + std::max(at(iv, lv_needed), 0);
    at(iv, lv_needed) = 0;
    at(iv, lv_minimum) = needed_lv;
    // With printing off, a short liv returns with 15. With printing on and lv also short, both
    // messages are written and the code ends as 16.
    if (liv < needed_liv) {
      at(iv, request_code) = 15;
      if (pu == 0) return;
      runtime::write_line(pu, "(/,' /// liv =',I5,' must be at least',I5)", liv, needed_liv);
      if (lv >= needed_lv) return;
    }
    if (lv < needed_lv) {
      at(iv, request_code) = 16;
      if (pu != 0)
        runtime::write_line(pu, "(/,' /// lv =',I5,' must be at least',I5)", lv, needed_lv);
      return;
    }
  }

  std::string_view report_words;
  bool fresh_start = false;
  // Codes outside 12..14 are continuing calls: p must equal the p of the fresh start, and the code
  // must lie in 1..11.
  if (code < 12 || code > 14) {
    // lv below the defset minimum: defset left 16 and wrote no defaults, so the slots
    // tested below hold nothing meaningful; the size is the reason to report.
    if (code == 16) return;
    if (p != at(iv, fresh_start_p)) {
      if (pu != 0) {
        runtime::write_line(pu, "(/,' /// ',1A1,' changed from ',I5,' to ',I5)", "p",
                            at(iv, fresh_start_p), p);
      }
      at(iv, request_code) = 17;
      return;
    }
    if (code > 11 || code < 1) {
      if (pu != 0) {
        runtime::write_line(pu, "(/,' ///  iv(1) =',I5,' should be between 0 and 14.')", code);
      }
      at(iv, request_code) = 80;
      return;
    }
    report_words = "---changed v";
  } else {
    if (p < 1) {
      if (pu != 0) runtime::write_line(pu, "(/,' /// bad',A1,' =',I5)", "p", p);
      at(iv, request_code) = 81;
      return;
    }
    // Code 14 keeps the next-free pointers already advanced by earlier layout; 12 and 13 reset
    // them.
    if (code != 14) {
      at(iv, next_free_iv) = at(iv, first_free_iv);
      at(iv, next_free_v) = at(iv, first_free_v);
    }
    // 13 only sizes the arrays, so no range checks or printing follow.
    if (code == 13) return;
    // Shifted by copy_start - 19, so the default for v(19 + t) lands at v(copy_start + t).
    default_v_values(kind, lv, tail(v, at(iv, parameter_copy_start) - first_parameter + 1));
    // Matches defset's default dtype (1 for kind 1, 0 for kind 2), so dtype is printed only when
    // it was changed.
    at(iv, reported_dtype) = 2 - kind;
    at(iv, fresh_start_p) = p;
    report_words = "nondefault v";
    fresh_start = true;
    code = 12;
  }

  fill_ranges();

  const std::int32_t tested = (kind == 1) ? regression_parameter_count : general_parameter_count;
  std::int32_t error_code = 0;
  // Every out-of-range entry is reported, and the code becomes the index of the last one; bad
  // v(20) and v(25) give 25.
  for (std::int32_t t = 0; t < tested; ++t) {
    const std::int32_t i = first_parameter + t;
    const Range& range = range_table.entries[name_entry(kind, t)];
    const float value = at(v, i);
    if (!(range.lower <= value && value <= range.upper)) {
      if (pu != 0) {
        const std::string_view name = parameter_names[name_entry(kind, t)];
        runtime::write_line(pu,
                            "(/,' ///  ',2A4,'.. v(',I2,') =',E11.3,' should',' be between',"
                            "E11.3,' and',D11.3)",
                            name.substr(0, 4), name.substr(4, 4), i, value, range.lower,
                            range.upper);
      }
      error_code = i;
    }
  }

  // Checked after the ranges, so 51 replaces any range code.
  if (at(iv, nvdflt) != tested) {
    if (pu != 0) {
      runtime::write_line(pu, "(/,' iv(nvdflt) =',I5,' rather than ',I5)", at(iv, nvdflt), tested);
    }
    at(iv, request_code) = 51;
    return;
  }

  // Without given scales each d(i) must be positive. A failure sets 18, which replaces any range
  // code.
  const bool scales_given = (fresh_start && at(iv, dtype) > 0) || at(v, v_slot::dinit) > 0.0f;
  if (!scales_given) {
    for (std::int32_t i = 1; i <= p; ++i) {
      const float di = d[static_cast<std::size_t>(i - 1)];
      if (di > 0.0f) continue;
      if (pu != 0)
        runtime::write_line(pu, "(/,' ///  d(',I3,') =',E11.3,' should be positive')", i, di);
      error_code = 18;
    }
  }

  if (error_code != 0) {
    at(iv, request_code) = error_code;
    return;
  }
  // Errors return before this point, so the saved copy is refreshed only after a clean check.
  if (pu == 0 || at(iv, print_parameters) == 0) return;

  // The default initial_s_mode is kind - 1 (0 or 1), so it is printed only on a fresh start where
  // it was changed.
  if (fresh_start && at(iv, initial_s_mode) != kind - 1) {
    runtime::write_line(pu, "(/,' nondefault values....',/,' init',A1,'..... iv(25) =',I3)",
                        (kind == 1) ? "s" : "h", at(iv, initial_s_mode));
  }
  bool heading_written = false;
  // The heading is written at most once, just before the first changed value. It splits
  // report_words into three 4-character pieces.
  const auto write_heading = [&] {
    if (heading_written) return;
    runtime::write_line(pu, "(/,' ',3A4,'alues....',/)", report_words.substr(0, 4),
                        report_words.substr(4, 4), report_words.substr(8, 4));
    heading_written = true;
  };
  if (at(iv, dtype) != at(iv, reported_dtype)) {
    write_heading();
    runtime::write_line(pu, "(' dtype..... iv(16) =',I3)", at(iv, dtype));
  }
  const std::int32_t copy_start = at(iv, parameter_copy_start);
  for (std::int32_t t = 0; t < tested; ++t) {
    const std::int32_t i = first_parameter + t;
    if (at(v, i) == at(v, copy_start + t)) continue;
    write_heading();
    const std::string_view name = parameter_names[name_entry(kind, t)];
    runtime::write_line(pu, "(1X,2A4,'.. v(',I2,') =',E15.7)", name.substr(0, 4), name.substr(4, 4),
                        i, at(v, i));
  }
  // The values just reported become the baseline, so the next call prints only later changes.
  at(iv, reported_dtype) = at(iv, dtype);
  for (std::int32_t t = 0; t < tested; ++t) at(v, copy_start + t) = at(v, first_parameter + t);
}

}  // namespace lsq_solver
