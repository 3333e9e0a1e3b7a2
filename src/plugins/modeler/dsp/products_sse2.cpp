// The baseline level of the product kernel: SSE2, 4 frames per vector.
#include <immintrin.h>

#include "plugins/modeler/dsp/products.h"

#define PRODUCTS_TARGET
#define PRODUCTS_INLINE __attribute__((always_inline)) inline

namespace orvane::modeler {
namespace {
struct Isa {
  using V = __m128;
  static constexpr std::size_t W = 4;
  static constexpr std::size_t kRows = 4;
  static constexpr std::size_t kVectors = 2;
  PRODUCTS_INLINE static V load(const float* p) { return _mm_loadu_ps(p); }
  PRODUCTS_INLINE static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  PRODUCTS_INLINE static V set1(float f) { return _mm_set1_ps(f); }
  // SSE2 has no masked load: the lanes go through a small buffer.
  using Mask = std::size_t;
  PRODUCTS_INLINE static Mask mask(std::size_t n) { return n; }
  PRODUCTS_INLINE static V load_masked(const float* p, Mask n) {
    alignas(16) float lanes[W] = {};
    for (std::size_t i = 0; i < n; ++i) lanes[i] = p[i];
    return _mm_load_ps(lanes);
  }
  PRODUCTS_INLINE static void store_masked(float* p, V v, Mask n) {
    alignas(16) float lanes[W];
    _mm_store_ps(lanes, v);
    for (std::size_t i = 0; i < n; ++i) p[i] = lanes[i];
  }
};
}  // namespace
}  // namespace orvane::modeler

#include "plugins/modeler/dsp/products_impl.inc"

namespace orvane::modeler {
extern const AccumulateProductsFn products_sse2 = accumulate;
}  // namespace orvane::modeler
