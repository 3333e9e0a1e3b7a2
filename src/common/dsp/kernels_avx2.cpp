// The AVX2 set of the buffer kernels (level 3): 8 floats per block; the tail of
// the pure arithmetic kernels is one masked load and store, the other tails go
// element by element. No FMA: every product is rounded before it is added.
#include <immintrin.h>

#include <cstddef>

#include "common/dsp/kernels.h"

// Per function, never for the whole file: the library must load and run its
// baseline on a processor without AVX2.
#define KERNEL_TARGET __attribute__((target("avx2")))
#define KERNEL_INLINE KERNEL_TARGET __attribute__((always_inline)) inline

namespace orvane::dsp {
namespace {

struct Isa {
  using V = __m256;
  using M = __m256;
  static constexpr std::size_t W = 8;
  static constexpr bool kMaskedTail = true;

  KERNEL_INLINE static V load(const float* p) { return _mm256_loadu_ps(p); }
  KERNEL_INLINE static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  KERNEL_INLINE static V set1(float f) { return _mm256_set1_ps(f); }
  KERNEL_INLINE static V zero() { return _mm256_setzero_ps(); }
  KERNEL_INLINE static V max(V a, V b) { return _mm256_max_ps(a, b); }
  KERNEL_INLINE static V min(V a, V b) { return _mm256_min_ps(a, b); }
  KERNEL_INLINE static V abs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
  KERNEL_INLINE static M gt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  KERNEL_INLINE static M le(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
  KERNEL_INLINE static M nle(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_NLE_UQ); }
  KERNEL_INLINE static V select(M m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
  KERNEL_INLINE static unsigned bits(M m) { return static_cast<unsigned>(_mm256_movemask_ps(m)); }
  KERNEL_INLINE static V index(std::size_t i) {
    return _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(i)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  }
  // Lanes below r enabled (0 < r < 8). Disabled lanes load as 0 and are neither
  // read nor written in memory.
  KERNEL_INLINE static __m256i tail_mask(std::size_t r) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(r)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  KERNEL_INLINE static V load_n(const float* p, std::size_t r) { return _mm256_maskload_ps(p, tail_mask(r)); }
  KERNEL_INLINE static void store_n(float* p, V v, std::size_t r) { _mm256_maskstore_ps(p, tail_mask(r), v); }
  // 8 lanes to 4: s[j] + s[j + 4].
  KERNEL_INLINE static __m128 fold_add(V v) {
    return _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  }
  KERNEL_INLINE static __m128 fold_max(V v) {
    return _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  }
};

}  // namespace
}  // namespace orvane::dsp

#include "common/dsp/kernels_impl.inc"

namespace orvane::dsp {
constinit const KernelSet avx2_kernels = make_kernel_set(kSimdAvx2);
}  // namespace orvane::dsp
