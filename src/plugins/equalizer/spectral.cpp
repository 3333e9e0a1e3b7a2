#include "plugins/equalizer/spectral.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "plugins/equalizer/coefficients.h"

namespace orvane::equalizer {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPowerScale = 3.8146973e-6f;  // 2^-18

// The level of one section (dB) from a bin's cos w, sin w, cos 2w, sin 2w.
double section_db(const BiquadSection& s, const std::array<float, 4>& t) {
  const double n_re = s.b0 + s.b1 * t[0] + s.b2 * t[2];
  const double n_im = s.b1 * t[1] + s.b2 * t[3];
  const double d_re = 1.0 + s.a1 * t[0] + s.a2 * t[2];
  const double d_im = s.a1 * t[1] + s.a2 * t[3];
  const double d = std::max(d_re * d_re + d_im * d_im, 1e-24);
  return 10.0 * std::log10(std::max((n_re * n_re + n_im * n_im) / d, 1e-24));
}

double group_db(const StageGroup& g, const std::array<float, 4>& t) {
  double sum = 0.0;
  for (uint32_t u = 0; u < g.unit_count; ++u) sum += section_db(g.units[u], t);
  return sum * g.repeats;
}

// The larger of two magnitudes; a NaN one is ignored.
float larger(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

SpectralDynamics::SpectralDynamics(float sample_rate)
    : fft_(kSize),
      input_{std::vector<float>(kSize), std::vector<float>(kSize)},
      sidechain_{std::vector<float>(kSize), std::vector<float>(kSize)},
      output_sum_{std::vector<float>(kSize), std::vector<float>(kSize)},
      window_sum_(kSize),
      window_(kSize),
      packed_(kSize),
      bands_(kBands),
      trig_(kBins) {
  for (uint32_t i = 0; i < kSize; ++i) {
    window_[i] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(kSize - 1));
  }
  prepare_rate(std::max(sample_rate, 1.0f));
}

void SpectralDynamics::prepare_rate(float sr) {
  table_rate_ = sr;
  const float bin_hz = sr / static_cast<float>(kSize);
  const float f_top = std::max(20.0f, std::min(0.45f * sr, 20000.0f));
  const float ratio_top = f_top / 20.0f;
  for (uint32_t i = 0; i < kPoints; ++i) {
    const float f_lo = 20.0f * std::pow(ratio_top, static_cast<float>(i) / kPoints);
    const float f_hi = 20.0f * std::pow(ratio_top, static_cast<float>(i + 1) / kPoints);
    const uint32_t lo = std::min<uint32_t>(saturating_cast<uint32_t>(std::floor(f_lo / bin_hz)), kBins - 1);
    uint32_t hi = saturating_cast<uint32_t>(std::ceil(f_hi / bin_hz));
    hi = hi <= lo ? lo + 1 : std::min<uint32_t>(hi, kBins);
    point_lo_[i] = static_cast<uint16_t>(lo);
    point_hi_[i] = static_cast<uint16_t>(hi);
  }
  const float log_ratio = std::log(ratio_top);
  for (uint32_t k = 0; k < kBins; ++k) {
    const float f = std::min(std::max(static_cast<float>(k) * bin_hz, 20.0f), f_top);
    const float t = std::min(std::max(std::log(f / 20.0f) / log_ratio, 0.0f), 1.0f);
    point_of_bin_[k] = static_cast<uint8_t>(std::min<uint32_t>(saturating_round<uint32_t>(t * 191.0f), kPoints - 1));
    const float fc = std::min(std::max(static_cast<float>(k) * bin_hz, 1.0f), 0.499f * sr);
    const float w = kTwoPi * fc / sr;
    trig_[k] = {std::cos(w), std::sin(w), std::cos(2.0f * w), std::sin(2.0f * w)};
  }
}

void SpectralDynamics::configure(std::span<const SpectralBandSettings> settings, float sr) {
  sample_rate_ = std::max(sr, 1.0f);
  if (sr != table_rate_) prepare_rate(sample_rate_);
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(settings.size(), bands_.size()));
  const float d = -static_cast<float>(kHop) / sr;
  const float smooth = std::exp(d / 0.01f);
  for (uint32_t i = 0; i < n; ++i) {
    SpectralBand& band = bands_[i];
    const SpectralBandSettings& s = settings[i];
    if (band.configured && band.settings == s) continue;
    // A band coming back starts from rest: what its envelopes held was
    // measured long before, on other audio and under other settings.
    if (s.active && !band.settings.active) {
      band.envelope_db.fill(-120.0f);
      band.gain_db.fill(0.0f);
    }
    band.settings = s;
    band.configured = true;
    band.attack_coef = std::exp(d / std::max(s.attack_ms * 0.001f, 0.0001f));
    band.release_coef = std::exp(d / std::max(s.release_ms * 0.001f, 0.001f));
    band.smooth_coef = smooth;
    compute_curves(band);
  }
}

