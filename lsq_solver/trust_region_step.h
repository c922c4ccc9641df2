// Step of the quadratic model with a general symmetric (possibly indefinite)
// scaled Hessian inside the trust radius v(trust_radius), by a search on the
// shift alpha of H~ + alpha I. Spans are 0-based views of the 1-based arrays.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// d, scaled_gradient, step: p values; scaled_hessian, l_factor: packed triangles
// of order p; w: 4p + 7 values, of which w(p+1..3p+7) and l_factor carry the
// state for a restart with a new radius (trial_count >= 0); trial_count < 0
// starts afresh. On return step holds the unscaled step, v(2), v(4), v(5), v(7),
// v(9) are set (v(1), v(3), v(6) at a fresh start or when recomputed), l_factor
// the factor of the last shifted matrix; the diagonal of scaled_hessian is
// restored.
void trust_region_step(std::span<const float> d, std::span<const float> scaled_gradient,
                       std::span<float> scaled_hessian, std::int32_t& trial_count,
                       std::span<float> l_factor, const std::int32_t& p, std::span<float> step,
                       std::span<float> v, std::span<float> w);

}  // namespace lsq_solver
