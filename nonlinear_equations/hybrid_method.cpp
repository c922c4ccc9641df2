#include "nonlinear_equations/hybrid_method.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace nonlinear_equations {
namespace {

using Vector = std::array<double, max_equations>;
using Matrix = std::array<double, max_equations * max_equations>;  // column-major n x n

// Forward differences take steps of sqrt(machine precision) relative to |x|, the
// precision being that of the 4-byte values the system lives in.
constexpr double float_epsilon = 1.1920928955078125e-07;  // 2^-23
const double difference_scale = std::sqrt(float_epsilon);

double norm(std::span<const float> v, std::int32_t n) {
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum);
}

double norm(const Vector& v, std::int32_t n) {
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) sum += v[i] * v[i];
  return std::sqrt(sum);
}

// Working state of one solve; the arrays are fixed-size so nothing is allocated.
struct Work {
  std::int32_t n = 0;
  Matrix jac{};   // J(i,j) = jac[i + j*n]
  Matrix qr{};    // Householder factorisation of J for the Gauss-Newton step
  Vector beta{};  // Householder scalars
  Vector gn{}, gradient{}, step{}, scratch{};
  std::array<float, max_equations> f{}, f_trial{}, x_trial{};
};

double& at(Matrix& m, std::int32_t n, std::int32_t i, std::int32_t j) { return m[i + j * n]; }

// Gauss-Newton step J p = -f by Householder QR; false when J is numerically singular,
// in which case only the steepest-descent leg of the dogleg is used.
bool gauss_newton_step(Work& w) {
  const std::int32_t n = w.n;
  w.qr = w.jac;
  for (std::int32_t i = 0; i < n; ++i) w.scratch[i] = -static_cast<double>(w.f[i]);
  double largest_diagonal = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    double column_norm = 0.0;
    for (std::int32_t i = k; i < n; ++i) column_norm += at(w.qr, n, i, k) * at(w.qr, n, i, k);
    column_norm = std::sqrt(column_norm);
    if (column_norm == 0.0) return false;
    const double alpha = at(w.qr, n, k, k) > 0.0 ? -column_norm : column_norm;
    at(w.qr, n, k, k) -= alpha;  // v = x - alpha e1, kept in the column
    const double vtv = -2.0 * alpha * at(w.qr, n, k, k);
    w.beta[k] = vtv > 0.0 ? 2.0 / vtv : 0.0;
    for (std::int32_t j = k + 1; j < n; ++j) {
      double dot = 0.0;
      for (std::int32_t i = k; i < n; ++i) dot += at(w.qr, n, i, k) * at(w.qr, n, i, j);
      dot *= w.beta[k];
      for (std::int32_t i = k; i < n; ++i) at(w.qr, n, i, j) -= dot * at(w.qr, n, i, k);
    }
    double dot = 0.0;
    for (std::int32_t i = k; i < n; ++i) dot += at(w.qr, n, i, k) * w.scratch[i];
    dot *= w.beta[k];
    for (std::int32_t i = k; i < n; ++i) w.scratch[i] -= dot * at(w.qr, n, i, k);
    w.gn[k] = alpha;  // diagonal of R
    largest_diagonal = std::max(largest_diagonal, std::fabs(alpha));
  }
  for (std::int32_t k = 0; k < n; ++k) {
    if (std::fabs(w.gn[k]) <= 1e-7 * largest_diagonal) return false;
  }
  // Back substitution with R: diagonal in gn, strict upper part in qr.
  for (std::int32_t k = n - 1; k >= 0; --k) {
    double sum = w.scratch[k];
    for (std::int32_t j = k + 1; j < n; ++j) sum -= at(w.qr, n, k, j) * w.scratch[j];
    w.scratch[k] = sum / w.gn[k];
  }
  for (std::int32_t k = 0; k < n; ++k) w.gn[k] = w.scratch[k];
  return true;
}

