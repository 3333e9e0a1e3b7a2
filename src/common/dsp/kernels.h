// Buffer kernels: element-wise operations on views of 32-bit floats (in-place
// arithmetic, mixing, gain ramps, clamps, saturating curves and the activation
// functions of the amp modeler's networks) and two reductions (dot product and
// absolute peak).
//
// Every operation exists once per processor level: a baseline for any x86-64
// processor (SSE2, 4 floats per block), an SSE4.1 set (4), an AVX-512 set (16)
// and an AVX2 set (8). The dispatchers below read the process-wide level
// `simd_level()` and run that level's set. All sets compute the same element
// formula with every product, sum and quotient rounded on its own (no fused
// multiply-add anywhere), so element results are bit for bit the same on every
// processor, except where the block width W shows:
//
// - Each call processes the first n - n % W elements in blocks of W (block
//   form) and the last n % W elements one at a time (remainder form). The two
//   forms differ only for NaN and signed zeros, in the max/min based kernels:
//     block form      max(v, bound) and min(v, bound) return the bound when v is
//                     NaN, and when v and the bound are both zeros;
//     remainder form  v below the lower bound becomes the lower bound, v above
//                     the upper bound becomes the upper bound, anything else
//                     (NaN included) stays.
//   So in blocks relu_buffer turns NaN and -0 into +0, hard_tanh_buffer and
//   clamp_buffer turn NaN into the lower bound, leaky_relu_buffer multiplies
//   every value not above 0 (zeros and NaN too) by the slope; in the remainder
//   only values below 0 (below the lower bound) are replaced.
// - dot_product sums in W partial sums, so its last bits depend on W.
//
// Views: the first view of a call is the one written (in place, or the
// destination); later views are read only and never overlap it. With several
// views, n is the shortest length; nothing at index n or beyond is read or
// written in any view. Views may start at any float; nothing is assumed about
// alignment. Empty views make every kernel a no-op.
//
// Threads and allocation: the kernels keep no state, allocate nothing, take no
// lock and make no system call (tanh_buffer calls the C library's tanhf), so
// they run on the audio thread and on any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::dsp {

// ---------------------------------------------------------------------------
// Processor level

// The values of simd_level(). The wider AVX-512 set has the lower number.
inline constexpr std::uint8_t kSimdBaseline = 0;  // SSE2 only
inline constexpr std::uint8_t kSimdSse41 = 1;
inline constexpr std::uint8_t kSimdAvx512 = 2;
inline constexpr std::uint8_t kSimdAvx2 = 3;

// The processor feature words the level is decided from: CPUID outputs and
// the XCR0 register (which register states the operating system saves).
// A leaf the processor does not report reads as 0; xcr0 is 0 unless the
// processor reports OSXSAVE.
struct CpuFeatureWords {
  std::uint32_t leaf1_ecx = 0;   // CPUID 1, ECX
  std::uint32_t leaf7_ebx = 0;   // CPUID 7 subleaf 0, EBX
  std::uint32_t leaf7_ecx = 0;   // CPUID 7 subleaf 0, ECX
  std::uint32_t leafd1_eax = 0;  // CPUID 0Dh subleaf 1, EAX
  std::uint32_t ext1_ecx = 0;    // CPUID 80000001h, ECX
  std::uint64_t xcr0 = 0;
};

// The level for the given feature words (pure; the tests feed it words):
//   2 (AVX-512) when every feature of the AVX-512 list is offered: ADX, AES,
//     AVX512 BITALG, BW, CD, DQ, F, IFMA, VBMI, VBMI2, VL, VNNI, VPOPCNTDQ,
//     BMI1, BMI2, CMPXCHG16B, FMA, GFNI, LZCNT, MOVBE, PCLMULQDQ, POPCNT,
//     RDRAND, RDSEED, SHA, VAES, VPCLMULQDQ, XSAVE, XSAVEC, XSAVEOPT, XSAVES,
//     and AVX2 as well;
//   else 3 (AVX2) when the AVX2 list is: AVX2, BMI1, BMI2, CMPXCHG16B, F16C,
//     FMA, LZCNT, MOVBE, POPCNT, XSAVE;
//   else 1 (SSE4.1) when SSE4.1, SSE4.2, POPCNT and CMPXCHG16B are;
//   else 0.
// A set is never chosen without the instructions it is built for: AVX2 for
// level 2 and SSE4.1 for level 1 are asked for even though every processor
// with the rest of those lists has them.
// AVX2, FMA and the XSAVE family count only when the processor reports XSAVE
// and OSXSAVE and XCR0 has the SSE and AVX states (bits 1, 2); the AVX-512
// features only when XCR0 also has the AVX-512 states (bits 5 to 7) and the
// processor reports F16C and FMA. The rest is taken from CPUID alone.
std::uint8_t detect_simd_level(const CpuFeatureWords& words) noexcept;

