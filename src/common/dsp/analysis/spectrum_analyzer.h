// Spectrum analyser for level displays: turns the latest 4096 samples of one
// mono signal into `band_count` logarithmically spaced bands, each a level in
// dB within [-90, 0], with display ballistics: a band that gets louder shows
// its new level at once, a band that gets quieter falls by at most 9 dB per
// update.
//
// The owner pushes every sample it wants analysed (one store and one masked
// increment, inlined) and asks for an update at its own cadence, about ten a
// second for the equalizer and the compressor (192 bands each). An update
// windows the whole ring (symmetric Hann, oldest sample first), runs one
// 4096-point transform, sums the scaled bin powers of each band, smooths the
// band powers across neighbouring bands (weights 1, 2, 3, 2, 1 over 3, not
// over their sum, so a tone reads above its own power: about -17 dB for a sine
// of amplitude 0.1, the 0 dB ceiling for a full-scale one) and applies the
// ballistics. It consumes nothing: two updates with no push in between analyse
// the same samples.
//
// Band j of n covers 20 * r^(j/n) to 20 * r^((j+1)/n) Hz with
// r = min(0.45 * fs, 20000) / 20, so the n bands split the range from 20 Hz to
// the top edge into equal frequency ratios, and sums the bins
// floor(f_lo / bin_hz) to ceil(f_hi / bin_hz) - 1 (at least one bin, never
// beyond bin 2048; see spectrum_band).
//
// Non-finite samples: a NaN or infinite sample in the ring makes the
// transform's bins, and so the band powers, NaN (a transform spreads one bad
// input over every bin); NaN bands take -90 dB as their target, so they fall
// by 9 dB per update until the sample has left the ring (4096 pushes later).
// Finite samples so large that their powers overflow read 0 dB. The displayed
// levels are never NaN and never leave [-90, 0], and nothing of a bad sample
// remains once it has left the ring: the transform keeps no state between
// updates.
//
// Cost: the transform is a real-input one (half the work of a complex
// transform of the same length), and every pass around it (window, powers,
// band sums, smoothing, logarithm, ballistics) is a plain loop over arrays
// the compiler vectorises; the decibels come from a polynomial logarithm that
// agrees with the library's to within a few units of the last place. The
// passes after the powers run eight floats wide on processors with AVX2
// (the same operations in the same order, so the same results). A stereo
// pair costs less through StereoSpectrumAnalyzer (below).
//
// Threads and allocation: build and destroy off the audio thread (the
// constructor plans the transform and sizes every buffer). push and update
// allocate nothing, lock nothing and make no system call; one analyser belongs
// to one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/dsp/analysis/complex_fft.h"
#include "common/dsp/analysis/real_fft.h"

namespace orvane::dsp {

// Where one display band sits on the frequency axis: its edge frequencies and
// the transform bins it sums, first_bin to end_bin - 1.
struct SpectrumBand {
  float low_hz;
  float high_hz;
  uint32_t first_bin;  // at most 2048
  uint32_t end_bin;    // first_bin < end_bin <= 2049
};

// Band `band` of `band_count` at `sample_rate` (32-bit float arithmetic
// throughout, as the analyser computes it): low_hz = 20 * base^(band / n) and
// high_hz = 20 * base^((band + 1) / n) with base = min(0.45 * fs, 20000) / 20;
// first_bin = min(floor(low_hz / bin_hz), 2048) and end_bin =
// min(ceil(high_hz / bin_hz), 2049), or first_bin + 1 when that is not above
// first_bin, with bin_hz = fs / 4096. Float-to-index conversions saturate
// (negative and NaN give 0), so any input gives a valid bin range; a sample
// rate that is NaN or infinite puts every band on bin 0. Meaningful for
// sample_rate > 0 and band < band_count.
SpectrumBand spectrum_band(uint64_t band, uint64_t band_count, float sample_rate);

// What an analyser does after its transform, for one signal: sums the bin
// powers of each band, smooths the band powers and shows them with the
// ballistics (see SpectrumAnalyzer). Its own buffers are sized at
// construction; show() allocates nothing.
class SpectrumDisplay {
 public:
  explicit SpectrumDisplay(uint64_t band_count);

