// Processor level detection and the dispatchers of the buffer kernels. The
// sets themselves live in kernels_<level>.cpp, built from kernels_impl.inc.
#include "common/dsp/kernels.h"

#include <cpuid.h>

#include <atomic>
#include <type_traits>

namespace orvane::dsp {
namespace {

constexpr bool bit(std::uint64_t word, unsigned n) { return (word >> n) & 1u; }

// CPUID 1, ECX.
constexpr unsigned kPclmulqdq = 1, kFma = 12, kCmpxchg16b = 13, kSse41 = 19, kSse42 = 20, kMovbe = 22, kPopcnt = 23,
                   kAes = 25, kXsave = 26, kOsxsave = 27, kF16c = 29, kRdrand = 30;
// CPUID 7.0, EBX.
constexpr unsigned kBmi1 = 3, kAvx2 = 5, kBmi2 = 8, kAvx512f = 16, kAvx512dq = 17, kRdseed = 18, kAdx = 19,
                   kAvx512ifma = 21, kAvx512cd = 28, kSha = 29, kAvx512bw = 30, kAvx512vl = 31;
// CPUID 7.0, ECX.
constexpr unsigned kAvx512vbmi = 1, kAvx512vbmi2 = 6, kGfni = 8, kVaes = 9, kVpclmulqdq = 10, kAvx512vnni = 11,
                   kAvx512bitalg = 12, kAvx512vpopcntdq = 14;
// CPUID 0Dh.1, EAX.
constexpr unsigned kXsaveopt = 0, kXsavec = 1, kXsaves = 3;
// CPUID 80000001h, ECX.
constexpr unsigned kLzcnt = 5;
// XCR0: SSE and AVX register states; AVX-512 opmask, upper ZMM0-15, ZMM16-31.
constexpr std::uint64_t kXcr0Avx = 0x6, kXcr0Avx512 = 0xe0;

std::uint64_t read_xcr0() {
  std::uint32_t lo = 0, hi = 0;
  // xgetbv by hand: the intrinsic would need the xsave target on this function.
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (std::uint64_t{hi} << 32) | lo;
}

}  // namespace

std::uint8_t detect_simd_level(const CpuFeatureWords& w) noexcept {
  const std::uint32_t c1 = w.leaf1_ecx, b7 = w.leaf7_ebx, c7 = w.leaf7_ecx;

  // Features whose registers the operating system must save on a switch.
  const bool os_avx = bit(c1, kXsave) && bit(c1, kOsxsave) && (w.xcr0 & kXcr0Avx) == kXcr0Avx;
  const bool os_avx512 = os_avx && (w.xcr0 & kXcr0Avx512) == kXcr0Avx512 && bit(c1, kF16c) && bit(c1, kFma);

  const bool avx2 = os_avx && bit(b7, kAvx2);
  const bool fma = os_avx && bit(c1, kFma);
  const bool xsave = os_avx;  // XSAVE itself is one of the conditions of os_avx
  const bool xsave_family =
      os_avx && bit(w.leafd1_eax, kXsaveopt) && bit(w.leafd1_eax, kXsavec) && bit(w.leafd1_eax, kXsaves);

  const bool avx512 = os_avx512 && bit(b7, kAvx512f) && bit(b7, kAvx512dq) && bit(b7, kAvx512cd) &&
                      bit(b7, kAvx512bw) && bit(b7, kAvx512vl) && bit(b7, kAvx512ifma) && bit(c7, kAvx512vbmi) &&
                      bit(c7, kAvx512vbmi2) && bit(c7, kAvx512vnni) && bit(c7, kAvx512bitalg) &&
                      bit(c7, kAvx512vpopcntdq);

  // Taken from CPUID alone.
  const bool bmi = bit(b7, kBmi1) && bit(b7, kBmi2);
  const bool base_v2 = bit(c1, kCmpxchg16b) && bit(c1, kPopcnt);
  const bool lzcnt = bit(w.ext1_ecx, kLzcnt);

  const bool avx2_list = avx2 && bmi && base_v2 && bit(c1, kF16c) && fma && lzcnt && bit(c1, kMovbe) && xsave;
  // The AVX-512 list as such names neither AVX2 nor F16C (F16C is a condition
  // of the AVX-512 features above); AVX2 is asked for too, since code built
  // for AVX-512 may use any AVX2 instruction. No processor made has one
  // without the other, so only a feature mask that hides AVX2 alone sees it.
  const bool avx512_list = avx512 && avx2_list && bit(b7, kAdx) && bit(c1, kAes) && bit(c7, kGfni) &&
                           bit(c1, kPclmulqdq) && bit(c1, kRdrand) && bit(b7, kRdseed) && bit(b7, kSha) &&
                           bit(c7, kVaes) && bit(c7, kVpclmulqdq) && xsave_family;

  if (avx512_list) return kSimdAvx512;
  if (avx2_list) return kSimdAvx2;
  // SSE4.2 implies SSE4.1 on every processor made; SSE4.1 is what the set runs,
  // so it is asked for too.
  if (bit(c1, kSse41) && bit(c1, kSse42) && base_v2) return kSimdSse41;
  return kSimdBaseline;
}

bool offers_avx512_foundation(const CpuFeatureWords& w) noexcept {
  const std::uint8_t level = detect_simd_level(w);
  const bool os_avx512 = (w.xcr0 & kXcr0Avx512) == kXcr0Avx512 && bit(w.leaf1_ecx, kF16c) && bit(w.leaf1_ecx, kFma);
  return (level == kSimdAvx2 || level == kSimdAvx512) && os_avx512 && bit(w.leaf7_ebx, kAvx512f);
}

CpuFeatureWords read_cpu_feature_words() noexcept {
  CpuFeatureWords w;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid and __get_cpuid_count answer false for a leaf beyond the
  // processor's highest one; its word then stays 0.
  if (__get_cpuid(1, &a, &b, &c, &d)) w.leaf1_ecx = c;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    w.leaf7_ebx = b;
    w.leaf7_ecx = c;
  }
  if (__get_cpuid_count(0xd, 1, &a, &b, &c, &d)) w.leafd1_eax = a;
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) w.ext1_ecx = c;
  if (bit(w.leaf1_ecx, kOsxsave)) w.xcr0 = read_xcr0();
  return w;
}

