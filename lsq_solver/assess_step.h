// Judgement of one trial step of the bounded iteration: accept, recompute with
// another radius or the other model, or stop on one of the convergence tests.
// Spans are 0-based views of the 1-based arrays (iv[0] is iv(1)).
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// Reads the trial's state from iv and v and leaves the verdict in
// iv(assessment_code): 1..6 continue the iteration, 7..12 end it (x-, relative
// function, both, absolute function, singular convergence, false convergence),
// 13 an entry code outside 1..12. Also sets restore_action, radius_factor and the
// best-step bookkeeping of the iteration.
void assess_step(std::span<std::int32_t> iv, const std::int32_t& liv, const std::int32_t& lv,
                 std::span<float> v);

// max_i |(x(i) - x0(i)) d(i)| / max_i (|x0(i)| + |x(i)|) d(i), 0 when the
// denominator is 0.
float relative_step_size(const std::int32_t& p, std::span<const float> d, std::span<const float> x,
                         std::span<const float> x0);

}  // namespace lsq_solver
