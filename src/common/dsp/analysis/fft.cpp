#include "common/dsp/analysis/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <type_traits>

#include "common/base/fatal.h"
#include "common/dsp/analysis/complex_fft.h"
#include "common/dsp/analysis/real_fft.h"

namespace orvane {

namespace {

struct FftwFree {
  void operator()(fftwf_complex* p) const { fftwf_free(p); }
};
using ComplexBuffer = std::unique_ptr<fftwf_complex[], FftwFree>;

struct PlanDestroy {
  void operator()(fftwf_plan p) const { fftwf_destroy_plan(p); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanDestroy>;

// Zeroed, and aligned the way FFTW aligns its own buffers: every buffer of a
// processor comes from here, so a plan made on one may run on any other
// (FFTW's new-array execute needs equal alignment).
ComplexBuffer new_buffer(size_t count) {
  count = std::max<size_t>(count, 1);
  auto* p = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * count));
  if (p == nullptr) fatal("fft: out of memory");
  std::memset(p, 0, sizeof(fftwf_complex) * count);
  return ComplexBuffer(p);
}

// FFTW's planner is one global object; processors are built on whichever
// thread activates their engine, possibly several at once.
void make_planner_thread_safe_once() {
  static std::once_flag once;
  std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

// FFTW_ESTIMATE: planning is quick, does not touch the arrays and gives the
// same plan every time. Out of place, because FFTW's in-place plans of 64
// points and more run through buffered solvers that allocate their buffers on
// every execution; out-of-place plans of up to 2^18 points allocate nothing.
Plan plan_out_of_place(uint32_t size, fftwf_complex* in, fftwf_complex* out, int sign) {
  fftwf_plan p = fftwf_plan_dft_1d(static_cast<int>(size), in, out, sign, FFTW_ESTIMATE);
  if (p == nullptr) fatal("fft: planning failed");
  return Plan(p);
}

// The power-of-two length of the circular convolution for a Bluestein
// transform of len points: at least 2 * len - 1.
uint32_t convolution_size(uint32_t len) { return std::bit_ceil(2 * len - 1); }

unsigned log2_of(uint32_t pow2) { return static_cast<unsigned>(std::countr_zero(pow2)); }

}  // namespace

// Power-of-two lengths run straight through an FFTW plan. Any other length L
// runs as Bluestein's chirp-z transform: with w[t] = exp(-i*pi*t^2/L),
// X[k] = w[k] * sum_t (x[t] * w[t]) * conj(w[k - t]), a convolution computed
// with power-of-two FFTs of M = bit_ceil(2L - 1) points. So every plan the
// processor can need is a power of two up to M for the longest non-power-of-two
// length <= n, and all are made here, off the audio thread.
struct FftProcessor::State {
  explicit State(uint32_t size) : n(size) {
    if (n > kFftMaxSize) fatal("fft: size too large");
    make_planner_thread_safe_once();
    const uint32_t direct_max = n == 0 ? 0 : std::bit_floor(n);
    // The longest length that is not a power of two (none below 3).
    const uint32_t bluestein_max = n < 3 ? 0 : (std::has_single_bit(n) ? n - 1 : n);
    const uint32_t conv_max = bluestein_max == 0 ? 0 : convolution_size(bluestein_max);
    const uint32_t plan_max = std::max(direct_max, conv_max);

    bins = new_buffer(n);
    work = new_buffer(plan_max);
    spectrum = new_buffer(plan_max);
    kernel = new_buffer(conv_max);
    chirp = new_buffer(bluestein_max);
    // Planned from work into spectrum; run on any pair of these buffers.
    for (uint32_t size = 1; size <= plan_max; size *= 2) {
      forward[log2_of(size)] = plan_out_of_place(size, work.get(), spectrum.get(), FFTW_FORWARD);
      if (size <= conv_max && size >= 8) {
        inverse[log2_of(size)] = plan_out_of_place(size, work.get(), spectrum.get(), FFTW_BACKWARD);
      }
    }
  }