// Reads the feature words of the processor this runs on.
CpuFeatureWords read_cpu_feature_words() noexcept;

// detect_simd_level(read_cpu_feature_words()).
std::uint8_t detect_simd_level() noexcept;

// Whether the words offer the AVX-512 foundation beside the AVX2 set: level 2
// or 3 as above, AVX512F, and the AVX-512 register states saved by the
// operating system (with F16C and FMA, as for level 2's features). Fewer
// conditions than level 2's list: for loops written for the foundation's
// sixteen lanes alone, which many processors (and guests) without the rest
// of that list run.
bool offers_avx512_foundation(const CpuFeatureWords& words) noexcept;

// The process-wide level: detected when the library is loaded (or at an
// earlier call from another static initialiser), then only read, so a call
// never waits or locks. Never changes during the life of the process.
std::uint8_t simd_level() noexcept;

// offers_avx512_foundation() for this processor, decided with the level.
bool avx512_foundation() noexcept;

// ---------------------------------------------------------------------------
// Dispatchers: run the set of simd_level(). Same arguments and results as the
// members of KernelSet below, where each operation is described.

void add_buffer(std::span<float> dst, std::span<const float> src) noexcept;
float dot_product(std::span<const float> a, std::span<const float> b) noexcept;
void scale_buffer(std::span<float> x, float gain) noexcept;
void clamp_buffer(std::span<float> x, float limit) noexcept;
void relu_buffer(std::span<float> x) noexcept;
void multiply_add_buffers(std::span<float> dst, std::span<const float> a, std::span<const float> b) noexcept;
void hard_tanh_buffer(std::span<float> x) noexcept;
void soft_clip_buffer(std::span<float> x) noexcept;
void fast_tanh_buffer(std::span<float> x) noexcept;
void hard_swish_buffer(std::span<float> x) noexcept;
void tanh_buffer(std::span<float> x, float threshold) noexcept;
void mix_buffer(std::span<float> dst, std::span<const float> src, float gain) noexcept;
void leaky_relu_buffer(std::span<float> x, float slope) noexcept;
void copy_scaled_buffer(std::span<float> dst, std::span<const float> src, float gain) noexcept;
void multiply_buffers(std::span<float> dst, std::span<const float> src) noexcept;
void sanitize_buffer(std::span<float> x) noexcept;
void gated_tanh_accumulate(std::span<float> dst, std::span<const float> gate, std::span<const float> value) noexcept;
void gain_ramp_buffer(std::span<float> dst, std::span<const float> src, float start, float end) noexcept;
// peak_abs dispatches like the others, so its callers (the meters) need not
// test simd_level() themselves.
float peak_abs(std::span<const float> x) noexcept;

// ---------------------------------------------------------------------------
// One level's implementations. Formulas per element i below n.
//
// T(x), the rational tanh of fast_tanh_buffer and gated_tanh_accumulate, with
// a = |x|, q = x*x, each step rounded in this order:
//   T = (((a*c2 + c3)*q + (a*c1 + c1))*x) / (|(x*c4)*a + x|*(q + c5) + c5)
//   c1 = 2.4555075, c2 = 0.82122666, c3 = 0.89322984, c4 = 0.8146427,
//   c5 = 2.4450665.
// T is odd, T(0) = 0, T(1) ~ 0.762, T(100) ~ 1.007 (it is not bounded by 1 and
// tends to ~1.008); from |x| ~ 4.512e9 the numerator overflows (+-inf), from
// ~4.521e9 the denominator too (NaN); T(+-inf) and T(NaN) are NaN.
struct KernelSet {
  std::uint8_t level;
  std::size_t width;  // W, floats per block