  // One update from the kBins bin powers of `power`; writes display_db().
  // The caller has checked sample_rate > 0.
  void show(const float* power, float sample_rate);
  // This display and `right` (of as many bands) from the interleaved powers
  // of two signals (left, right per bin, 2 * kBins values), as show would
  // show each, on this display's layout.
  void show_pair(SpectrumDisplay& right, const float* powers, float sample_rate);
  void reset();

  uint64_t band_count() const { return band_count_; }
  std::span<const float> band_power() const {
    return std::span<const float>(band_power_).subspan(kSmoothingReach, band_count_);
  }
  std::span<const float> display_db() const { return display_db_; }

 private:
  // Neighbours on either side that the smoothing weighs.
  static constexpr uint64_t kSmoothingReach = 2;

  void layout_bands(float sample_rate);

  // band_count band powers with two zeros on either side, so that every band
  // is smoothed by the same five-tap loop.
  std::vector<float> band_power_;
  std::vector<float> smoothed_;    // band_count: smoothed powers, at least the threshold
  std::vector<float> display_db_;  // band_count
  // Bin ranges of the bands at layout_rate_: they depend on the sample rate
  // only, so they are recomputed when it changes rather than per update.
  // A layout rate of 0 means none yet (updates never run at rates <= 0).
  std::vector<uint32_t> band_first_;  // band_count
  std::vector<uint32_t> band_end_;    // band_count
  float layout_rate_ = 0.0f;
  uint64_t band_count_;
};

class SpectrumAnalyzer {
 public:
  static constexpr uint32_t kSize = 4096;                  // ring, window and transform length
  static constexpr uint32_t kBins = kSize / 2 + 1;         // bins 0..2048 are kept
  static constexpr float kFloorDb = -90.0f;                // initial and lowest level
  static constexpr float kCeilingDb = 0.0f;                // highest level
  static constexpr float kFallDb = 9.0f;                   // largest drop per update
  static constexpr float kPowerThreshold = 1e-14f;         // smoothed powers up to this read -90 dB
  static constexpr float kMagnitudeScale = 0.0009765625f;  // 1/1024, applied before squaring

  // An analyser of `band_count` bands (any value, 0 included): ring and
  // buffers zero, every band at -90 dB, the Hann window computed and the
  // transform planned. Running out of memory is fatal.
  explicit SpectrumAnalyzer(uint64_t band_count);

  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;
  // A moved-from analyser may only be destroyed or assigned to.
  SpectrumAnalyzer(SpectrumAnalyzer&&) noexcept = default;
  SpectrumAnalyzer& operator=(SpectrumAnalyzer&&) noexcept = default;

  // Stores the sample at write_pos() and advances write_pos() by one modulo
  // 4096. Nothing else.
  void push(float sample) {
    ring_[write_pos_] = sample;
    write_pos_ = (write_pos_ + 1) & (kSize - 1);
  }

  // Analyses the ring and writes one level per band into `out`, low bands
  // first. Does nothing at all (out included) when sample_rate <= 0 or
  // out.size() != band_count(). Allocation-free.
  void update(std::span<float> out, float sample_rate);

  // The same as pushing every sample of `samples` in order, as at most two
  // copies into the ring. Nothing else.
  void push(std::span<const float> samples);

  // Back to the state of a new analyser: ring zeroed, write position 0, every
  // band at -90 dB. The transform plan, window and band layout stay.
  // Allocation-free, for a host's reset on the audio thread.
  void reset();

  uint64_t band_count() const { return display_.band_count(); }
  // Index of the next write, below 4096; the sample there is the oldest.
  uint64_t write_pos() const { return write_pos_; }

  // Read-only views for inspection and tests. ring: the last 4096 pushed
  // samples, circular. window: the symmetric Hann window,
  // w[i] = 0.5 - 0.5 * cos(i * 6.2831855 / 4095), one table shared by every
  // analyser. magnitudes: |X_k| of bins 0..2048 from the last update,
  // computed from its transform when asked (no update needs them; the call
  // writes a buffer of this analyser, so it belongs to the analyser's thread
  // like update). power: (X_k / 1024) times its conjugate. band_power: the
  // summed power of each band. display_db: the levels the last update wrote.
  std::span<const float> ring() const { return ring_; }
  std::span<const float> window() const;
  std::span<const float> magnitudes() const;
  std::span<const float> power() const { return power_; }
  std::span<const float> band_power() const { return display_.band_power(); }
  std::span<const float> display_db() const { return display_.display_db(); }