// g = J^T F, the gradient of half the sum of squares, into w.gradient; returns
// |J g|^2, the curvature of the linear model along g.
double steepest_descent(Work& w) {
  const std::int32_t n = w.n;
  for (std::int32_t j = 0; j < n; ++j) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < n; ++i) sum += at(w.jac, n, i, j) * w.f[i];
    w.gradient[j] = sum;
  }
  double jg_squared = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < n; ++j) sum += at(w.jac, n, i, j) * w.gradient[j];
    jg_squared += sum * sum;
  }
  return jg_squared;
}

// The point at distance delta on the leg from the Cauchy point c = -alpha g to the
// Gauss-Newton point: c + t (gn - c) with t >= 0 the root of |c + t (gn - c)|^2 =
// delta^2.
void dogleg_leg(Work& w, double alpha, double delta) {
  const std::int32_t n = w.n;
  double a = 0.0, b = 0.0, c = 0.0;
  for (std::int32_t j = 0; j < n; ++j) {
    const double sd = -alpha * w.gradient[j];
    const double d = w.gn[j] - sd;
    a += d * d;
    b += 2.0 * sd * d;
    c += sd * sd;
  }
  c -= delta * delta;
  const double t = (-b + std::sqrt(std::max(0.0, b * b - 4.0 * a * c))) / (2.0 * a);
  for (std::int32_t j = 0; j < n; ++j) {
    const double sd = -alpha * w.gradient[j];
    w.step[j] = sd + t * (w.gn[j] - sd);
  }
}

// Dogleg step within radius delta into w.step: the Gauss-Newton step when it lies
// inside, else the steepest descent to the Cauchy point and on towards the
// Gauss-Newton point as far as the region allows.
void dogleg_step(Work& w, double delta) {
  const std::int32_t n = w.n;
  const bool have_gn = gauss_newton_step(w);
  if (have_gn && norm(w.gn, n) <= delta) {
    w.step = w.gn;
    return;
  }
  const double jg_squared = steepest_descent(w);
  const double gradient_norm = norm(w.gradient, n);
  if (gradient_norm == 0.0 || jg_squared == 0.0) {
    // No descent direction: fall back on the Gauss-Newton direction cut to the region.
    const double gn_norm = have_gn ? norm(w.gn, n) : 0.0;
    for (std::int32_t j = 0; j < n; ++j)
      w.step[j] = gn_norm > 0.0 ? w.gn[j] * delta / gn_norm : 0.0;
    return;
  }
  // Cauchy point: the minimiser of the linear model along the steepest descent.
  const double alpha = gradient_norm * gradient_norm / jg_squared;
  const double cauchy_norm = alpha * gradient_norm;
  if (!have_gn || cauchy_norm >= delta) {
    const double length = std::min(cauchy_norm, delta);
    for (std::int32_t j = 0; j < n; ++j) w.step[j] = -w.gradient[j] * length / gradient_norm;
    return;
  }
  dogleg_leg(w, alpha, delta);
}

// The system's function, counting its calls.
struct CountedFunction {
  SystemFunction fcn;
  std::int32_t n;
  std::int32_t& calls;
  void operator()(std::span<const float> at_x, std::span<float> into) {
    fcn(at_x, into, n);
    ++calls;
  }
};

// J by forward differences at x, where F is f: column j from a step in x(j) of
// sqrt(machine precision) relative to |x(j)|, taken as the 4-byte values allow. x is
// changed during the call and restored.
void difference_jacobian(CountedFunction& evaluate, std::span<float> x, std::span<const float> f,
                         std::span<float> f_column, Work& w) {
  const std::int32_t n = w.n;
  for (std::int32_t j = 0; j < n; ++j) {
    const float saved = x[j];
    const double h0 = difference_scale * std::fabs(static_cast<double>(saved));
    x[j] = static_cast<float>(saved + (h0 == 0.0 ? difference_scale : h0));
    const double h = static_cast<double>(x[j]) - saved;  // the step the floats allow
    evaluate(x, f_column);
    x[j] = saved;
    for (std::int32_t i = 0; i < n; ++i) {
      at(w.jac, n, i, j) = (static_cast<double>(f_column[i]) - f[i]) / h;
    }
  }
}