  // dst[i] = dst[i] + src[i].
  void (*add_buffer)(std::span<float> dst, std::span<const float> src) noexcept;
  // The sum of a[i]*b[i] (+0 for n = 0): W partial sums start at +0 and block
  // k adds its products to them lane by lane; they are reduced by adding the
  // upper half to the lower half down to four, then as (s0 + s1) + (s2 + s3);
  // the remainder products are added one at a time in index order.
  float (*dot_product)(std::span<const float> a, std::span<const float> b) noexcept;
  // x[i] = x[i]*gain.
  void (*scale_buffer)(std::span<float> x, float gain) noexcept;
  // x[i] = min(max(x[i], -limit), limit). The limit is checked once per call:
  // a negative limit is taken by its magnitude (the bounds -limit and limit
  // swapped into order), and a NaN limit means no limit, so the call leaves x
  // as it is (as fmin/fmax ignore a NaN operand). Never fails or aborts.
  void (*clamp_buffer)(std::span<float> x, float limit) noexcept;
  // x[i] = max(x[i], 0).
  void (*relu_buffer)(std::span<float> x) noexcept;
  // dst[i] = dst[i]*a[i] + b[i], the product rounded before the sum.
  void (*multiply_add_buffers)(std::span<float> dst, std::span<const float> a, std::span<const float> b) noexcept;
  // x[i] = min(max(x[i], -1), 1).
  void (*hard_tanh_buffer)(std::span<float> x) noexcept;
  // x[i] = x[i]/(|x[i]| + 1); +-inf becomes NaN.
  void (*soft_clip_buffer)(std::span<float> x) noexcept;
  // x[i] = T(x[i]).
  void (*fast_tanh_buffer)(std::span<float> x) noexcept;
  // x[i] = (min(max(x[i] + 3, 0), 6)*x[i])*0.16666667 (multiplied by the float
  // nearest 1/6, not divided by 6): finite values from -3 down give -0,
  // 3 gives 3, +inf gives +inf, -inf gives NaN.
  void (*hard_swish_buffer)(std::span<float> x) noexcept;
  // Soft-knee limiter for 0 <= t < 1 (not checked; t = 1 gives a hard clip at
  // +-1): elements with |x| <= t are not written; the others (NaN too) become
  // k*tanhf((|x| - t)/k) + t with the sign of x, k = 1 - t. A block whose
  // elements are all within t calls no tanhf.
  void (*tanh_buffer)(std::span<float> x, float threshold) noexcept;
  // dst[i] = dst[i] + src[i]*gain.
  void (*mix_buffer)(std::span<float> dst, std::span<const float> src, float gain) noexcept;
  // x[i] = x[i]*slope where x[i] is below 0 (block form: not above 0).
  void (*leaky_relu_buffer)(std::span<float> x, float slope) noexcept;
  // dst[i] = src[i]*gain.
  void (*copy_scaled_buffer)(std::span<float> dst, std::span<const float> src, float gain) noexcept;
  // dst[i] = dst[i]*src[i].
  void (*multiply_buffers)(std::span<float> dst, std::span<const float> src) noexcept;
  // NaN, +inf and -inf become +0; finite values (-0, subnormals) stay.
  void (*sanitize_buffer)(std::span<float> x) noexcept;
  // dst[i] = ((T(0.5*gate[i]) + 1)*0.5)*value[i] + dst[i]: value gated by a
  // logistic sigmoid of gate.
  void (*gated_tanh_accumulate)(std::span<float> dst, std::span<const float> gate,
                                std::span<const float> value) noexcept;
  // dst[i] = src[i]*(float(i)*step + start), step = (end - start)/float(n - 1)
  // for n >= 2 and 0 for n = 1; each gain from its own index, so the first is
  // exactly start and the last is end up to rounding.
  void (*gain_ramp_buffer)(std::span<float> dst, std::span<const float> src, float start, float end) noexcept;
  // The largest |x[i]|, from +0 (so +0 for an empty view); NaN elements are
  // ignored.
  float (*peak_abs)(std::span<const float> x) noexcept;
};

extern const KernelSet baseline_kernels;  // level 0
extern const KernelSet sse41_kernels;     // level 1
extern const KernelSet avx512_kernels;    // level 2: AVX-512 F, DQ and VL
extern const KernelSet avx2_kernels;      // level 3

// The set of a level (0 to 3; anything else gives the baseline). Running a
// set the processor lacks is undefined (an illegal instruction); the
// dispatchers only ever run the set of simd_level().
const KernelSet& kernels_for_level(std::uint8_t level) noexcept;

}  // namespace orvane::dsp
