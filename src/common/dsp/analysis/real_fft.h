// Forward discrete Fourier transform of one fixed power-of-two length of real
// input, for analysers that only need the spectrum of real signals:
//
//   out[k] = sum_t in[t] * exp(-2*pi*i*k*t/n)   for k = 0 .. n/2
//
// Unnormalised. The bins above n/2 are the conjugates of those below and are
// not computed, which makes it about half the work of a complex transform of
// the same length. Input and output are separate buffers (out of place, as
// FFTW's plans of these sizes then allocate nothing while they run); the
// input buffer keeps its values through a transform.
//
// Built beside FftProcessor (fft.cpp), whose FFTW buffers and thread-safe
// planner it shares.
//
// Threads and allocation: build and destroy off the audio thread (the
// constructor plans the transform and allocates both buffers). forward()
// never plans, allocates, locks or makes a system call. One transform belongs
// to one thread at a time.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>

namespace orvane::dsp {

class RealFft {
 public:
  // n must be a power of two from 2 to kFftMaxSize (fft.h); anything else,
  // allocation or planning failure is fatal. Both buffers start at zero.
  explicit RealFft(uint32_t n);
  ~RealFft();

  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;
  // A moved-from transform may only be destroyed or assigned to.
  RealFft(RealFft&&) noexcept;
  RealFft& operator=(RealFft&&) noexcept;

  uint32_t size() const;

  // The n samples the transform reads, and the n/2 + 1 bins it writes.
  // Both are aligned for SIMD (FFTW's allocator).
  std::span<float> input();
  std::span<const std::complex<float>> output() const;

  void forward();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::dsp
