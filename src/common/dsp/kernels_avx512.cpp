// The AVX-512 set of the buffer kernels (level 2): 16 floats per block, masks
// in mask registers; the tail of the pure arithmetic kernels is one masked load
// and store, the other tails go element by element. No FMA: every product is
// rounded before it is added.
// GCC 12 warns about its own AVX-512 headers (the self-initialised
// _mm512_undefined_ps behind every unmasked max and min); fixed in GCC 13.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstddef>

#include "common/dsp/kernels.h"

// Per function, never for the whole file: the library must load and run its
// baseline on a processor without AVX-512. Foundation, doubleword/quadword
// (the float extract) and vector length (the 128- and 256-bit forms).
#define KERNEL_TARGET __attribute__((target("avx512f,avx512dq,avx512vl")))
#define KERNEL_INLINE KERNEL_TARGET __attribute__((always_inline)) inline

namespace orvane::dsp {
namespace {

struct Isa {
  using V = __m512;
  using M = __mmask16;
  static constexpr std::size_t W = 16;
  static constexpr bool kMaskedTail = true;

  KERNEL_INLINE static V load(const float* p) { return _mm512_loadu_ps(p); }
  KERNEL_INLINE static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  KERNEL_INLINE static V set1(float f) { return _mm512_set1_ps(f); }
  KERNEL_INLINE static V zero() { return _mm512_setzero_ps(); }
  KERNEL_INLINE static V max(V a, V b) { return _mm512_max_ps(a, b); }
  KERNEL_INLINE static V min(V a, V b) { return _mm512_min_ps(a, b); }
  KERNEL_INLINE static V abs(V a) { return _mm512_abs_ps(a); }
  KERNEL_INLINE static M gt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  KERNEL_INLINE static M le(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
  KERNEL_INLINE static M nle(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_NLE_UQ); }
  KERNEL_INLINE static V select(M m, V a, V b) { return _mm512_mask_blend_ps(m, b, a); }
  KERNEL_INLINE static unsigned bits(M m) { return static_cast<unsigned>(m); }
  KERNEL_INLINE static V index(std::size_t i) {
    return _mm512_cvtepi32_ps(
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(i)),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
  }
  // Lanes below r enabled (0 < r < 16); disabled lanes load as 0 and are
  // neither read nor written in memory.
  KERNEL_INLINE static __mmask16 tail_mask(std::size_t r) { return static_cast<__mmask16>((1u << r) - 1u); }
  KERNEL_INLINE static V load_n(const float* p, std::size_t r) { return _mm512_maskz_loadu_ps(tail_mask(r), p); }
  KERNEL_INLINE static void store_n(float* p, V v, std::size_t r) { _mm512_mask_storeu_ps(p, tail_mask(r), v); }
  // 16 lanes to 8 (s[j] + s[j + 8]), then 8 to 4 (s[j] + s[j + 4]).
  KERNEL_INLINE static __m128 fold_add(V v) {
    const __m256 h = _mm256_add_ps(_mm512_castps512_ps256(v), _mm512_extractf32x8_ps(v, 1));
    return _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
  }
  KERNEL_INLINE static __m128 fold_max(V v) {
    const __m256 h = _mm256_max_ps(_mm512_castps512_ps256(v), _mm512_extractf32x8_ps(v, 1));
    return _mm_max_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
  }
};

}  // namespace
}  // namespace orvane::dsp

#include "common/dsp/kernels_impl.inc"

namespace orvane::dsp {
constinit const KernelSet avx512_kernels = make_kernel_set(kSimdAvx512);
}  // namespace orvane::dsp
