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
  using Mask = __mmask16;
  PRODUCTS_INLINE static Mask mask(std::size_t n) { return static_cast<Mask>((1u << n) - 1u); }
  PRODUCTS_INLINE static V load_masked(const float* p, Mask m) { return _mm512_maskz_loadu_ps(m, p); }
  PRODUCTS_INLINE static void store_masked(float* p, V v, Mask m) { _mm512_mask_storeu_ps(p, m, v); }
};
}  // namespace
}  // namespace orvane::modeler

#include "plugins/modeler/dsp/products_impl.inc"

namespace orvane::modeler {
extern const AccumulateProductsFn products_avx512 = accumulate;
}  // namespace orvane::modeler
