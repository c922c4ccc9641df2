// The node batch four nodes to a register, for processors with AVX2 and FMA; this file
// alone is compiled for AVX2 (see CMakeLists.txt) and is called only where it runs.
// exp and sincos are SLEEF's vector functions, accurate to 1 ulp like the C library's.
#include <immintrin.h>
#include <sleef.h>

#include "layered_elastic/node_batch_lanes.h"

namespace layered_elastic::detail {

namespace {

// Four doubles; unlike __m256d without may_alias, which a template argument would drop.
typedef double Double4 __attribute__((vector_size(32)));

struct Avx2Lanes {
  using V = Double4;
  using Mask = decltype(V{} < V{});
  static constexpr int width = 4;
  static V select(Mask k, V a, V b) { return k ? a : b; }
  static Mask both(Mask k, Mask l) { return k & l; }
  static Mask either(Mask k, Mask l) { return k | l; }
  static bool any(Mask k) { return _mm256_movemask_pd(reinterpret_cast<__m256d>(k)) != 0; }
  static V abs(V x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
  static V sqrt(V x) { return _mm256_sqrt_pd(x); }
  // A lane outside k is evaluated at 0, and a register without any lane in k not at all.
  static V exp_where(Mask k, V x) {
    if (!any(k)) return V{};
    return select(k, Sleef_expd4_u10avx2(select(k, x, V{})), V{});
  }
  static void sincos_where(Mask k, V x, V& s, V& c) {
    s = V{};
    c = V{};
    if (!any(k)) return;
    const Sleef___m256d_2 both = Sleef_sincosd4_u10avx2(select(k, x, V{}));
    s = select(k, both.x, V{});
    c = select(k, both.y, V{});
  }
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static void scatter(double* p, std::size_t stride, V v) {
    const __m128d low = _mm256_castpd256_pd128(v);
    const __m128d high = _mm256_extractf128_pd(v, 1);
    _mm_storel_pd(p, low);
    _mm_storeh_pd(p + stride, low);
    _mm_storel_pd(p + 2 * stride, high);
    _mm_storeh_pd(p + 3 * stride, high);
  }
  static double lane(V v, int n) { return v[n]; }
};

}  // namespace

void evaluate_node_batch_avx2(const NodeBatchSetup& setup, NodeBatch& batch) {
  evaluate_node_batch_lanes<Avx2Lanes>(setup, batch);
}

void add_node_terms_avx2(const NodeBatchSetup& setup, const NodeBatch& batch,
                         std::span<ComponentRow> running) {
  add_node_terms_lanes<Avx2Lanes>(setup, batch, running);
}

void kernel_measures_avx2(const KernelConstants& constants, std::span<const double> m,
                          std::span<double> measure) {
  kernel_measures_lanes<Avx2Lanes>(constants, m, measure);
}

}  // namespace layered_elastic::detail