std::uint8_t detect_simd_level() noexcept { return detect_simd_level(read_cpu_feature_words()); }

namespace {

// The process-wide level and set, resolved when the library is loaded (see
// g_resolved_at_load below) and only read afterwards. Both start in a state
// that is constant-initialised, hence valid before any dynamic initialiser of
// any translation unit runs: a level of "not yet detected", and the resolving
// set, whose members resolve and then forward the call. So a dispatcher or
// simd_level() called from another translation unit's static initialiser,
// before this one's has run, still runs the right set. Resolution is
// deterministic, so threads that race through it store the same values; the
// sets themselves are constant-initialised, so relaxed order suffices.
constexpr std::uint8_t kLevelUnknown = 0xff;
constinit std::atomic<std::uint8_t> g_level{kLevelUnknown};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free && std::atomic<const KernelSet*>::is_always_lock_free,
              "a dispatch must be a plain load");

std::uint8_t resolve_level() noexcept {
  std::uint8_t level = g_level.load(std::memory_order_relaxed);
  if (level == kLevelUnknown) [[unlikely]] {
    level = detect_simd_level();
    g_level.store(level, std::memory_order_relaxed);
  }
  return level;
}

// 1 or 0 once decided.
constinit std::atomic<std::uint8_t> g_foundation{kLevelUnknown};

extern const KernelSet resolving_kernels;
constinit std::atomic<const KernelSet*> g_active{&resolving_kernels};

const KernelSet& resolve_active() noexcept {
  const KernelSet& set = kernels_for_level(resolve_level());
  g_active.store(&set, std::memory_order_relaxed);
  return set;
}

// A member of the resolving set: resolves, then runs the resolved set's
// member of the same operation.
template <auto Member, typename Fn>
struct ResolveThenRun;
template <auto Member, typename R, typename... Args>
struct ResolveThenRun<Member, R (*)(Args...) noexcept> {
  static R run(Args... args) noexcept { return (resolve_active().*Member)(args...); }
};
template <auto Member>
constexpr auto resolve_then_run = &ResolveThenRun<Member, std::remove_cvref_t<decltype(KernelSet{}.*Member)>>::run;

