// Sample-rate conversion of one channel of loaded audio, done once when a
// sample is loaded (never in real-time rendering). Callers convert each channel
// separately with the same rates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace orvane::dsp {

// Longest output resample_audio produces (2^31 samples, 8 GiB); a longer one
// (an absurd rate pair) gives an empty output instead of an allocation failure.
inline constexpr std::size_t kMaxResampledLength = std::size_t{1} << 31;

// n zero samples, their pages brought in by one call rather than a fault
// each as the zeros are first written: on a loaded system a fresh page costs
// more than converting what it holds. Any thread.
std::vector<float> zeroed_samples(std::size_t n);

// Converts samples from source_rate to target_rate (Hz). The output has
// ceil(len / r) samples, r = source_rate / target_rate; output i reads the
// input at position i * r, with samples outside the input reading as 0.
//
// high_quality: a windowed sinc (four-term Blackman-Harris window over the
// taps), normalised by the sum of its weights. Its cut-off is the lower of the
// two Nyquist frequencies: upsampling (r < 1) uses 17 taps at input offsets
// -8 … 8 with the sinc's zeros on whole offsets; downsampling (r > 1)
// stretches that kernel by r (taps at the 2·floor(8r) + 1 offsets -8r … 8r,
// sinc argument and window scaled by 1 / r), so partials between the output's
// and the input's Nyquist frequencies are removed instead of folding back.
// The cost per output sample grows with r accordingly.
// Otherwise: linear interpolation when |r - 1| < 0.15, else 4-point cubic
// Lagrange interpolation (the first sample repeated before the start).
//
// Rates closer than 0.1 Hz give a copy; an empty input, a non-positive or NaN
// ratio give an empty output. Pure function, any thread; allocates the output
// (and the high-quality mode a table of its tap weights).
std::vector<float> resample_audio(std::span<const float> samples, bool high_quality, double source_rate,
                                  double target_rate);
// Runs body(0) .. body(count - 1), in any order and on any threads, and
// returns when all are done.
using StretchRunner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

// The same, made in stretches of 16384 output samples (each depends only on
// its own position, so the result is the same bit for bit): `run`, when
// given, runs the stretches (in parallel, say); `cancel` (when set) is looked
// at before each, and once it is set the conversion gives an empty output.
std::vector<float> resample_audio(std::span<const float> samples, bool high_quality, double source_rate,
                                  double target_rate, const std::atomic<bool>* cancel, const StretchRunner& run = {});

// A ratio source_rate / target_rate that is exactly source_step / target_step
// (whole numbers; a loop of source_step input frames made target_step output
// frames long, say): output i then reads the input at i · source_step /
// target_step exactly, and the high-quality kernel's weights come from a
// table of those phases where each of them serves several outputs.
struct ExactRatio {
  std::uint64_t source_step = 0;
  std::uint64_t target_step = 0;
};

// The same with the ratio also given exactly (the output's length still
// follows source_rate / target_rate).
std::vector<float> resample_audio(std::span<const float> samples, bool high_quality, double source_rate,
                                  double target_rate, const std::atomic<bool>* cancel, const StretchRunner& run,
                                  std::optional<ExactRatio> exact);

// Frames first … first + out.size() - 1 of an input that is not held whole
// (read from a file as they are needed, say), written into `out`. Called
// from the threads that run the stretches, for frames that may overlap.
using FrameSource = std::function<void(std::uint64_t first, std::span<float> out)>;

// The largest ratio source_rate / target_rate resample_frames converts (its
// stretches hold their own frames, a stretch of outputs times the ratio).
inline constexpr double kMaxWindowedRatio = 8.0;

// The high-quality conversion of an input of `frames` frames that `source`
// gives a stretch at a time, each stretch reading only the frames its outputs
// weigh: the same output, bit for bit, as resample_audio of the whole input
// in one buffer, without that buffer. Empty where resample_audio's would be,
// and for a ratio above kMaxWindowedRatio.
std::vector<float> resample_frames(std::uint64_t frames, const FrameSource& source, double source_rate,
                                   double target_rate, const std::atomic<bool>* cancel, const StretchRunner& run,
                                   std::optional<ExactRatio> exact);

}  // namespace orvane::dsp