// x + step rounded to 4 bytes into x_trial (its n components); false when a component
// would come near the end of the float range, where F cannot be trusted.
bool form_trial_point(std::span<const float> x, const Vector& step, std::span<float> x_trial) {
  bool representable = true;
  for (std::size_t j = 0; j < x_trial.size(); ++j) {
    const double value = static_cast<double>(x[j]) + step[j];
    if (!(std::fabs(value) < 0.5 * std::numeric_limits<float>::max()))
      representable = false;
    else
      x_trial[j] = static_cast<float>(value);
  }
  return representable;
}

// Relative reduction 1 - (|F(x + p)| / |F(x)|)^2 of the sum of squares; -1 when the
// trial point does not lower |F|.
double actual_reduction(double trial_norm, double fnorm) {
  if (trial_norm < fnorm) return 1.0 - (trial_norm / fnorm) * (trial_norm / fnorm);
  return -1.0;
}

// The same reduction predicted by the linear model F(x) + J p; 0 when the model does not
// lower |F|.
double predicted_reduction(Work& w, double fnorm) {
  const std::int32_t n = w.n;
  double model_norm = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    double sum = w.f[i];
    for (std::int32_t j = 0; j < n; ++j) sum += at(w.jac, n, i, j) * w.step[j];
    model_norm += sum * sum;
  }
  model_norm = std::sqrt(model_norm);
  if (model_norm < fnorm) return 1.0 - (model_norm / fnorm) * (model_norm / fnorm);
  return 0.0;
}

// The trust region after a step of ratio actual / predicted reduction: halved (to at
// most half the step) when the model predicted poorly, doubled to twice the step when
// it predicted well.
struct TrustRegion {
  double delta = 0.0;  // radius
  int consecutive_failures = 0;

  void update(double ratio, double step_norm) {
    if (ratio < 0.1) {
      ++consecutive_failures;
      delta = 0.5 * std::min(delta, step_norm > 0.0 ? step_norm : delta);
    } else {
      consecutive_failures = 0;
      if (ratio >= 0.5 || std::fabs(ratio - 1.0) <= 0.1) delta = std::max(delta, 2.0 * step_norm);
    }
  }
};

// Broyden's rank-one update J += (F(x + p) - F(x) - J p) p^T / (p^T p): the Jacobian then
// maps the last step to the change of F it caused.
void broyden_update(Work& w, double step_norm) {
  const std::int32_t n = w.n;
  const double step_squared = step_norm * step_norm;
  if (!(step_squared > 0.0)) return;
  for (std::int32_t i = 0; i < n; ++i) {
    double residual = static_cast<double>(w.f_trial[i]) - w.f[i];
    for (std::int32_t j = 0; j < n; ++j) residual -= at(w.jac, n, i, j) * w.step[j];
    w.scratch[i] = residual / step_squared;
  }
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = 0; i < n; ++i) at(w.jac, n, i, j) += w.scratch[i] * w.step[j];
  }
}

// Counts of iterations and of fresh Jacobians in a row that lowered the sum of squares
// too little to go on with.
struct SlowProgress {
  int jacobians = 0, iterations = 0;

  void record(double actual, bool fresh_jacobian) {
    iterations = actual >= 0.001 ? 0 : iterations + 1;
    if (fresh_jacobian) jacobians = actual >= 0.1 ? 0 : jacobians + 1;
  }
  bool stalled() const { return jacobians >= 5 || iterations >= 10; }
};

