#include "common/dsp/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/base/numeric.h"

namespace orvane::dsp {

namespace {

constexpr int kHalfTaps = 8;  // taps at offsets -8 … 8 when the kernel is not stretched
constexpr float kPi = 3.14159265358979323846f;

// The Blackman-Harris weight of the tap at offset j, with the window spread
// over offsets -8·stretch … 8·stretch, evaluated in single precision.
float tap_window(std::int64_t j, float stretch) {
  const float a = kPi * static_cast<float>(j) / (8.0f * stretch);
  return 0.35875f + 0.48829f * std::cos(a) + 0.14128f * std::cos(2.0f * a) + 0.01168f * std::cos(3.0f * a);
}

// Input sample k, or 0 outside the input.
inline float at(std::span<const float> in, std::uint64_t k) { return k < in.size() ? in[k] : 0.0f; }

// The windowed sinc. Upsampling (ratio up to 1) keeps the cut-off at the
// input's Nyquist frequency: 17 taps, zeros of the sinc on whole input
// offsets. Downsampling stretches the kernel by the ratio, which puts the
// cut-off at the output's Nyquist frequency: the sinc argument and the window
// are scaled by 1 / ratio and the taps cover offsets -8·ratio … 8·ratio, so
// partials between the two Nyquist frequencies are removed instead of folding
// back into the band. At a ratio of 1 both forms are the same kernel.
void resample_sinc(std::span<const float> in, double ratio, std::span<float> out, std::size_t first_index) {
  const auto len = static_cast<std::int64_t>(in.size());
  const double stretch = ratio > 1.0 ? ratio : 1.0;
  const auto s = static_cast<float>(stretch);
  // Offsets past the input's length never meet a sample, so an absurd ratio
  // does not make an absurd table.
  const std::int64_t half =
      std::min<std::int64_t>(saturating_cast<std::int64_t>(std::floor(static_cast<double>(kHalfTaps) * stretch)), len);
  std::vector<float> window(static_cast<std::size_t>(2 * half + 1));
  for (std::int64_t j = -half; j <= half; ++j) {
    window[static_cast<std::size_t>(j + half)] = tap_window(j, s);
  }

  for (std::size_t i = 0; i < out.size(); ++i) {
    const double p = static_cast<double>(first_index + i) * ratio;
    const auto u = saturating_cast<std::int64_t>(std::floor(p));
    const auto t = static_cast<float>(p - static_cast<double>(u));
    float acc = 0.0f;
    float norm = 0.0f;
    // Only the taps that land inside the input.
    const std::int64_t first = std::max(-half, -u);
    const std::int64_t last = std::min(half, len - 1 - u);
    if (stretch == 1.0) {
      // Whole offsets: sin(pi (t - j)) = (-1)^j sin(pi t), one sine per
      // output sample instead of one per tap (and no cancellation in t - j).
      const float sin_t = std::sin(kPi * t);
      for (std::int64_t j = first; j <= last; ++j) {
        const float x = t - static_cast<float>(j);
        float weight = 1.0f;
        if (std::fabs(x) >= 1e-6f)
          weight = ((j & 1) != 0 ? -sin_t : sin_t) / (kPi * x) * window[static_cast<std::size_t>(j + half)];
        acc += weight * in[static_cast<std::size_t>(u + j)];
        norm += weight;
      }
    } else {
      for (std::int64_t j = first; j <= last; ++j) {
        const float x = (t - static_cast<float>(j)) / s;
        float weight = 1.0f;
        if (std::fabs(x) >= 1e-6f) {
          const float px = kPi * x;
          weight = std::sin(px) / px * window[static_cast<std::size_t>(j + half)];
        }
        acc += weight * in[static_cast<std::size_t>(u + j)];
        norm += weight;
      }
    }
    if (norm > 1e-6f) {
      out[i] = acc / norm;
    } else {
      out[i] = (u >= 0 && u < len) ? in[static_cast<std::size_t>(u)] : 0.0f;
    }
  }
}

void resample_linear(std::span<const float> in, double ratio, std::span<float> out, std::size_t first_index) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double p = static_cast<double>(first_index + i) * ratio;
    const auto k = saturating_cast<std::uint64_t>(p);
    const auto t = static_cast<float>(p - static_cast<double>(k));
    const float a = at(in, k);
    const float b = at(in, k + 1);
    out[i] = a + t * (b - a);
  }
}

void resample_cubic(std::span<const float> in, double ratio, std::span<float> out, std::size_t first_index) {
  constexpr float kThird = 1.0f / 3.0f;
  constexpr float kSixth = 1.0f / 6.0f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double p = static_cast<double>(first_index + i) * ratio;
    const auto k = saturating_cast<std::uint64_t>(p);
    const auto t = static_cast<float>(p - static_cast<double>(k));
    const float ym1 = k == 0 ? in[0] : at(in, k - 1);
    const float y0 = at(in, k);
    const float y1 = at(in, k + 1);
    const float y2 = at(in, k + 2);
    const float c1 = y1 - ym1 * kThird - y0 * 0.5f - y2 * kSixth;
    const float c2 = (ym1 + y1) * 0.5f - y0;
    const float c3 = (y0 - y1) * 0.5f + (y2 - ym1) * kSixth;
    out[i] = y0 + t * (c1 + t * (c2 + t * c3));
  }
}

}  // namespace

std::vector<float> resample_audio(std::span<const float> samples, bool high_quality, double source_rate,
                                  double target_rate) {
  return resample_audio(samples, high_quality, source_rate, target_rate, nullptr, {});
}

std::vector<float> resample_audio(std::span<const float> samples, bool high_quality, double source_rate,
                                  double target_rate, const std::atomic<bool>* cancel, const StretchRunner& run) {
  if (samples.empty()) return {};
  if (std::fabs(source_rate - target_rate) < 0.1) return {samples.begin(), samples.end()};

  const double ratio = source_rate / target_rate;
  const double length = std::ceil(static_cast<double>(samples.size()) / ratio);
  // A zero source rate makes the length infinite; anything past the cap is an
  // absurd rate pair, not a sample to allocate for.
  if (!(ratio > 0.0) || !(length <= static_cast<double>(kMaxResampledLength))) return {};
  const auto n = saturating_cast<std::uint64_t>(length);
  if (n == 0) return {};

  std::vector<float> out(n);
  // Each output sample depends only on its own position, so the output is
  // made in stretches, with the cancel flag looked at between them.
  constexpr std::size_t kStretch = 16384;
  std::atomic<bool> stopped{false};
  auto stretch = [&](std::size_t k) {
    if (cancel != nullptr && cancel->load(std::memory_order_acquire)) {
      stopped.store(true, std::memory_order_relaxed);
      return;
    }
    const std::size_t first = k * kStretch;
    const std::span<float> part = std::span<float>(out).subspan(first, std::min(kStretch, out.size() - first));
    if (high_quality) {
      resample_sinc(samples, ratio, part, first);
    } else if (std::fabs(ratio - 1.0) < 0.15) {
      resample_linear(samples, ratio, part, first);
    } else {
      resample_cubic(samples, ratio, part, first);
    }
  };
  const std::size_t stretches = (out.size() + kStretch - 1) / kStretch;
  if (run) {
    run(stretches, stretch);
  } else {
    for (std::size_t k = 0; k < stretches && !stopped.load(std::memory_order_relaxed); ++k) stretch(k);
  }
  if (stopped.load(std::memory_order_relaxed)) return {};
  return out;
}

}  // namespace orvane::dsp
