// The AVX2 level of the product kernel: 8 frames per vector. The target is set
// per function, never for the whole file, so the library still loads on a
// processor without it.
#include <immintrin.h>

#include "plugins/modeler/dsp/products.h"

#define PRODUCTS_TARGET __attribute__((target("avx2")))
#define PRODUCTS_INLINE PRODUCTS_TARGET __attribute__((always_inline)) inline

namespace orvane::modeler {
namespace {
struct Isa {
  using V = __m256;
  static constexpr std::size_t W = 8;
  static constexpr std::size_t kRows = 4;
  static constexpr std::size_t kVectors = 2;
  PRODUCTS_INLINE static V load(const float* p) { return _mm256_loadu_ps(p); }
  PRODUCTS_INLINE static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  PRODUCTS_INLINE static V set1(float f) { return _mm256_set1_ps(f); }
  using Mask = __m256i;
  PRODUCTS_INLINE static Mask mask(std::size_t n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  PRODUCTS_INLINE static V load_masked(const float* p, Mask m) { return _mm256_maskload_ps(p, m); }
  PRODUCTS_INLINE static void store_masked(float* p, V v, Mask m) { _mm256_maskstore_ps(p, m, v); }
};
}  // namespace
}  // namespace orvane::modeler

#include "plugins/modeler/dsp/products_impl.inc"

namespace orvane::modeler {
extern const AccumulateProductsFn products_avx2 = accumulate;
}  // namespace orvane::modeler