constinit const KernelSet resolving_kernels{
    .level = kLevelUnknown,
    .width = 0,
    .add_buffer = resolve_then_run<&KernelSet::add_buffer>,
    .dot_product = resolve_then_run<&KernelSet::dot_product>,
    .scale_buffer = resolve_then_run<&KernelSet::scale_buffer>,
    .clamp_buffer = resolve_then_run<&KernelSet::clamp_buffer>,
    .relu_buffer = resolve_then_run<&KernelSet::relu_buffer>,
    .multiply_add_buffers = resolve_then_run<&KernelSet::multiply_add_buffers>,
    .hard_tanh_buffer = resolve_then_run<&KernelSet::hard_tanh_buffer>,
    .soft_clip_buffer = resolve_then_run<&KernelSet::soft_clip_buffer>,
    .fast_tanh_buffer = resolve_then_run<&KernelSet::fast_tanh_buffer>,
    .hard_swish_buffer = resolve_then_run<&KernelSet::hard_swish_buffer>,
    .tanh_buffer = resolve_then_run<&KernelSet::tanh_buffer>,
    .mix_buffer = resolve_then_run<&KernelSet::mix_buffer>,
    .leaky_relu_buffer = resolve_then_run<&KernelSet::leaky_relu_buffer>,
    .copy_scaled_buffer = resolve_then_run<&KernelSet::copy_scaled_buffer>,
    .multiply_buffers = resolve_then_run<&KernelSet::multiply_buffers>,
    .sanitize_buffer = resolve_then_run<&KernelSet::sanitize_buffer>,
    .gated_tanh_accumulate = resolve_then_run<&KernelSet::gated_tanh_accumulate>,
    .gain_ramp_buffer = resolve_then_run<&KernelSet::gain_ramp_buffer>,
    .peak_abs = resolve_then_run<&KernelSet::peak_abs>,
};

// Resolves the level and the set while the library is loaded (static
// initialisation runs on the loading thread, inside dlopen or before main), so
// the audio thread's first call finds them ready: a dispatch is then one load
// of g_active and an indirect call, simd_level() one load and a test.
[[maybe_unused]] const bool g_resolved_at_load = (resolve_active(), avx512_foundation(), true);

// The set of this process.
const KernelSet& active() noexcept { return *g_active.load(std::memory_order_relaxed); }

}  // namespace

std::uint8_t simd_level() noexcept { return resolve_level(); }

bool avx512_foundation() noexcept {
  std::uint8_t offered = g_foundation.load(std::memory_order_relaxed);
  if (offered == kLevelUnknown) [[unlikely]] {
    offered = offers_avx512_foundation(read_cpu_feature_words()) ? 1 : 0;
    g_foundation.store(offered, std::memory_order_relaxed);
  }
  return offered == 1;
}

const KernelSet& kernels_for_level(std::uint8_t level) noexcept {
  switch (level) {
    case kSimdSse41: return sse41_kernels;
    case kSimdAvx512: return avx512_kernels;
    case kSimdAvx2: return avx2_kernels;
    default: return baseline_kernels;
  }
}

void add_buffer(std::span<float> dst, std::span<const float> src) noexcept { active().add_buffer(dst, src); }

float dot_product(std::span<const float> a, std::span<const float> b) noexcept { return active().dot_product(a, b); }

void scale_buffer(std::span<float> x, float gain) noexcept { active().scale_buffer(x, gain); }

void clamp_buffer(std::span<float> x, float limit) noexcept { active().clamp_buffer(x, limit); }

void relu_buffer(std::span<float> x) noexcept { active().relu_buffer(x); }

void multiply_add_buffers(std::span<float> dst, std::span<const float> a, std::span<const float> b) noexcept {
  active().multiply_add_buffers(dst, a, b);
}

void hard_tanh_buffer(std::span<float> x) noexcept { active().hard_tanh_buffer(x); }

void soft_clip_buffer(std::span<float> x) noexcept { active().soft_clip_buffer(x); }

void fast_tanh_buffer(std::span<float> x) noexcept { active().fast_tanh_buffer(x); }

void hard_swish_buffer(std::span<float> x) noexcept { active().hard_swish_buffer(x); }

void tanh_buffer(std::span<float> x, float threshold) noexcept { active().tanh_buffer(x, threshold); }

void mix_buffer(std::span<float> dst, std::span<const float> src, float gain) noexcept {
  active().mix_buffer(dst, src, gain);
}

void leaky_relu_buffer(std::span<float> x, float slope) noexcept { active().leaky_relu_buffer(x, slope); }

void copy_scaled_buffer(std::span<float> dst, std::span<const float> src, float gain) noexcept {
  active().copy_scaled_buffer(dst, src, gain);
}

void multiply_buffers(std::span<float> dst, std::span<const float> src) noexcept {
  active().multiply_buffers(dst, src);
}

void sanitize_buffer(std::span<float> x) noexcept { active().sanitize_buffer(x); }

void gated_tanh_accumulate(std::span<float> dst, std::span<const float> gate, std::span<const float> value) noexcept {
  active().gated_tanh_accumulate(dst, gate, value);
}

void gain_ramp_buffer(std::span<float> dst, std::span<const float> src, float start, float end) noexcept {
  active().gain_ramp_buffer(dst, src, start, end);
}

float peak_abs(std::span<const float> x) noexcept { return active().peak_abs(x); }

}  // namespace orvane::dsp