  void transform(const float* input, uint32_t len) {
    if (std::has_single_bit(len)) {
      for (uint32_t t = 0; t < len; ++t) {
        work[t][0] = input[t];
        work[t][1] = 0.0f;
      }
      fftwf_execute_dft(forward[log2_of(len)].get(), work.get(), bins.get());
    } else {
      bluestein(input, len);
    }
  }

  void bluestein(const float* input, uint32_t len) {
    // Hosts usually repeat one block length, so the chirp and the kernel's
    // transform are kept for the last length and rebuilt only when it changes.
    if (len != chirp_len) prepare_chirp(len);
    const uint32_t m = convolution_size(len);
    fftwf_complex* a = work.get();
    for (uint32_t t = 0; t < len; ++t) {
      a[t][0] = input[t] * chirp[t][0];
      a[t][1] = input[t] * chirp[t][1];
    }
    std::memset(a + len, 0, sizeof(fftwf_complex) * (m - len));
    fftwf_complex* f = spectrum.get();
    fftwf_execute_dft(forward[log2_of(m)].get(), a, f);
    for (uint32_t k = 0; k < m; ++k) {
      const float re = f[k][0] * kernel[k][0] - f[k][1] * kernel[k][1];
      const float im = f[k][0] * kernel[k][1] + f[k][1] * kernel[k][0];
      f[k][0] = re;
      f[k][1] = im;
    }
    fftwf_execute_dft(inverse[log2_of(m)].get(), f, a);
    for (uint32_t k = 0; k < len; ++k) {
      bins[k][0] = chirp[k][0] * a[k][0] - chirp[k][1] * a[k][1];
      bins[k][1] = chirp[k][0] * a[k][1] + chirp[k][1] * a[k][0];
    }
  }

  // chirp[t] = exp(-i*pi*t^2/len); kernel = FFT of conj(chirp) laid out
  // symmetrically around index 0 of the M-point circle, scaled by 1/M so that
  // the unnormalised inverse transform needs no extra pass.
  void prepare_chirp(uint32_t len) {
    const uint64_t period = 2 * static_cast<uint64_t>(len);
    for (uint32_t t = 0; t < len; ++t) {
      // t^2 is taken modulo 2*len (the chirp's period in t^2) so the angle stays
      // below 2*pi and keeps its precision for long blocks.
      const uint64_t r = (static_cast<uint64_t>(t) * t) % period;
      const double angle = std::numbers::pi * static_cast<double>(r) / static_cast<double>(len);
      chirp[t][0] = static_cast<float>(std::cos(angle));
      chirp[t][1] = static_cast<float>(-std::sin(angle));
    }
    const uint32_t m = convolution_size(len);
    fftwf_complex* b = work.get();
    std::memset(b, 0, sizeof(fftwf_complex) * m);
    b[0][0] = chirp[0][0];
    b[0][1] = -chirp[0][1];
    for (uint32_t t = 1; t < len; ++t) {
      b[t][0] = b[m - t][0] = chirp[t][0];
      b[t][1] = b[m - t][1] = -chirp[t][1];
    }
    fftwf_complex* k_out = kernel.get();
    fftwf_execute_dft(forward[log2_of(m)].get(), b, k_out);
    const float scale = 1.0f / static_cast<float>(m);  // exact: m is a power of two
    for (uint32_t k = 0; k < m; ++k) {
      k_out[k][0] *= scale;
      k_out[k][1] *= scale;
    }
    chirp_len = len;
  }

