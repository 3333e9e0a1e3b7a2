// The baseline set of the buffer kernels (level 0): SSE2 only, which every
// x86-64 processor has, 4 floats per block, element-by-element remainders.
#include <emmintrin.h>

#include <cstddef>

#include "common/dsp/kernels.h"

// The baseline is the compiler's default target.
#define KERNEL_TARGET
#define KERNEL_INLINE __attribute__((always_inline)) inline

namespace orvane::dsp {
namespace {

struct Isa {
  using V = __m128;
  using M = __m128;
  static constexpr std::size_t W = 4;
  static constexpr bool kMaskedTail = false;

  KERNEL_INLINE static V load(const float* p) { return _mm_loadu_ps(p); }
  KERNEL_INLINE static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  KERNEL_INLINE static V set1(float f) { return _mm_set1_ps(f); }
  KERNEL_INLINE static V zero() { return _mm_setzero_ps(); }
  KERNEL_INLINE static V max(V a, V b) { return _mm_max_ps(a, b); }
  KERNEL_INLINE static V min(V a, V b) { return _mm_min_ps(a, b); }
  KERNEL_INLINE static V abs(V a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
  KERNEL_INLINE static M gt(V a, V b) { return _mm_cmpgt_ps(a, b); }
  KERNEL_INLINE static M le(V a, V b) { return _mm_cmple_ps(a, b); }
  KERNEL_INLINE static M nle(V a, V b) { return _mm_cmpnle_ps(a, b); }
  // Without blendv: (m & a) | (~m & b).
  KERNEL_INLINE static V select(M m, V a, V b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
  KERNEL_INLINE static unsigned bits(M m) { return static_cast<unsigned>(_mm_movemask_ps(m)); }
  // Lanes float(i + j); i + 3 fits an int (checked by the caller).
  KERNEL_INLINE static V index(std::size_t i) {
    return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(i)), _mm_setr_epi32(0, 1, 2, 3)));
  }
  KERNEL_INLINE static __m128 fold_add(V v) { return v; }
  KERNEL_INLINE static __m128 fold_max(V v) { return v; }
};

}  // namespace
}  // namespace orvane::dsp

#include "common/dsp/kernels_impl.inc"

namespace orvane::dsp {
constinit const KernelSet baseline_kernels = make_kernel_set(kSimdBaseline);
}  // namespace orvane::dsp
