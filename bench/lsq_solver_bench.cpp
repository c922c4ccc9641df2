// The solver's own cost: one whole bounded fit on a residual routine that costs next
// to nothing, sized like a Korvadin drop with three free layers (n = 7, p = 3).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "lsq_solver/solve_bounded_fit.h"

namespace {

using std::int32_t;

constexpr int32_t n = 7;
constexpr int32_t p = 3;

// The measured basin, formed once so that an evaluation costs the fit's model alone.
const std::array<double, n> measured = [] {
  std::array<double, n> y{};
  for (int32_t i = 0; i < n; ++i) {
    const double t = 0.5 * i;
    y[i] = 3.0 * std::exp(-0.7 * t) + 0.4 + 0.01 * ((i % 3) - 1);
  }
  return y;
}();

// A decaying basin with an offset: r(i) = a e^(-b t) + c - y(i), relative to y(i).
void basin_like(const int32_t& /*n*/, const int32_t& /*p*/, std::span<float> x, int32_t& /*nf*/,
                std::span<float> r, std::span<int32_t> /*ui*/, std::span<float> /*ur*/,
                lsq_solver::UserFunction /*uf*/) {
  for (int32_t i = 0; i < n; ++i) {
    const double t = 0.5 * i;
    const double y = measured[i];
    r[i] = float((double(x[0]) * std::exp(-double(x[1]) * t) + x[2] - y) / y);
  }
}

void BM_WholeFit(benchmark::State& state) {
  const std::array<float, 2 * p> bounds{0.1f, 10.0f, 0.01f, 5.0f, 0.0f, 2.0f};
  std::array<int32_t, 82 + 4 * p> iv{};
  std::array<float, 105 + p*(n + 2 * p + 21) + 2 * n> v{};
  std::array<float, 2> ur{};
  int32_t stop_code = 0;
  for (auto _ : state) {
    std::array<float, p> x{1.0f, 0.2f, 1.0f};
    std::array<int32_t, 5> ui{150, 0, 0, 0, 1};
    lsq_solver::solve_bounded_fit(n, p, x, bounds, basin_like, iv, int32_t(iv.size()),
                                  int32_t(v.size()), v, ui, ur, nullptr);
    stop_code = ui[2];
    benchmark::DoNotOptimize(x);
  }
  state.counters["stop_code"] = stop_code;
}
BENCHMARK(BM_WholeFit);

}  // namespace
