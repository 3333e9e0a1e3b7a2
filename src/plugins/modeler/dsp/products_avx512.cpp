// The AVX-512 level of the product kernel: 16 frames per vector. The target is set
// per function, never for the whole file, so the library still loads on a
// processor without it.
#include <immintrin.h>

#include "plugins/modeler/dsp/products.h"

#define PRODUCTS_TARGET __attribute__((target("avx512f,avx512dq,avx512vl")))
#define PRODUCTS_INLINE PRODUCTS_TARGET __attribute__((always_inline)) inline

namespace orvane::modeler {
namespace {
struct Isa {
  using V = __m512;
  static constexpr std::size_t W = 16;
  static constexpr std::size_t kRows = 4;
  static constexpr std::size_t kVectors = 2;
  PRODUCTS_INLINE static V load(const float* p) { return _mm512_loadu_ps(p); }
  PRODUCTS_INLINE static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  PRODUCTS_INLINE static V set1(float f) { return _mm512_set1_ps(f); }
};
}  // namespace
}  // namespace orvane::modeler

#include "plugins/modeler/dsp/products_impl.inc"

namespace orvane::modeler {
extern const AccumulateProductsFn products_avx512 = accumulate;
}  // namespace orvane::modeler
