// The half-band filters around the "Natural Phase" band bank: an interpolator
// that turns one host-rate sample into two at twice the rate, and a decimator
// that turns two back into one. Both are the same 63-tap Hann-windowed
// half-band design (the interpolator's taps sum to 2, making up for the
// inserted zeros; the decimator's to 1). Together they delay by 30.5 host
// samples, reported as 31.
//
// Every tap at an even distance from the centre is zero except the centre
// one, so the filters sum only the others (adding a zero product changes no
// sum): the interpolator's odd output is the input 15 samples back times the
// centre tap.
//
// Plain records used in place on the audio thread; no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace orvane::equalizer {

inline constexpr uint32_t kHalfbandTaps = 63;

// The 63 taps normalised to the given sum (when the raw sum is not ~0).
std::array<float, kHalfbandTaps> halfband_taps(float gain);

class HalfbandInterpolator {
 public:
  HalfbandInterpolator();
  // One input sample gives the double-rate samples 2n and 2n + 1.
  std::pair<float, float> step(float x);
  // n input samples give 2n double-rate ones, each exactly as step() gives
  // it; eight (with AVX2) or four outputs at a time run in vector lanes.
  void run(const float* in, float* out, size_t n);
  void reset();
  const std::array<float, kHalfbandTaps>& taps() const { return taps_; }
  // Eight lanes where the processor has AVX2 (the default); off, four.
  void set_wide(bool wide);

 private:
  static constexpr uint32_t kHistory = 32;
  std::array<float, kHalfbandTaps> taps_;
  // The history twice over, so the 32 newest samples are always contiguous:
  // history_[pos_ + k] is the k-th newest.
  std::array<float, 2 * kHistory> history_{};
  uint32_t pos_ = 0;
  bool wide_;
};

class HalfbandDecimator {
 public:
  HalfbandDecimator();
  // Double-rate samples 2n (a) and 2n + 1 (b) give host-rate sample n.
  float step(float a, float b);
  // 2n double-rate samples give n host-rate ones, each exactly as step()
  // gives it; eight (with AVX2) or four outputs at a time run in vector lanes.
  void run(const float* in, float* out, size_t n);
  void reset();
  const std::array<float, kHalfbandTaps>& taps() const { return taps_; }
  // Eight lanes where the processor has AVX2 (the default); off, four.
  void set_wide(bool wide);

 private:
  static constexpr uint32_t kHistory = 64;  // 63 used; even, so pairs never straddle the wrap
  std::array<float, kHalfbandTaps> taps_;
  std::array<float, 2 * kHistory> history_{};
  uint32_t pos_ = 0;
  bool wide_;
};

}  // namespace orvane::equalizer
