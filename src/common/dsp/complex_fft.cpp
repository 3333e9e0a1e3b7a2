#include "common/dsp/complex_fft.h"

#include <fftw3.h>

#include <bit>
#include <cstring>
#include <type_traits>

#include "common/base/fatal.h"
#include "common/dsp/fft.h"

namespace orvane::dsp {

namespace {

static_assert(sizeof(std::complex<float>) == sizeof(fftwf_complex));

struct FftwFree {
  void operator()(fftwf_complex* p) const { fftwf_free(p); }
};
using Buffer = std::unique_ptr<fftwf_complex[], FftwFree>;

struct PlanDestroy {
  void operator()(fftwf_plan p) const { fftwf_destroy_plan(p); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanDestroy>;

Buffer zeroed_buffer(uint32_t n) {
  auto* p = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
  if (p == nullptr) fatal("fft: out of memory");
  std::memset(p, 0, sizeof(fftwf_complex) * n);
  return Buffer(p);
}

// FFTW_ESTIMATE: quick, leaves the arrays alone, the same plan every time.
Plan make_plan(uint32_t n, fftwf_complex* in, fftwf_complex* out, int sign) {
  fftwf_plan p = fftwf_plan_dft_1d(static_cast<int>(n), in, out, sign, FFTW_ESTIMATE);
  if (p == nullptr) fatal("fft: planning failed");
  return Plan(p);
}

}  // namespace

struct ComplexFft::State {
  explicit State(uint32_t size) : n(size) {
    if (n == 0 || n > kFftMaxSize || !std::has_single_bit(n)) fatal("fft: size must be a power of two");
    make_fft_planner_thread_safe();
    in = zeroed_buffer(n);
    out = zeroed_buffer(n);
    forward = make_plan(n, in.get(), out.get(), FFTW_FORWARD);
    inverse = make_plan(n, in.get(), out.get(), FFTW_BACKWARD);
  }

  uint32_t n;
  Buffer in;
  Buffer out;
  Plan forward;
  Plan inverse;
};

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

}  // namespace orvane::dsp