void SpectralDynamics::compute_curves(SpectralBand& band) {
  const SpectralBandSettings& s = band.settings;
  band.curves_ready = s.active;
  if (!s.active) return;
  const float sr = table_rate_;
  const float bin_hz = sr / static_cast<float>(kSize);
  const StageGroup threshold =
      group_stages(eq_band_coefficients(s.type, s.slope, sr, s.freq, s.q, s.threshold), s.type);
  const bool bell = s.type == 1;
  StageGroup reference;
  BiquadSection detector;
  if (bell) {
    reference = group_stages(eq_band_coefficients(s.type, s.slope, sr, s.freq, s.q, -s.range), s.type);
  } else {
    eq_detector_coefficients(detector, s.type, sr, s.freq, s.q);
  }
  for (uint32_t k = 0; k < kBins; ++k) {
    const float f = static_cast<float>(k) * bin_hz;
    if (!(f >= 20.0f && f <= 20000.0f)) {
      band.in_band[k] = 0;
      band.threshold_db[k] = 0.0f;
      continue;
    }
    const double t = group_db(threshold, trig_[k]);
    band.threshold_db[k] = static_cast<float>(t);
    if (bell) {
      band.in_band[k] = std::fabs(group_db(reference, trig_[k]) - t) > 0.05 ? 1 : 0;
    } else {
      band.in_band[k] = section_db(detector, trig_[k]) > 6.0 ? 1 : 0;
    }
  }
}

void SpectralDynamics::transform(const std::vector<float>& ring_a, const std::vector<float>* ring_b) {
  std::span<std::complex<float>> in = fft_.input();
  const uint32_t oldest = static_cast<uint32_t>(write_pos_ % kSize);
  for (uint32_t i = 0; i < kSize; ++i) {
    const uint32_t slot = (oldest + i) % kSize;
    in[i] = {ring_a[slot] * window_[i], ring_b != nullptr ? (*ring_b)[slot] * window_[i] : 0.0f};
  }
  fft_.forward();
}

