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
  ui[1] = 0;
  ui[2] = 0;
  at(iv, ivs::iteration_limit) = ui[0];
  at(v, v_slot::afctol) = 1.0E-5f;
  at(v, v_slot::xctol) = 1.0E-5f;
  ui[0] = 1;
  bounded_fit_front_end(n, p, x, bounds, calcr, iv, liv, lv, v, ui, ur, uf);
  if (ui[2] == 0) ui[2] = at(iv, ivs::request_code) + 10;
}

}  // namespace lsq_solver