// Why the iteration ends after a step, if it does: F vanished, or the accepted step or
// the region (radius delta) shrank within errrel of x (norms before and after the
// step); the region fell to rounding level; progress was too slow.
std::optional<HybridStatus> end_of_iteration(double fnorm, bool accepted, double step_norm,
                                             double delta, double errrel, double x_norm,
                                             double new_x_norm, const SlowProgress& slow) {
  const double larger_x_norm = std::max(x_norm, new_x_norm);
  if (fnorm == 0.0 || (accepted && step_norm <= errrel * new_x_norm) ||
      delta <= errrel * larger_x_norm)
    return HybridStatus::converged;
  if (delta <= 10.0 * float_epsilon * larger_x_norm || delta == 0.0)
    return HybridStatus::tolerance_too_small;
  if (slow.stalled()) return HybridStatus::no_progress;
  return std::nullopt;
}

}  // namespace

HybridResult hybrid_solve(SystemFunction fcn, double errrel, std::int32_t n, std::int32_t max_calls,
                          std::span<float> x) {
  static thread_local Work w;  // large enough for the stack to stay small
  w.n = n;
  HybridResult result;
  CountedFunction evaluate{fcn, n, result.calls};
  const auto stop = [&result](HybridStatus status) {
    result.status = status;
    return result;
  };
  const std::span<float> f(w.f.data(), n);
  const std::span<float> f_trial(w.f_trial.data(), n);
  const std::span<float> x_trial(w.x_trial.data(), n);

  evaluate(x, f);
  double fnorm = norm(f, n);
  result.fnorm = fnorm;
  if (fnorm == 0.0) return result;

  const double x_norm0 = norm(x, n);
  TrustRegion region{x_norm0 > 0.0 ? 100.0 * x_norm0 : 100.0};
  SlowProgress slow;
  bool need_jacobian = true;
  bool first_step = true;

  for (;;) {
    bool fresh_jacobian = false;
    if (need_jacobian) {
      if (result.calls + n > max_calls) return stop(HybridStatus::call_limit);
      difference_jacobian(evaluate, x, f, f_trial, w);
      need_jacobian = false;
      fresh_jacobian = true;
    }

    dogleg_step(w, region.delta);
    double step_norm = norm(w.step, n);
    const bool no_direction = step_norm == 0.0;
    // The first step sets the scale of the region.
    if (first_step && step_norm > 0.0) region.delta = std::min(region.delta, step_norm);
    first_step = false;

    const bool representable = form_trial_point(x, w.step, x_trial);
    const double x_norm = norm(x, n);

    double actual = -1.0, predicted = 0.0, trial_norm = fnorm;
    if (representable) {
      // Steps are measured between the rounded points that are really evaluated.
      for (std::int32_t j = 0; j < n; ++j) w.step[j] = static_cast<double>(x_trial[j]) - x[j];
      step_norm = norm(w.step, n);
      // A step below the spacing of the floats: no iterate can differ any more.
      if (step_norm == 0.0 && !no_direction) return stop(HybridStatus::converged);
      if (result.calls >= max_calls) return stop(HybridStatus::call_limit);
      evaluate(x_trial, f_trial);
      trial_norm = norm(f_trial, n);
      actual = actual_reduction(trial_norm, fnorm);
      predicted = predicted_reduction(w, fnorm);
    }
    const double ratio = predicted > 0.0 ? actual / predicted : 0.0;
    region.update(ratio, step_norm);
    if (representable) broyden_update(w, step_norm);

    const bool accepted = representable && ratio >= 1e-4;
    if (accepted) {
      std::copy(x_trial.begin(), x_trial.end(), x.begin());
      std::copy(f_trial.begin(), f_trial.end(), f.begin());
      fnorm = trial_norm;
      result.fnorm = fnorm;
    }
    slow.record(actual, fresh_jacobian);

    const double new_x_norm = norm(x, n);
    if (const auto status = end_of_iteration(fnorm, accepted, step_norm, region.delta, errrel,
                                             x_norm, new_x_norm, slow))
      return stop(*status);
    // Two poor steps in a row: the updated Jacobian no longer serves.
    if (region.consecutive_failures >= 2) {
      need_jacobian = true;
      region.consecutive_failures = 0;
    }
  }
}

}  // namespace nonlinear_equations
