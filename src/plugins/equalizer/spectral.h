// The equalizer's spectral dynamics: a short-time Fourier processor that the
// processor runs while some band has spectral dynamics on. It cuts the audio
// into Hann-windowed frames of 2048 samples every 512, measures a smoothed
// level per bin on a 192-point logarithmic scale, runs a compressor curve per
// bin against a threshold curve shaped like each band's filter, sums the
// bands' per-bin gains, applies them to each channel's spectrum and rebuilds
// the audio by overlap-add, 2048 samples late.
//
// Stereo frames transform both channels at once (left real, right imaginary):
// the gains are real and even, so one pair of transforms serves both.
//
// Threads: built on the main thread at activation (every array at its fixed
// size); all else on the audio thread without allocation or locks.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "common/dsp/analysis/complex_fft.h"

namespace orvane::equalizer {

// One band's settings as the spectral stage takes them.
struct SpectralBandSettings {
  float freq = 0.0f;
  float q = 0.0f;
  float threshold = 0.0f;  // dB
  float ratio = 0.0f;
  float knee = 0.0f;   // dB
  float range = 0.0f;  // dB: positive cuts, zero or negative raises
  float attack_ms = 0.0f;
  float release_ms = 0.0f;
  uint8_t type = 0;
  uint8_t slope = 0;
  bool active = false;
  bool use_sidechain = false;
  // Floats compared as floats: a NaN never equals, so it always reconfigures.
  bool operator==(const SpectralBandSettings&) const = default;
};

struct SpectralBand {
  static constexpr uint32_t kBins = 1025;
  std::array<float, kBins> threshold_db{};
  std::array<uint8_t, kBins> in_band{};
  std::array<float, kBins> envelope_db;
  std::array<float, kBins> gain_db{};  // smoothed per-bin gain, negative cuts
  SpectralBandSettings settings;
  float attack_coef = 0.0f;
  float release_coef = 0.0f;
  float smooth_coef = 0.0f;
  bool configured = false;
  // threshold_db and in_band hold the curves of `settings` (they are worked
  // out only for active bands, the only ones that use them).
  bool curves_ready = false;

  SpectralBand() { envelope_db.fill(-120.0f); }
};

class SpectralDynamics {
 public:
  static constexpr uint32_t kSize = 2048;
  static constexpr uint32_t kHop = 512;
  static constexpr uint32_t kBins = SpectralBand::kBins;
  static constexpr uint32_t kPoints = 192;
  static constexpr uint32_t kBands = 32;
  static constexpr uint32_t kDelay = 2048;

  explicit SpectralDynamics(float sample_rate);

  // Applies new band settings; a band whose settings did not change keeps
  // its state and costs a comparison.
  void configure(std::span<const SpectralBandSettings> settings, float sample_rate);

  // In place, 2048 samples late. Without a sidechain the sidechain hears
  // silence. Stereo processes the shorter length; a sidechain pair holds at
  // least as many samples.
  void process_mono(std::span<float> x, std::span<const float> sidechain);
  void process_stereo(std::span<float> left, std::span<float> right, std::span<const float> sidechain_left,
                      std::span<const float> sidechain_right);

  // Rings, sums, positions, envelopes and gains back to rest; thresholds and
  // settings stay.
  void reset();

  const SpectralBand& band(uint32_t index) const { return bands_[index]; }
  float sample_rate() const { return sample_rate_; }
  uint64_t write_pos() const { return write_pos_; }

 private:
  void prepare_rate(float sample_rate);
  void compute_curves(SpectralBand& band);
  void run(float* a, float* b, const float* sc_a, const float* sc_b, size_t n);
  void frame(bool stereo);
  // Windows the rings into a transform, oldest sample first.
  void transform(const std::vector<float>& ring_a, const std::vector<float>* ring_b);
  // Per-bin levels (dB) of the spectrum in fft_.output().
  void levels(bool stereo, std::array<float, kBins>& out);

  float sample_rate_ = 48000.0f;
  dsp::ComplexFft fft_;
  std::array<std::vector<float>, 2> input_;
  std::array<std::vector<float>, 2> sidechain_;
  std::array<std::vector<float>, 2> output_sum_;
  std::vector<float> window_sum_;
  std::vector<float> window_;
  std::vector<std::complex<float>> packed_;  // the main spectrum of the frame
  std::vector<SpectralBand> bands_;
  uint64_t write_pos_ = 0;
  uint64_t read_pos_ = 0;

  // Per-rate tables.
  float table_rate_ = 0.0f;
  std::array<uint16_t, kPoints> point_lo_{};
  std::array<uint16_t, kPoints> point_hi_{};
  std::array<uint8_t, kBins> point_of_bin_{};
  std::vector<std::array<float, 4>> trig_;  // cos w, sin w, cos 2w, sin 2w per bin

  // Frame scratch.
  std::array<float, kBins> power_{};
  std::array<float, kBins> level_main_{};
  std::array<float, kBins> level_sidechain_{};
  std::array<float, kBins> gain_sum_{};
};

}  // namespace orvane::equalizer
