#include "lsq_solver/solve_bounded_fit.h"

#include "lsq_solver/front_end.h"
#include "lsq_solver/settings.h"
#include "lsq_solver/slots.h"

namespace lsq_solver {

void solve_bounded_fit(const std::int32_t& n, const std::int32_t& p, std::span<float> x,
                       std::span<const float> bounds, ResidualRoutine calcr,
                       std::span<std::int32_t> iv, const std::int32_t& liv, const std::int32_t& lv,
                       std::span<float> v, std::span<std::int32_t> ui, std::span<float> ur,
                       UserFunction uf) {
  namespace ivs = iv_slot;
  defset(1, iv, liv, lv, v);  // every call is a fresh start
  for (const std::int32_t slot :
       {ivs::covariance_print, ivs::covariance_request, ivs::summary_level, ivs::print_parameters,
        ivs::print_unit, ivs::print_solution, ivs::print_initial_x}) {
    at(iv, slot) = 0;
  }
  at(ui, ui_slot::iteration) = 0;
  at(ui, ui_slot::stop_code) = 0;
  at(iv, ivs::iteration_limit) = at(ui, ui_slot::new_point);
  // Korvadin's own tolerances of the absolute function test and the x test, in place
  // of the defaults machep^2 and sqrt(machep).
  at(v, v_slot::afctol) = 1.0E-5f;
  at(v, v_slot::xctol) = 1.0E-5f;
  at(ui, ui_slot::new_point) = 1;
  bounded_fit_front_end(n, p, x, bounds, calcr, iv, liv, lv, v, ui, ur, uf);
  if (at(ui, ui_slot::stop_code) == 0) {
    at(ui, ui_slot::stop_code) = at(iv, ivs::request_code) + 10;
  }
}

}  // namespace lsq_solver
