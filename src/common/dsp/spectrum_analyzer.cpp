#include "common/dsp/spectrum_analyzer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <complex>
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

// windowed[i] = samples[i] * window[i]: separate arrays, so the loop runs on
// whole vectors.
void window_run(float* __restrict windowed, const float* __restrict samples, const float* __restrict window,
                uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) windowed[i] = samples[i] * window[i];
}

// The power of each bin, |X_k / 1024|^2, from the transform's interleaved
// real and imaginary parts. Scaling by a power of two first is exact and
// keeps the squares finite for magnitudes up to about 1.8e22.
void bin_powers(float* __restrict power, const float* __restrict bins, uint32_t count) {
  constexpr float kScale = SpectrumAnalyzer::kMagnitudeScale;
  for (uint32_t k = 0; k < count; ++k) {
    const float re = bins[2 * k] * kScale;
    const float im = bins[2 * k + 1] * kScale;
    power[k] = re * re + im * im;
  }
}

// Sums of up to `Lanes` interleaved partial sums over p[0, count), count >=
// Lanes: each lane adds every Lanes-th bin in order, the remainder is added
// in order after the lanes are combined pairwise. The compiler keeps the
// lanes in vector registers, so a band of sixty bins costs a handful of
// vector additions rather than a chain of sixty dependent ones.
template <uint32_t Lanes>
float lane_sum(const float* p, uint32_t count) {
  float lanes[Lanes];
  for (uint32_t l = 0; l < Lanes; ++l) lanes[l] = p[l];
  uint32_t k = Lanes;
  for (; k + Lanes <= count; k += Lanes) {
    for (uint32_t l = 0; l < Lanes; ++l) lanes[l] += p[k + l];
  }
  for (uint32_t width = Lanes / 2; width > 0; width /= 2) {
    for (uint32_t l = 0; l < width; ++l) lanes[l] += lanes[l + width];
  }
  float sum = lanes[0];
  for (; k < count; ++k) sum += p[k];
  return sum;
}

// The sum of `count` bin powers: bands of a few bins add in order, wider ones
// in four or eight partial sums. The order differs from a plain loop only in
// rounding.
float bin_sum(const float* p, uint32_t count) {
  if (count >= 16) return lane_sum<8>(p, count);
  if (count >= 4) return lane_sum<4>(p, count);
  float sum = 0.0f;
  for (uint32_t k = 0; k < count; ++k) sum += p[k];
  return sum;
}

// 10 * log10(s) for a normal, positive float s (+inf gives about 385, which
// the ceiling clamps): s = 2^e * m with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 * atanh(z) with z = (m - 1) / (m + 1), |z| <= 0.1716, whose odd
// series to z^9 leaves an error below 1e-8. Plain arithmetic and bit
// operations without branches, so a loop of it runs on whole vectors, where
// calls to log10f would run one at a time.
float power_decibels(float s) {
  constexpr float kDbPerOctave = 3.0102999566f;  // 10 * log10(2)
  constexpr float kDbPerNeper = 4.3429448190f;    // 10 / ln(10)
  const uint32_t bits = std::bit_cast<uint32_t>(s);
  const float mantissa = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);  // [1, 2)
  // Mantissas from sqrt(2) up are halved (one off their exponent field) and
  // their exponent raised by one.
  const uint32_t high = mantissa > 1.41421356f ? 1u : 0u;
  const float m = std::bit_cast<float>(std::bit_cast<uint32_t>(mantissa) - (high << 23));
  const int32_t e = static_cast<int32_t>((bits >> 23) + high) - 127;
  const float z = (m - 1.0f) / (m + 1.0f);
  const float z2 = z * z;
  const float series = 1.0f + z2 * (1.0f / 3.0f + z2 * (1.0f / 5.0f + z2 * (1.0f / 7.0f + z2 * (1.0f / 9.0f))));
  const float ln_m = 2.0f * z * series;
  return static_cast<float>(e) * kDbPerOctave + ln_m * kDbPerNeper;
}

