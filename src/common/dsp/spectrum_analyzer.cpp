#include "common/dsp/spectrum_analyzer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "common/base/fatal.h"
#include "common/base/numeric.h"

namespace orvane::dsp {

namespace {

constexpr uint64_t kLastBin = SpectrumAnalyzer::kBins - 1;  // 2048

// Buffers are sized once, off the audio thread; a size the heap cannot give is
// the end of the process rather than an exception into the host.
template <typename T>
std::vector<T> make_buffer(uint64_t count, T value) {
  try {
    return std::vector<T>(count, value);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  fatal("spectrum analyser: out of memory");
}

}  // namespace

SpectrumBand spectrum_band(uint64_t band, uint64_t band_count, float sample_rate) {
  const float fs = sample_rate;
  const float base = std::min(0.45f * fs, 20000.0f) / 20.0f;
  const float bin_hz = fs * 0.000244140625f;  // fs / 4096
  const float n = static_cast<float>(band_count);
  const float low_hz = 20.0f * std::pow(base, static_cast<float>(band) / n);
  const float high_hz = 20.0f * std::pow(base, static_cast<float>(band + 1) / n);
  const uint64_t lo = std::min(saturating_cast<uint64_t>(std::floor(low_hz / bin_hz)), kLastBin);
  const uint64_t hi = saturating_cast<uint64_t>(std::ceil(high_hz / bin_hz));
  // Every band reads at least one bin, even where it is narrower than a bin.
  const uint64_t end = hi <= lo ? lo + 1 : std::min(hi, kLastBin + 1);
  return {low_hz, high_hz, static_cast<uint32_t>(lo), static_cast<uint32_t>(end)};
}

SpectrumAnalyzer::SpectrumAnalyzer(uint64_t band_count)
    : fft_(fft_new(kSize)),
      ring_(make_buffer<float>(kSize, 0.0f)),
      window_(make_buffer<float>(kSize, 0.0f)),
      windowed_(make_buffer<float>(kSize, 0.0f)),
      magnitudes_(make_buffer<float>(kBins, 0.0f)),
      power_(make_buffer<float>(kBins, 0.0f)),
      band_power_(make_buffer<float>(band_count, 0.0f)),
      display_db_(make_buffer<float>(band_count, kFloorDb)),
      band_first_(make_buffer<uint32_t>(band_count, 0)),
      band_end_(make_buffer<uint32_t>(band_count, 1)),
      band_count_(band_count) {
  // Symmetric Hann window: w[0] = w[4095] = 0. The product with the rounded
  // 2*pi comes first, then the division, all in 32-bit floats.
  for (uint32_t i = 0; i < kSize; ++i) {
    const float angle = (static_cast<float>(i) * 6.2831855f) / 4095.0f;
    window_[i] = 0.5f - 0.5f * std::cos(angle);
  }
}

void SpectrumAnalyzer::push(std::span<const float> samples) {
  // Only the latest kSize samples stay; the position moves by all of them.
  if (samples.size() > kSize) {
    write_pos_ = (write_pos_ + (samples.size() - kSize)) & (kSize - 1);
    samples = samples.last(kSize);
  }
  const size_t first = std::min<size_t>(samples.size(), kSize - write_pos_);
  std::copy_n(samples.begin(), first, ring_.begin() + static_cast<std::ptrdiff_t>(write_pos_));
  std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), ring_.begin());
  write_pos_ = (write_pos_ + samples.size()) & (kSize - 1);
}

void SpectrumAnalyzer::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  std::fill(display_db_.begin(), display_db_.end(), kFloorDb);
  write_pos_ = 0;
}

void SpectrumAnalyzer::layout_bands(float sample_rate) {
  for (uint64_t j = 0; j < band_count_; ++j) {
    const SpectrumBand band = spectrum_band(j, band_count_, sample_rate);
    band_first_[j] = band.first_bin;
    band_end_[j] = band.end_bin;
  }
  layout_rate_ = sample_rate;
}

void SpectrumAnalyzer::update(std::span<float> out, float sample_rate) {
  if (sample_rate <= 0.0f || out.size() != band_count_) return;

  // Window the ring from its oldest sample (at write_pos_) to its newest, in
  // two runs split where the ring wraps.
  const float* ring = ring_.data();
  const float* window = window_.data();
  float* windowed = windowed_.data();
  const uint32_t first_run = kSize - static_cast<uint32_t>(write_pos_);
  for (uint32_t i = 0; i < first_run; ++i) windowed[i] = ring[write_pos_ + i] * window[i];
  for (uint32_t i = first_run; i < kSize; ++i) windowed[i] = ring[i - first_run] * window[i];

  fft_.forward(windowed, kSize, magnitudes_.data(), kBins);

  for (uint32_t k = 0; k < kBins; ++k) {
    const float m = magnitudes_[k] * kMagnitudeScale;
    power_[k] = m * m;
  }

  // The layout depends on the sample rate alone. A NaN rate never compares
  // equal, so it is laid out afresh each time (every band on bin 0).
  if (sample_rate != layout_rate_) layout_bands(sample_rate);
  const uint64_t n = band_count_;
  for (uint64_t j = 0; j < n; ++j) {
    float sum = 0.0f;
    for (uint32_t k = band_first_[j]; k < band_end_[j]; ++k) sum += power_[k];
    band_power_[j] = sum;
  }

  // All band powers are in place before any band is smoothed. Weights 1, 2,
  // 3, 2, 1 around the band, over 3 (not 9), with fewer neighbours at the ends.
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t from = i >= 2 ? i - 2 : 0;
    const uint64_t to = std::min(n - 1, i + 2);
    float weighted = 0.0f;
    for (uint64_t k = from; k <= to; ++k) {
      const uint64_t distance = k > i ? k - i : i - k;
      weighted += static_cast<float>(3 - distance) * band_power_[k];
    }
    const float s = weighted / 3.0f;
    // NaN band powers (from non-finite samples) fail the comparison too.
    const float level = s > kPowerThreshold ? 10.0f * std::log10(s) : kFloorDb;
    const float previous = display_db_[i];
    const float next = level >= previous ? level : std::max(previous - kFallDb, level);
    display_db_[i] = std::clamp(next, kFloorDb, kCeilingDb);
  }
  std::copy(display_db_.begin(), display_db_.end(), out.begin());
}

SpectrumAnalyzer spectrum_analyzer_new(uint64_t band_count) { return SpectrumAnalyzer(band_count); }

}  // namespace orvane::dsp