void SpectralDynamics::levels(bool stereo, std::array<float, kBins>& out) {
  std::span<const std::complex<float>> z = fft_.output();
  for (uint32_t k = 0; k < kBins; ++k) {
    float m;
    if (stereo) {
      // The two real channels out of one complex transform.
      const std::complex<float> zk = z[k];
      const std::complex<float> zn = std::conj(z[(kSize - k) % kSize]);
      const std::complex<float> x0 = (zk + zn) * 0.5f;
      const std::complex<float> diff = (zk - zn) * 0.5f;
      const std::complex<float> x1(diff.imag(), -diff.real());
      m = larger(std::hypot(x0.real(), x0.imag()), std::hypot(x1.real(), x1.imag()));
    } else {
      m = std::hypot(z[k].real(), z[k].imag());
    }
    power_[k] = m * m * kPowerScale;
  }
  std::array<float, kPoints> p{};
  for (uint32_t i = 0; i < kPoints; ++i) {
    float sum = 0.0f;
    for (uint32_t k = point_lo_[i]; k < point_hi_[i]; ++k) sum += power_[k];
    p[i] = sum;
  }
  std::array<float, kPoints> level_db{};
  for (uint32_t i = 0; i < kPoints; ++i) {
    const uint32_t from = i >= 2 ? i - 2 : 0;
    const uint32_t to = std::min(i + 2, kPoints - 1);
    float smoothed = 0.0f;
    for (uint32_t j = from; j <= to; ++j) {
      const int distance = static_cast<int>(i) - static_cast<int>(j);
      smoothed += static_cast<float>(3 - std::abs(distance)) * p[j];
    }
    smoothed /= 3.0f;
    level_db[i] = smoothed > 1e-14f ? std::min(std::max(10.0f * std::log10(smoothed), -140.0f), 0.0f) : -140.0f;
  }
  for (uint32_t k = 0; k < kBins; ++k) out[k] = level_db[point_of_bin_[k]];
}

void SpectralDynamics::frame(bool stereo) {
  transform(input_[0], stereo ? &input_[1] : nullptr);
  std::span<const std::complex<float>> z = fft_.output();
  std::copy(z.begin(), z.end(), packed_.begin());
  levels(stereo, level_main_);
  bool sidechain_wanted = false;
  for (const SpectralBand& band : bands_) sidechain_wanted |= band.settings.active && band.settings.use_sidechain;
  if (sidechain_wanted) {
    transform(sidechain_[0], stereo ? &sidechain_[1] : nullptr);
    levels(stereo, level_sidechain_);
  }

  gain_sum_.fill(0.0f);
  for (SpectralBand& band : bands_) {
    const SpectralBandSettings& s = band.settings;
    if (!s.active || !band.curves_ready) continue;
    const std::array<float, kBins>& level = s.use_sidechain ? level_sidechain_ : level_main_;
    const float half = s.knee / 2.0f;
    const float slope = 1.0f - 1.0f / std::max(s.ratio, 1.0f);
    // A range that is not a number keeps the band neutral.
    const float limit = std::isnan(s.range) ? 0.0f : std::fabs(s.range);
    for (uint32_t k = 0; k < kBins; ++k) {
      const float c = level[k] > band.envelope_db[k] ? band.attack_coef : band.release_coef;
      band.envelope_db[k] = band.envelope_db[k] * c + level[k] * (1.0f - c);
      float g = 0.0f;
      if (band.in_band[k] != 0) {
        const float d = band.envelope_db[k] - band.threshold_db[k];
        if (s.knee > 0.0f && std::fabs(d) <= half) {
          g = slope * (d + half) * (d + half) / (2.0f * s.knee);
        } else if (d > half) {
          g = slope * d;
        }
        g = std::min(std::max(g, 0.0f), limit);
        if (s.range > 0.0f) g = -g;
      }
      band.gain_db[k] = band.gain_db[k] * band.smooth_coef + g * (1.0f - band.smooth_coef);
      gain_sum_[k] += band.gain_db[k];
    }
  }

  // Gains smoothed across bins, clamped, applied to both halves of the
  // (conjugate-symmetric per channel) spectrum.
  std::span<std::complex<float>> in = fft_.input();
  float previous = gain_sum_[0];
  for (uint32_t k = 0; k < kBins; ++k) {
    float h = gain_sum_[k];
    if (k > 0 && k < kBins - 1) h = 0.25f * previous + 0.5f * gain_sum_[k] + 0.25f * gain_sum_[k + 1];
    previous = gain_sum_[k];
    const float factor = std::pow(10.0f, 0.05f * std::min(std::max(h, -60.0f), 36.0f));
    in[k] = packed_[k] * factor;
    if (k > 0 && k < kSize / 2) in[kSize - k] = packed_[kSize - k] * factor;
  }
  fft_.inverse();
  std::span<const std::complex<float>> y = fft_.output();
  const uint32_t first = static_cast<uint32_t>(write_pos_ % kSize);
  constexpr float kScale = 1.0f / kSize;
  for (uint32_t c = 0; c < kSize; ++c) {
    const uint32_t slot = (first + c) % kSize;
    output_sum_[0][slot] += y[c].real() * window_[c] * kScale;
    if (stereo) output_sum_[1][slot] += y[c].imag() * window_[c] * kScale;
    window_sum_[slot] += window_[c] * window_[c];
  }
}

