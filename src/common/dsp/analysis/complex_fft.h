// Complex discrete Fourier transforms of one fixed power-of-two length, both
// directions, for engines that filter in the frequency domain (fast
// convolution, short-time processing) and need the phase, not only the
// magnitudes FftProcessor gives.
//
//   forward: out[k] = sum_t in[t] * exp(-2*pi*i*k*t/n)
//   inverse: out[t] = sum_k in[k] * exp(+2*pi*i*k*t/n)
//
// Both are unnormalised: a forward and an inverse transform multiply by n.
// They read input() and write output(), two separate buffers of n values
// (FFTW's in-place plans of this size allocate while they run; its
// out-of-place plans do not).
//
// Built beside FftProcessor (fft.cpp), whose FFTW buffers and plans it shares.
//
// Threads and allocation: build and destroy off the audio thread (the
// constructor plans both directions and allocates both buffers). forward()
// and inverse() never plan, allocate, lock or make a system call. One
// transform belongs to one thread at a time.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>

namespace orvane::dsp {

class ComplexFft {
 public:
  // n must be a power of two from 1 to kFftMaxSize (fft.h); anything else,
  // allocation or planning failure is fatal. Both buffers start at zero.
  explicit ComplexFft(uint32_t n);
  ~ComplexFft();

  ComplexFft(const ComplexFft&) = delete;
  ComplexFft& operator=(const ComplexFft&) = delete;
  ComplexFft(ComplexFft&&) noexcept;
  ComplexFft& operator=(ComplexFft&&) noexcept;

  uint32_t size() const;

  // The n values the transforms read, and the n values they write.
  std::span<std::complex<float>> input();
  std::span<std::complex<float>> output();

  void forward();
  void inverse();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::dsp
