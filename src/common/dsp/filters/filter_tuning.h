// Small helpers shared by the filter kinds: the clamps that turn a cutoff and
// a Q into safe coefficient inputs, the ramp length, the output divisor of the
// driven kinds, and a cached decibel-to-amplitude conversion. Header-only so
// the per-sample steps inline them.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane::dsp {

// π and 2π as the nearest single-precision values.
inline constexpr float kFilterPi = 3.1415927f;
inline constexpr float kFilterTwoPi = 6.2831855f;

// cutoff / sample_rate raised to 0.0001, then lowered to 0.4999 (below
// Nyquist). A ratio that is not a number passes both tests unchanged; the
// callers decide what a NaN ratio does.
inline float filter_cutoff_ratio(float cutoff, float sample_rate) {
  float r = cutoff / sample_rate;
  if (r < 0.0001f) r = 0.0001f;
  if (r > 0.4999f) r = 0.4999f;
  return r;
}

// Q raised to at least 0.1; a Q that is not a number counts as 0.1.
inline float filter_q_floor(float q) { return q > 0.1f ? q : 0.1f; }

// The ramp length of a parameter update as a float: 0 counts as 1.
inline float filter_ramp_length(uint64_t samples) { return static_cast<float>(std::max<uint64_t>(samples, 1)); }

// max(4·drive + 1, 1): the output divisor of the comb, all-pass and biquad
// kinds (a drive that is not a number gives 1).
inline float filter_drive_divisor(float drive) {
  const float d = drive * 4.0f + 1.0f;
  return d > 1.0f ? d : 1.0f;
}

// The level above which the direct-form kinds (all-pass, biquad, notch 24)
// bend the outputs they keep for their recursion, about +60 dBFS: far above
// anything a filter passes at the levels the engines give it, so the limit
// never touches a sound that would not otherwise run away.
inline constexpr float kFilterStateKnee = 1024.0f;

// The identity up to the knee; above it the magnitude bends smoothly (slope 1
// at the knee) towards twice the knee. A direct-form section whose
// coefficients move abruptly at a high Q can grow without bound even though
// each of its settings is stable; limiting the outputs it feeds back keeps it
// bounded for any finite coefficients and input, while each output sample
// itself is left as computed. NaN passes through.
inline float filter_state_limit(float y) {
  const float magnitude = std::fabs(y);
  if (magnitude <= kFilterStateKnee) return y;
  return std::copysign(
      kFilterStateKnee + kFilterStateKnee * std::tanh((magnitude - kFilterStateKnee) / kFilterStateKnee), y);
}

// The settings a kind's coefficients were last computed from. Compared bit for
// bit, so recomputing is skipped only when the result would be identical
// (a NaN setting always counts as changed once, then as unchanged).
struct FilterCoefficientKey {
  float sample_rate = std::numeric_limits<float>::quiet_NaN();
  float cutoff = std::numeric_limits<float>::quiet_NaN();
  float resonance = std::numeric_limits<float>::quiet_NaN();

  // True, and remembers the settings, when they differ from the last ones.
  bool update(float new_sample_rate, float new_cutoff, float new_resonance) {
    if (same_bits(sample_rate, new_sample_rate) && same_bits(cutoff, new_cutoff) &&
        same_bits(resonance, new_resonance)) {
      return false;
    }
    sample_rate = new_sample_rate;
    cutoff = new_cutoff;
    resonance = new_resonance;
    return true;
  }

  static bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
};

// 10^(gain_db / divisor), recomputed only when gain_db changes: owners write
// the gain field directly, so the kinds compare instead of calling pow on
// every sample. The result is bit for bit the one pow gives.
template <int Divisor>
struct DecibelGainCache {
  float db = 0.0f;
  float linear = 1.0f;  // pow(10, 0) is exactly 1

  float get(float gain_db) {
    if (gain_db != db) {  // NaN never compares equal, so it recomputes to NaN
      db = gain_db;
      linear = std::pow(10.0f, gain_db / static_cast<float>(Divisor));
    }
    return linear;
  }
};

}  // namespace orvane::dsp