void SpectralDynamics::run(float* a, float* b, const float* sc_a, const float* sc_b, size_t n) {
  const bool stereo = b != nullptr;
  size_t i = 0;
  while (i < n) {
    // Up to the next hop: the run's ring slots are contiguous.
    const size_t len = std::min<size_t>(n - i, kHop - write_pos_ % kHop);
    const uint32_t slot = static_cast<uint32_t>(write_pos_ % kSize);
    std::copy(a + i, a + i + len, input_[0].begin() + slot);
    if (stereo) std::copy(b + i, b + i + len, input_[1].begin() + slot);
    // A missing sidechain is silence.
    for (size_t j = 0; j < len; ++j) sidechain_[0][slot + j] = sc_a != nullptr ? sc_a[i + j] : 0.0f;
    if (stereo) {
      for (size_t j = 0; j < len; ++j) sidechain_[1][slot + j] = sc_b != nullptr ? sc_b[i + j] : 0.0f;
    }
    write_pos_ += len;
    const bool frame_due = write_pos_ >= kSize && write_pos_ % kHop == 0;
    for (size_t j = 0; j < len; ++j) {
      // The frame comes with the run's last sample, after the others are read:
      // it adds to the slots they free.
      if (frame_due && j == len - 1) frame(stereo);
      const uint64_t written = write_pos_ - len + j + 1;
      float out_a = 0.0f, out_b = 0.0f;
      if (written > kSize) {
        const uint32_t r = static_cast<uint32_t>(read_pos_ % kSize);
        if (window_sum_[r] > 1e-6f) {
          out_a = output_sum_[0][r] / window_sum_[r];
          if (stereo) out_b = output_sum_[1][r] / window_sum_[r];
        }
        output_sum_[0][r] = 0.0f;
        output_sum_[1][r] = 0.0f;
        window_sum_[r] = 0.0f;
        ++read_pos_;
      }
      a[i + j] = out_a;
      if (stereo) b[i + j] = out_b;
    }
    i += len;
  }
}

void SpectralDynamics::process_mono(std::span<float> x, std::span<const float> sidechain) {
  run(x.data(), nullptr, sidechain.empty() ? nullptr : sidechain.data(), nullptr, x.size());
}

void SpectralDynamics::process_stereo(std::span<float> left, std::span<float> right,
                                      std::span<const float> sidechain_left, std::span<const float> sidechain_right) {
  const size_t n = std::min(left.size(), right.size());
  const bool sidechain = !sidechain_left.empty() && !sidechain_right.empty();
  run(left.data(), right.data(), sidechain ? sidechain_left.data() : nullptr,
      sidechain ? sidechain_right.data() : nullptr, n);
}

void SpectralDynamics::reset() {
  for (auto* rings : {&input_, &sidechain_, &output_sum_}) {
    for (std::vector<float>& ring : *rings) std::fill(ring.begin(), ring.end(), 0.0f);
  }
  std::fill(window_sum_.begin(), window_sum_.end(), 0.0f);
  for (SpectralBand& band : bands_) {
    band.envelope_db.fill(-120.0f);
    band.gain_db.fill(0.0f);
  }
  write_pos_ = 0;
  read_pos_ = 0;
}

}  // namespace orvane::equalizer
