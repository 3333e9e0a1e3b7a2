// Sample-rate conversion of one channel of loaded audio, done once when a
// sample is loaded (never in real-time rendering). Callers convert each channel
// separately with the same rates.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace orvane::dsp {

// Longest output resample_audio produces (2^31 samples, 8 GiB); a longer one
// (an absurd rate pair) gives an empty output instead of an allocation failure.
inline constexpr std::size_t kMaxResampledLength = std::size_t{1} << 31;

// Converts samples from source_rate to target_rate (Hz). The output has
// ceil(len / r) samples, r = source_rate / target_rate; output i reads the
// input at position i * r, with samples outside the input reading as 0.
//
// high_quality: a 17-tap windowed sinc (four-term Blackman-Harris window over
// the taps), normalised by the sum of its weights; its cut-off stays at the
// input's Nyquist frequency in both directions.
// Otherwise: linear interpolation when |r - 1| < 0.15, else 4-point cubic
// Lagrange interpolation (the first sample repeated before the start).
//
// Rates closer than 0.1 Hz give a copy; an empty input, a non-positive or NaN
// ratio give an empty output. Pure function, any thread; allocates the output.
std::vector<float> resample_audio(std::span<const float> samples, bool high_quality, double source_rate,
                                  double target_rate);

}  // namespace orvane::dsp
