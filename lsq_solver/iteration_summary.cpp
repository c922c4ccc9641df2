/*
 * Prints the solver's iteration summary on iv's print unit. At the start it writes an optional
 * table of starting x and an iteration-0 line; then one line per summarised iteration. At the end
 * it writes a message for the stop code, optional statistics and an optional final x table.
 * iteration_summary picks among these from the request code in iv(1) and iv's print settings. iv
 * also carries state between calls, the iterations since the last line and whether a header is
 * due, so calls must follow the iteration's order.
 */
#include "lsq_solver/iteration_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "lsq_solver/slots.h"
#include "runtime/units.h"

namespace lsq_solver {
namespace {

using std::int32_t;
namespace ivs = iv_slot;
namespace vs = v_slot;

// Model labels by model_history 1..6 (g, s, g-s, s-g, g-s-g, s-g-s): two items
// drawn from one table of 4-character entries, the first cut to 3 by its A3.
constexpr std::string_view model_labels = "                  g   s  g   s  g-s s-g -s-g-g-s";

// Takes three characters of entry history, so history must be 1..6; callers pass blanks for any
// other history.
std::string_view first_label(int32_t history) {
  return model_labels.substr(4 * (history - 1), 3);  // "    " (1..4), "  g ", "  s "
}
// Takes the four-character entry history + 6, from the second half of the table.
std::string_view second_label(int32_t history) {
  return model_labels.substr(4 * (history + 5), 4);  // " g  " .. "-g-s"
}

// Chooses among four headers: a negative summary level drops the d*step and npreldf columns, and
// kind 1 adds the model column with narrower fields.
void write_header(std::span<int32_t> iv, int32_t kind, int32_t unit) {
  const int32_t level = at(iv, ivs::summary_level);
  if (level < 0 && kind == 1) {
    runtime::write_line(unit,
                        "(/,'   it   nf',6X,'f',7X,'reldf',3X,'preldf',3X,'reldx',2X,'model  "
                        "stppar')");
  } else if (level < 0) {
    runtime::write_line(unit,
                        "(/,'    it   nf',7X,'f',8X,'reldf',4X,'preldf',4X,'reldx',3X,'stppar')");
  } else if (kind == 1) {
    runtime::write_line(unit,
                        "(/,'    it   nf',6X,'f',7X,'reldf',3X,'preldf',3X,'reldx',2X,'model  "
                        "stppar',2X,'d*step',2X,'npreldf')");
  } else {
    runtime::write_line(unit,
                        "(/,'    it   nf',7X,'f',8X,'reldf',4X,'preldf',4X,'reldx',3X,'stppar',"
                        "3X,'d*step',3X,'npreldf')");
  }
}

void write_start(std::span<const float> d, std::span<int32_t> iv, const int32_t& p,
                 std::span<float> v, std::span<const float> x, int32_t c, int32_t kind,
                 int32_t unit) {
  // The table of initial x and d is written even when the summary level is 0.
  if (at(iv, ivs::print_initial_x) != 0) {
    runtime::FormatItems items;
    for (int32_t i = 1; i <= p; ++i) {
      items.add(i);
      items.add(x[i - 1]);
      items.add(d[i - 1]);
    }
    runtime::write_formatted(
        unit, "(/,'     i     initial x(i)',8X,'d(i)',/,/,(1X,I5,E17.6,E14.3))", items);
  }
  // These five values are cleared before any early return, so codes 12 and 14 also leave them at
  // zero.
  for (const int32_t slot : {vs::scaled_step_length, vs::newton_predicted_reduction,
                             vs::predicted_reduction, vs::actual_reduction, vs::reldx}) {
    at(v, slot) = 0.0f;
  }
  // Codes 12 and above stop here, after the x table, with no header or iteration-0 line.
  if (c >= 12) return;
  // Resetting both counters puts the next line |level| iterations away and keeps a second header
  // from coming before it.
  at(iv, ivs::summary_header_due) = 0;
  at(iv, ivs::iterations_since_summary) = 0;
  if (at(iv, ivs::summary_level) == 0) return;
  write_header(iv, kind, unit);
  const int32_t nf = at(iv, ivs::function_evaluation_count);
  if (kind == 1) {
    runtime::write_line(unit, "(/,'     0',I5,E10.3)", nf, at(v, vs::f));
  } else {
    runtime::write_line(unit, "(/,'     0',I5,E11.3)", nf, at(v, vs::f));
  }
}

// Relative values are taken against the larger of the iteration's starting f and f.
float relative_to_f(std::span<float> v, float value) {
  // For example, a starting f of 4, an f of 2 and a reduction of 1 give m = 4 and 0.25; when both
  // f values are zero the result is 0, with no division.
  const float m = std::max(std::fabs(at(v, vs::f_at_iteration_start)), std::fabs(at(v, vs::f)));
  return m == 0.0f ? 0.0f : float(double(value) / m);
}

void write_iteration_line(std::span<int32_t> iv, std::span<float> v, int32_t kind, int32_t unit) {
  const int32_t level = at(iv, ivs::summary_level);
  if (at(iv, ivs::summary_header_due) == 1) {
    write_header(iv, kind, unit);
    at(iv, ivs::summary_header_due) = 0;
  }
  // Resets the count that iteration_summary uses to space lines |level| iterations apart.
  at(iv, ivs::iterations_since_summary) = 0;
  runtime::FormatItems items;
  items.add(at(iv, ivs::iteration_count));
  // Evaluations counted in the extra slot are left out of the shown count, whatever their sign.
  items.add(at(iv, ivs::function_evaluation_count) -
            std::abs(at(iv, ivs::extra_function_evaluations)));
  items.add(at(v, vs::f));
  items.add(relative_to_f(v, at(v, vs::actual_reduction)));
  items.add(relative_to_f(v, at(v, vs::predicted_reduction)));
  items.add(at(v, vs::reldx));
  if (kind == 1) {
    const int32_t history = at(iv, ivs::model_history);
    const bool known = history >= 1 && history <= 6;
    items.add(known ? first_label(history) : std::string_view("   "));
    items.add(known ? second_label(history) : std::string_view("    "));
  }
  items.add(at(v, vs::stppar));
  // Only a positive level adds the scaled step length and the relative Newton reduction, matching
  // the wider header.
  if (level > 0) {
    items.add(at(v, vs::scaled_step_length));
    items.add(relative_to_f(v, at(v, vs::newton_predicted_reduction)));
  }
  if (kind == 1) {
    runtime::write_formatted(unit, "(I6,I5,E10.3,2E9.2,E8.1,A3,A4,2E8.1,E9.2)", items);
  } else {
    runtime::write_formatted(unit, "(I6,I5,E11.3,2E10.2,3E9.1,E10.2)", items);
  }
}

void write_solution(std::span<const float> d, std::span<const float> g, std::span<int32_t> iv,
                    const int32_t& p, std::span<const float> x, int32_t unit) {
  // Skipped when no final table is asked for or when alg is above 2.
  if (at(iv, ivs::print_solution) == 0 || at(iv, ivs::alg) > 2) return;
  runtime::write_line(unit, "(/,'     i      final x(i)',8X,'d(i)',10X,'g(i)',/)");
  for (int32_t i = 1; i <= p; ++i) {
    runtime::write_line(unit, "(1X,I5,E16.6,2E14.3)", i, x[i - 1], d[i - 1], g[i - 1]);
  }
}

// Indexed by code − 3, so codes 3 to 15 each have one message.
constexpr std::string_view final_messages[] = {
    "(/,' ***** x-convergence *****')",
    "(/,' ***** relative function convergence *****')",
    "(/,' ***** x- and relative function convergence *****')",
    "(/,' ***** absolute function convergence *****')",
    "(/,' ***** singular convergence *****')",
    "(/,' ***** false convergence *****')",
    "(/,' ***** function evaluation limit *****')",
    "(/,' ***** iteration limit *****')",
    "(/,' ***** userstop *****')",
    "(/,' ***** initial f(x) cannot be computed *****')",
    "(/,' ***** bad parameters to assess *****')",
    "(/,' ***** gradient could not be computed *****')",
    "(/,' inconsistent dimensions')",
};

}  // namespace

// Always returns false and never reads its argument.
bool userstop(std::int32_t& /*ignored*/) { return false; }

void iteration_summary(std::span<const float> d, std::span<const float> g, std::span<int32_t> iv,
                       const int32_t& /*liv*/, const int32_t& /*lv*/, const int32_t& p,
                       std::span<float> v, std::span<const float> x) {
  const int32_t unit = at(iv, ivs::print_unit);
  // A print unit of 0 turns all output off.
  if (unit == 0) return;
  int32_t c = at(iv, ivs::request_code);
  // Codes above 62 are shifted down by 51, so 63 to 66 read as 12 to 15.
  if (c > 62) c -= 51;
  // Odd alg values select the layout with the model column (kind 1).
  const int32_t kind = at(iv, ivs::alg) % 2 == 1 ? 1 : 2;
  // Any code left outside 2..15 gives only a line with the raw iv(1).
  if (c < 2 || c > 15) {
    runtime::write_line(unit, "(/,' ***** iv(1) =',I5,' *****')", at(iv, ivs::request_code));
    return;
  }
  const bool at_start = at(iv, ivs::iteration_count) == 0;
  if (c == 2 && at_start) {
    write_start(d, iv, p, v, x, c, kind, unit);
    return;
  }
  if (c <= 11 && at(iv, ivs::summary_level) != 0) {
    const int32_t level = std::abs(at(iv, ivs::summary_level));
    bool write = true;
    if (c <= 2) {
      // At code 2 a line is written once the iterations since the last line reach |level|; with
      // level 5, every fifth call.
      write = ++at(iv, ivs::iterations_since_summary) >= level;
    } else if (c >= 10) {
      // Codes 10 and 11 write a line only when at least one iteration has passed since the last
      // one.
      write = at(iv, ivs::iterations_since_summary) != 0;
    }
    if (write) write_iteration_line(iv, v, kind, unit);
  }
  if (c == 2) return;

  const int32_t statistics = at(iv, ivs::print_statistics);
  // A statistics setting of -1 silences every message; another value s prints only codes from -s
  // up, e.g. -5 prints codes 5 to 15.
  if (statistics != -1 && statistics >= -c) runtime::write_line(unit, final_messages[c - 3]);
  if (c == 12) {
    write_start(d, iv, p, v, x, c, kind, unit);
    return;
  }
  // Codes 13 and 15 end after their message.
  if (c == 13 || c == 15) return;
  if (c == 14) {
    if (at_start) {
      write_start(d, iv, p, v, x, c, kind, unit);
    } else {
      write_solution(d, g, iv, p, x, unit);
    }
    return;
  }
  // A header becomes due before the next iteration line, since the final block has broken up the
  // table.
  at(iv, ivs::summary_header_due) = 1;
  // Positive statistics add f, reldx, the evaluation counts less their extra and adjustment slots,
  // and the two relative reductions.
  if (statistics > 0) {
    runtime::write_line(
        unit,
        "(/,' function',E17.6,'   reldx',E17.3,/,' func. evals',I8,9X,'grad. "
        "evals',I8,/,' preldf',E16.3,6X,'npreldf',E15.3)",
        at(v, vs::f), at(v, vs::reldx),
        at(iv, ivs::function_evaluation_count) - at(iv, ivs::extra_function_evaluations),
        at(iv, ivs::jacobian_evaluation_count) - at(iv, ivs::jacobian_count_adjustment),
        relative_to_f(v, at(v, vs::predicted_reduction)),
        relative_to_f(v, at(v, vs::newton_predicted_reduction)));
  }
  write_solution(d, g, iv, p, x, unit);
}

}  // namespace lsq_solver
