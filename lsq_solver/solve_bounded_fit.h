// Bounded nonlinear least squares: minimises half the sum of squares of n residuals
// over p variables held within simple bounds, with a forward-difference Jacobian and
// a trust-region iteration that switches between a Gauss-Newton and an augmented
// model. All arrays belong to the caller; spans are 0-based views of the 1-based
// arrays (iv[0] is iv(1)).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

namespace lsq_solver {

using UserFunction = void (*)();

// Slots of the user integers ui that the solver itself reads and writes (1-based, as
// at() of lsq_solver/slots.h takes them); the caller's own slots follow them.
namespace ui_slot {
// On entry the iteration limit; while the fit runs the new-point flag, which the
// solver sets to 1 before every new-point evaluation and never clears.
inline constexpr std::int32_t new_point = 1;
// The iteration count passed with each new-point evaluation; kept after the return.
inline constexpr std::int32_t iteration = 2;
// The stop code: above 0 from the residual routine during a new-point evaluation
// ends the fit at once; else the return code plus 10 after the fit.
inline constexpr std::int32_t stop_code = 3;
}  // namespace ui_slot

// Fills r(1..n) at x(1..p). nf comes in as the evaluation number; 0 or less on
// return means the residuals cannot be computed at x. Setting ui(3) above 0 during
// a new-point evaluation (ui(1) = 1) ends the fit at once.
using ResidualSignature = void(const std::int32_t& n, const std::int32_t& p, std::span<float> x,
                               std::int32_t& nf, std::span<float> r, std::span<std::int32_t> ui,
                               std::span<float> ur, UserFunction uf);

// The residual routine as the solver calls it: a plain routine of the signature
// above, or an object callable with it that carries the fit's own data (a lambda
// closing over the drop it fits). It refers to the object and does not own it; the
// object must outlive the call of the solver.
class ResidualRoutine {
 public:
  ResidualRoutine(ResidualSignature* routine) : thunk_(nullptr) { target_.routine = routine; }

  template <typename Callable>
  requires(!std::is_same_v<std::remove_cvref_t<Callable>, ResidualRoutine> &&
           std::is_invocable_v<Callable&, const std::int32_t&, const std::int32_t&,
                               std::span<float>, std::int32_t&, std::span<float>,
                               std::span<std::int32_t>, std::span<float>, UserFunction>)
      ResidualRoutine(Callable&& callable)
      : thunk_(&call_object<std::remove_reference_t<Callable>>) {
    target_.object = const_cast<void*>(static_cast<const void*>(std::addressof(callable)));
  }

  void operator()(const std::int32_t& n, const std::int32_t& p, std::span<float> x,
                  std::int32_t& nf, std::span<float> r, std::span<std::int32_t> ui,
                  std::span<float> ur, UserFunction uf) const {
    if (thunk_ == nullptr) {
      target_.routine(n, p, x, nf, r, ui, ur, uf);
    } else {
      thunk_(target_, n, p, x, nf, r, ui, ur, uf);
    }
  }

 private:
  union Target {
    ResidualSignature* routine;
    void* object;
  };
  using Thunk = void (*)(const Target& target, const std::int32_t& n, const std::int32_t& p,
                         std::span<float> x, std::int32_t& nf, std::span<float> r,
                         std::span<std::int32_t> ui, std::span<float> ur, UserFunction uf);

  template <typename Object>
  static void call_object(const Target& target, const std::int32_t& n, const std::int32_t& p,
                          std::span<float> x, std::int32_t& nf, std::span<float> r,
                          std::span<std::int32_t> ui, std::span<float> ur, UserFunction uf) {
    (*static_cast<Object*>(target.object))(n, p, x, nf, r, ui, ur, uf);
  }

  Target target_;
  Thunk thunk_;  // null for a plain routine
};

// ui(1) on entry: the iteration limit. On return ui(2) holds the iteration count of
// the last new-point evaluation and ui(3) the stop code (the residual routine's own
// value, or the return code iv(1) plus 10). bounds(1,k), bounds(2,k) column-major.
// Every call is a fresh start.
void solve_bounded_fit(const std::int32_t& n, const std::int32_t& p, std::span<float> x,
                       std::span<const float> bounds, ResidualRoutine calcr,
                       std::span<std::int32_t> iv, const std::int32_t& liv, const std::int32_t& lv,
                       std::span<float> v, std::span<std::int32_t> ui, std::span<float> ur,
                       UserFunction uf);

}  // namespace lsq_solver
