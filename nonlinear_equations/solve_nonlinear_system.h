// Powell's hybrid method for a square system of nonlinear equations F(X) = 0 in
// 4-byte floats, with a forward-difference Jacobian. On a TERMINAL or FATAL error
// it writes one line naming severity, code, routine and text to the console unit
// and issues a stop for a failure (exit code 1); try_solve_nonlinear_system hands
// that line back instead, for a caller that says what was being solved.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

namespace nonlinear_equations {

// FCN(X, F, N): fills F(1..N) at X(1..N). Where F cannot be evaluated at a trial
// point (a value would leave the 4-byte range), FCN fills it with the largest float:
// the step then fails and the method retreats.
//
// FCN is a plain routine or any callable object of that form, so that a residual can
// carry its own context (a lambda that closes over the caller's data, say). The
// object is referred to, not copied: it must live until the call it is passed to
// returns, and nothing keeps it after that.
class SystemFunction {
 public:
  using Routine = void (*)(std::span<const float> x, std::span<float> f, const std::int32_t& n);

  SystemFunction(Routine routine) : routine_(routine) {}

  template <typename Callable>
  requires(
      !std::is_same_v<std::remove_cvref_t<Callable>, SystemFunction> &&
      !std::is_convertible_v<Callable, Routine> &&
      std::is_invocable_v<Callable&, std::span<const float>, std::span<float>, const std::int32_t&>)
      SystemFunction(Callable&& callable)
      : object_(std::addressof(callable)), call_(&call_object<std::remove_reference_t<Callable>>) {}

  void operator()(std::span<const float> x, std::span<float> f, const std::int32_t& n) const {
    if (call_ != nullptr)
      call_(object_, x, f, n);
    else
      routine_(x, f, n);
  }

 private:
  using Call = void (*)(const void* object, std::span<const float> x, std::span<float> f,
                        const std::int32_t& n);

  template <typename Callable>
  static void call_object(const void* object, std::span<const float> x, std::span<float> f,
                          const std::int32_t& n) {
    (*static_cast<Callable*>(const_cast<void*>(object)))(x, f, n);
  }

  Routine routine_ = nullptr;
  const void* object_ = nullptr;
  Call call_ = nullptr;
};

// Starts at xguess; at most (N + 1) x itmax calls of fcn; returns x when the
// relative error between two successive iterates is at most errrel; fnorm is then
// the Euclidean norm of F(x).
void solve_nonlinear_system(SystemFunction fcn, const float& errrel, const std::int32_t& n,
                            const std::int32_t& itmax, std::span<const float> xguess,
                            std::span<float> x, float& fnorm);

// The same solution without the stop: empty when x holds the solution, otherwise the
// error's line as solve_nonlinear_system would write it ("*** FATAL ERROR 1 from
// solve_nonlinear_system.  ..."); the caller reports it and ends the run.
[[nodiscard]] std::string try_solve_nonlinear_system(SystemFunction fcn, const float& errrel,
                                                     const std::int32_t& n,
                                                     const std::int32_t& itmax,
                                                     std::span<const float> xguess,
                                                     std::span<float> x, float& fnorm);

}  // namespace nonlinear_equations
