// Magnitude spectrum of one block of real samples: the unnormalised,
// unwindowed forward DFT X[k] = sum_t x[t] * exp(-2*pi*i*k*t/len), for any
// block length len from 0 to the size the processor was built with.
//
// Threads and allocation: build (and destroy) off the audio thread; building
// plans every transform the processor will ever run and sizes every buffer.
// fft_forward never plans, allocates, locks or makes a system call, whatever
// the block length, so it may run on the audio thread. One processor belongs
// to one thread at a time; processors on different threads are independent.
#pragma once

#include <cstdint>
#include <memory>

namespace orvane {

// The largest size a processor can be built with (about 2.7 s at 48 kHz).
// Longer transforms would need FFTW plans that allocate while they run.
inline constexpr uint32_t kFftMaxSize = 1u << 17;

class FftProcessor {
 public:
  // Plans for blocks of 1 to n samples. n above kFftMaxSize, allocation or
  // planning failure is fatal. n = 0 gives a processor that only accepts
  // empty blocks.
  explicit FftProcessor(uint32_t n);
  ~FftProcessor();

  FftProcessor(const FftProcessor&) = delete;
  FftProcessor& operator=(const FftProcessor&) = delete;
  // A moved-from processor has size 0.
  FftProcessor(FftProcessor&&) noexcept;
  FftProcessor& operator=(FftProcessor&&) noexcept;

  // The longest block accepted (n at construction).
  uint32_t size() const;

  // See fft_forward.
  void forward(const float* input, uint32_t len, float* output, uint32_t count);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A processor for blocks of up to n samples.
FftProcessor fft_new(uint32_t n);

// Writes the magnitudes |X[k]| of the len-point DFT of input[0..len) to
// output[k] for k < min(n, count); output values from there on are left as
// they were. len = 0 sets all `count` output values to 0. len > n is a broken
// invariant of the caller and fatal ("index out of bounds").
//
// The processor keeps an n-bin result buffer that each call overwrites in bins
// 0..len-1 only, so with count > len the bins from len up hold an earlier
// call's results (zero for a fresh processor); callers pass count <= len.
void fft_forward(FftProcessor& proc, const float* input, uint32_t len, float* output, uint32_t count);

}  // namespace orvane
