// Defaults, parameter check and array-size rules of the solver.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// Minimum liv and lv by alg (1 and 3 regression, 2 and 4 general minimisation);
// 0 for an alg outside 1..4.
std::int32_t minimum_liv(std::int32_t alg);
std::int32_t minimum_lv(std::int32_t alg);

// Writes the default control values; iv(1) := 12 on success, 15 (liv too small),
// 16 (lv too small) or 67 (bad alg) on failure.
void defset(const std::int32_t& alg, std::span<std::int32_t> iv, const std::int32_t& liv,
            const std::int32_t& lv, std::span<float> v);

// kind 1 (regression) writes v(19..50), kind 2 (general) v(19..43) of the array given
// (v[0] is v(1), so a parameter copy at slot c is written by passing tail(v, c - 18)).
void default_v_values(const std::int32_t& kind, const std::int32_t& lv, std::span<float> v);

// Checks sizes, parameters and scales; sets iv(1) to an error code or leaves it. When
// a print unit is set it reports the problems and the values that differ from the
// defaults.
void check_parameters(const std::int32_t& alg, std::span<const float> d, std::span<std::int32_t> iv,
                      const std::int32_t& liv, const std::int32_t& lv, const std::int32_t& p,
                      std::span<float> v);

}  // namespace lsq_solver