// The symmetric Hann window, w[0] = w[4095] = 0, computed once for every
// analyser (its first construction, off the audio thread). The product with
// the rounded 2*pi comes first, then the division, all in 32-bit floats.
const std::array<float, SpectrumAnalyzer::kSize>& hann_window() {
  static const std::array<float, SpectrumAnalyzer::kSize> window = [] {
    std::array<float, SpectrumAnalyzer::kSize> w{};
    for (uint32_t i = 0; i < SpectrumAnalyzer::kSize; ++i) {
      const float angle = (static_cast<float>(i) * 6.2831855f) / 4095.0f;
      w[i] = 0.5f - 0.5f * std::cos(angle);
    }
    return w;
  }();
  return window;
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
    : fft_(kSize),
      ring_(make_buffer<float>(kSize, 0.0f)),
      magnitudes_(make_buffer<float>(kBins, 0.0f)),
      power_(make_buffer<float>(kBins, 0.0f)),
      band_power_(make_buffer<float>(band_count > UINT64_MAX - 2 * kSmoothingReach ? UINT64_MAX
                                                                                     : band_count + 2 * kSmoothingReach,
                                     0.0f)),
      smoothed_(make_buffer<float>(band_count, 0.0f)),
      display_db_(make_buffer<float>(band_count, kFloorDb)),
      band_first_(make_buffer<uint32_t>(band_count, 0)),
      band_end_(make_buffer<uint32_t>(band_count, 1)),
      band_count_(band_count) {
  hann_window();
}

std::span<const float> SpectrumAnalyzer::window() const { return hann_window(); }

std::span<const float> SpectrumAnalyzer::magnitudes() const {
  const std::span<const std::complex<float>> bins = fft_.output();
  for (uint32_t k = 0; k < kBins; ++k) {
    const float re = bins[k].real();
    const float im = bins[k].imag();
    magnitudes_[k] = std::sqrt(re * re + im * im);
  }
  return magnitudes_;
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
  {
    const float* __restrict ring = ring_.data();
    const float* __restrict window = hann_window().data();
    float* __restrict windowed = fft_.input().data();
    const uint32_t first_run = kSize - static_cast<uint32_t>(write_pos_);
    window_run(windowed, ring + write_pos_, window, first_run);
    window_run(windowed + first_run, ring, window + first_run, kSize - first_run);
  }
  fft_.forward();
  bin_powers(power_.data(), reinterpret_cast<const float*>(fft_.output().data()), kBins);

  // The layout depends on the sample rate alone. A NaN rate never compares
  // equal, so it is laid out afresh each time (every band on bin 0).
  if (sample_rate != layout_rate_) layout_bands(sample_rate);
  const uint64_t n = band_count_;
  float* band_power = band_power_.data() + kSmoothingReach;
  for (uint64_t j = 0; j < n; ++j) band_power[j] = bin_sum(power_.data() + band_first_[j], band_end_[j] - band_first_[j]);

  // All band powers are in place before any band is smoothed. Weights 1, 2,
  // 3, 2, 1 around the band, over 3 (not 9); the zeros beside the first and
  // last bands stand for the neighbours they lack. Powers up to the
  // threshold, and NaN ones (from non-finite samples), are replaced by the
  // threshold: about -140 dB, a level that moves the display exactly as the
  // floor would (whatever lies below the floor is clamped to it).
  const float* padded = band_power_.data();
  float* smoothed = smoothed_.data();
  for (uint64_t i = 0; i < n; ++i) {
    const float weighted =
        padded[i] + 2.0f * padded[i + 1] + 3.0f * padded[i + 2] + 2.0f * padded[i + 3] + padded[i + 4];
    const float s = weighted / 3.0f;
    smoothed[i] = s > kPowerThreshold ? s : kPowerThreshold;
  }
  // Decibels and ballistics in a loop of their own: the compiler vectorises
  // each loop apart, not the two as one.
  float* display = display_db_.data();
  for (uint64_t i = 0; i < n; ++i) {
    const float level = power_decibels(smoothed[i]);
    const float previous = display[i];
    const float fallen = previous - kFallDb;
    const float fallen_or_level = fallen > level ? fallen : level;
    const float next = level >= previous ? level : fallen_or_level;
    const float above_floor = next < kFloorDb ? kFloorDb : next;
    display[i] = above_floor > kCeilingDb ? kCeilingDb : above_floor;
  }
  std::copy(display_db_.begin(), display_db_.end(), out.begin());
}

SpectrumAnalyzer spectrum_analyzer_new(uint64_t band_count) { return SpectrumAnalyzer(band_count); }

}  // namespace orvane::dsp