 private:
  dsp::RealFft fft_;                       // its input holds the windowed ring, oldest first
  std::vector<float> ring_;                // kSize
  mutable std::vector<float> magnitudes_;  // kBins, filled by magnitudes()
  std::vector<float> power_;               // kBins
  SpectrumDisplay display_;
  uint64_t write_pos_ = 0;
};

// Two signals, the channels of a stereo pair, each analysed as a
// SpectrumAnalyzer of its own would analyse it (same ring, window, bands,
// smoothing, ballistics and limits), for less than the cost of two: both
// windowed rings go into one 4096-point complex transform, the left as its
// real part and the right as its imaginary part, and each channel's bins are
// separated after it (for Z = FFT(l + i r): L_k = (Z_k + conj Z_(N-k)) / 2,
// R_k = (Z_k - conj Z_(N-k)) / 2i). One complex transform of 4096 points
// costs less than two real ones, the separation is one pass that replaces
// the powers pass of each channel, and the two channels' band sums run in
// one loop (both on the left display's layout).
//
// The levels agree with those of two separate analysers up to rounding: the
// transform's rounding errors scale with the louder channel, far below the
// -90 dB floor of a silent channel beside a full-scale one. Where the two
// differ: a NaN or infinite sample in either ring (or powers that overflow)
// reaches both channels' bins, so both channels' bands take -90 dB as their
// target until the sample has left the ring.
//
// Threads and allocation as SpectrumAnalyzer's: build off the audio thread;
// push and update allocate, lock and call nothing.
class StereoSpectrumAnalyzer {
 public:
  static constexpr uint32_t kSize = SpectrumAnalyzer::kSize;
  static constexpr uint32_t kBins = SpectrumAnalyzer::kBins;

  explicit StereoSpectrumAnalyzer(uint64_t band_count);

  StereoSpectrumAnalyzer(const StereoSpectrumAnalyzer&) = delete;
  StereoSpectrumAnalyzer& operator=(const StereoSpectrumAnalyzer&) = delete;
  StereoSpectrumAnalyzer(StereoSpectrumAnalyzer&&) noexcept = default;
  StereoSpectrumAnalyzer& operator=(StereoSpectrumAnalyzer&&) noexcept = default;

  // The same as pushing left[i] into the left ring and right[i] into the
  // right one for every i below the shorter length (the rings share one write
  // position).
  void push(std::span<const float> left, std::span<const float> right);

  // Analyses both rings and writes one level per band of each channel. Does
  // nothing at all when sample_rate <= 0 or either output's size is not
  // band_count().
  void update(std::span<float> out_left, std::span<float> out_right, float sample_rate);

  // Back to the state of a new analyser (rings zero, every band at -90 dB).
  void reset();

  uint64_t band_count() const { return displays_[0].band_count(); }
  uint64_t write_pos() const { return write_pos_; }

  // Per channel (0 left, 1 right), as SpectrumAnalyzer's views: the ring,
  // the summed power of each band and the displayed levels.
  std::span<const float> ring(uint32_t channel) const { return rings_[channel & 1]; }
  std::span<const float> band_power(uint32_t channel) const { return displays_[channel & 1].band_power(); }
  std::span<const float> display_db(uint32_t channel) const { return displays_[channel & 1].display_db(); }

 private:
  dsp::ComplexFft fft_;  // its input holds both windowed rings, oldest first
  std::vector<float> rings_[2];
  std::vector<float> powers_;  // 2 * kBins: left and right power of each bin
  SpectrumDisplay displays_[2];
  uint64_t write_pos_ = 0;
};

// The free-function forms of the interface.
SpectrumAnalyzer spectrum_analyzer_new(uint64_t band_count);
inline void spectrum_push(SpectrumAnalyzer& analyzer, float sample) { analyzer.push(sample); }
inline void spectrum_update(SpectrumAnalyzer& analyzer, std::span<float> out, float sample_rate) {
  analyzer.update(out, sample_rate);
}
inline void spectrum_reset(SpectrumAnalyzer& analyzer) { analyzer.reset(); }

}  // namespace orvane::dsp