  uint32_t n;
  ComplexBuffer bins;            // n: the latest results, bins 0..len-1 written per call
  ComplexBuffer work;            // transform input (and the convolution's result)
  ComplexBuffer spectrum;        // the convolution's spectrum
  ComplexBuffer kernel;          // transformed conjugate chirp of chirp_len, scaled
  ComplexBuffer chirp;           // exp(-i*pi*t^2/chirp_len) for t < chirp_len
  uint32_t chirp_len = 0;        // 0: none prepared yet
  std::array<Plan, 32> forward;  // [k]: 2^k points, out of place
  std::array<Plan, 32> inverse;  // [k]: 2^k points, for the convolutions (k >= 3)
};

FftProcessor::FftProcessor(uint32_t n) : state_(std::make_unique<State>(n)) {}
FftProcessor::~FftProcessor() = default;
FftProcessor::FftProcessor(FftProcessor&&) noexcept = default;
FftProcessor& FftProcessor::operator=(FftProcessor&&) noexcept = default;

uint32_t FftProcessor::size() const { return state_ ? state_->n : 0; }

void FftProcessor::forward(const float* input, uint32_t len, float* output, uint32_t count) {
  if (len == 0) {
    std::fill_n(output, count, 0.0f);
    return;
  }
  if (len > size()) fatal("index out of bounds");
  State& s = *state_;
  s.transform(input, len);
  const uint32_t m = std::min(s.n, count);
  for (uint32_t k = 0; k < m; ++k) {
    const float re = s.bins[k][0];
    const float im = s.bins[k][1];
    output[k] = std::sqrt(re * re + im * im);
  }
}

FftProcessor fft_new(uint32_t n) { return FftProcessor(n); }

void fft_forward(FftProcessor& proc, const float* input, uint32_t len, float* output, uint32_t count) {
  proc.forward(input, len, output, count);
}

// ---- complex transforms (complex_fft.h) ----

namespace dsp {

struct ComplexFft::State {
  explicit State(uint32_t size) : n(size) {
    if (n == 0 || n > kFftMaxSize || !std::has_single_bit(n)) fatal("fft: size must be a power of two");
    make_planner_thread_safe_once();
    in = new_buffer(n);
    out = new_buffer(n);
    forward = plan_out_of_place(n, in.get(), out.get(), FFTW_FORWARD);
    inverse = plan_out_of_place(n, in.get(), out.get(), FFTW_BACKWARD);
  }

  uint32_t n;
  ComplexBuffer in;
  ComplexBuffer out;
  Plan forward;
  Plan inverse;
};

static_assert(sizeof(std::complex<float>) == sizeof(fftwf_complex));

ComplexFft::ComplexFft(uint32_t n) : state_(std::make_unique<State>(n)) {}
ComplexFft::~ComplexFft() = default;
ComplexFft::ComplexFft(ComplexFft&&) noexcept = default;
ComplexFft& ComplexFft::operator=(ComplexFft&&) noexcept = default;

uint32_t ComplexFft::size() const { return state_ ? state_->n : 0; }

std::span<std::complex<float>> ComplexFft::input() {
  return {reinterpret_cast<std::complex<float>*>(state_->in.get()), state_->n};
}

std::span<std::complex<float>> ComplexFft::output() {
  return {reinterpret_cast<std::complex<float>*>(state_->out.get()), state_->n};
}

void ComplexFft::forward() { fftwf_execute(state_->forward.get()); }
void ComplexFft::inverse() { fftwf_execute(state_->inverse.get()); }

// ---- real-input transforms (real_fft.h) ----

struct RealFft::State {
  explicit State(uint32_t size) : n(size) {
    if (n < 2 || n > kFftMaxSize || !std::has_single_bit(n)) fatal("fft: size must be a power of two");
    make_planner_thread_safe_once();
    // n real samples fit in n / 2 complex slots of the shared allocator.
    in = new_buffer(n / 2);
    out = new_buffer(n / 2 + 1);
    // FFTW_ESTIMATE: quick, deterministic and leaves the arrays alone.
    fftwf_plan p = fftwf_plan_dft_r2c_1d(static_cast<int>(n), real_input(), out.get(), FFTW_ESTIMATE);
    if (p == nullptr) fatal("fft: planning failed");
    plan = Plan(p);
  }

  float* real_input() { return reinterpret_cast<float*>(in.get()); }

  uint32_t n;
  ComplexBuffer in;
  ComplexBuffer out;
  Plan plan;
};

RealFft::RealFft(uint32_t n) : state_(std::make_unique<State>(n)) {}
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

uint32_t RealFft::size() const { return state_ ? state_->n : 0; }

std::span<float> RealFft::input() { return {state_->real_input(), state_->n}; }

std::span<const std::complex<float>> RealFft::output() const {
  return {reinterpret_cast<const std::complex<float>*>(state_->out.get()), state_->n / 2 + 1};
}

void RealFft::forward() { fftwf_execute(state_->plan.get()); }

}  // namespace dsp

}  // namespace orvane
