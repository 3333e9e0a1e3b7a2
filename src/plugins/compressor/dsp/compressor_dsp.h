// The multiband compressor's signal path, one sample at a time in 32-bit
// floats: a stereo input split into one to six bands by fourth-order
// Linkwitz-Riley crossovers, a stereo-linked peak or RMS detector per band, a
// gain computer (downward or upward compression or expansion with soft knee
// and range), attack and release smoothing of the gain, makeup, and a dry/wet
// blend. A lookahead delay holds the audio path (bands and dry signal) back
// against the detector, which always listens to the undelayed input.
//
// Phase: a Linkwitz-Riley low and high band sum to a second-order all-pass
// at the split frequency. The audio bands are compensated the textbook way:
// each band below a split passes that split's all-pass (one section, with
// memories of its own per band and channel), so all bands add up to one chain
// of all-passes, and the dry path passes the same chain. Band sum and every
// dry/wet blend are then all-pass: flat in magnitude at any neutral setting.
// The detector bands are not compensated; phase does not change a level.
//
// Threads and allocation: construction allocates the two lookahead lines
// (the host's main thread, at activation); process, reset and the setters
// allocate nothing and take no lock. One owner, the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/dsp/filters/crossover.h"

namespace orvane::compressor {

inline constexpr uint32_t kMaxBands = 6;
inline constexpr uint32_t kSplitCount = kMaxBands - 1;

// The crossover sections and the band splitter are the library's
// Linkwitz-Riley ones (double precision; see crossover.h).
using CompressorBiquad = dsp::CrossoverSection;
using SectionKind = dsp::CrossoverSectionKind;
using BandSplitter = dsp::LinkwitzRileySplitter;
static_assert(BandSplitter::kMaxBands == kMaxBands);

inline void set_section(CompressorBiquad& section, SectionKind kind, float hz, float sample_rate) {
  dsp::set_crossover_section(section, kind, hz, sample_rate);
}

struct CompressorBand {
  // Settings, kept in range by the caller.
  float threshold_db = -3.0f;
  float range_db = -12.0f;  // -30..30; its sign picks downward or upward action
  float ratio = 4.0f;       // at least 1
  float attack_s = 0.02f;   // at least 0
  float release_s = 0.1f;   // at least 0
  float knee_db = 6.0f;     // full width of the soft knee, at least 0
  float makeup = 1.0f;      // linear
  float attack_coeff = 1.0f;
  float release_coeff = 1.0f;
  // Running state.
  float peak_env = 0.0f;  // peak detector, linear
  float ms_env = 0.0f;    // RMS detector, mean square
  float gain_db = 0.0f;   // smoothed gain change
};

// The one-pole coefficient of a time constant: 1 - exp(-1.2279471 /
// max(t * fs, 1)) for t > 0 (the smoother covers 1 - 1/sqrt(2) of a step in
// t), else 1 (an instant follower).
float time_to_coeff(float seconds, float sample_rate);

// The target gain change in dB of a band at a detector level (dB): mode 0
// compresses, 1 expands; a negative range acts downward, a positive one
// upward, and the range caps the change; |range| <= 1e-6 gives 0.
float gain_change_db(const CompressorBand& band, uint32_t mode, float level_db);

// The longest lookahead delay, in samples, of a DSP built for sample_rate:
// max(floor(fs * 0.02), 1) + 1, one less than its delay lines' length.
size_t lookahead_capacity(float sample_rate);

// One channel's audio-path delay line, sized at construction.
struct LookaheadDelay {
  std::vector<float> buffer;
  size_t write_pos = 0;
  size_t delay = 0;  // at most buffer.size() - 1

  float process(float x) {
    buffer[write_pos] = x;
    const size_t n = buffer.size();
    const size_t read = write_pos >= delay ? write_pos - delay : write_pos + n - delay;
    const float y = buffer[read];
    write_pos = write_pos + 1 == n ? 0 : write_pos + 1;
    return y;
  }
};

class CompressorDsp {
 public:
  // Built for one sample rate: lookahead lines of max(floor(fs * 0.02), 1) + 2
  // samples, default settings, splits at 120, 1000, 6000, 10000 and 14000 Hz.
  explicit CompressorDsp(float sample_rate);

  // Processes min(left.size(), right.size()) samples in place. Bypass, or an
  // empty span, changes nothing at all (state included).
  void process(std::span<float> left, std::span<float> right);

  // Silence: envelopes, gains, filter memories and delay lines cleared;
  // settings, coefficients and the delay stay.
  void reset();

  // Settings. Splits within [10, 0.45 * fs] in any order (they are sorted);
  // band count 1..6; times in seconds.
  void set_splits(const std::array<float, kSplitCount>& splits);
  void set_band_times(uint32_t band, float attack_s, float release_s);
  // Delay in samples, capped to the line.
  void set_lookahead(size_t samples);

  float sample_rate() const { return sample_rate_; }
  size_t lookahead() const { return delay_left_.delay; }
  size_t lookahead_capacity() const { return delay_left_.buffer.size() - 1; }
  const std::array<float, kSplitCount>& splits() const { return splits_; }

  std::array<CompressorBand, kMaxBands> bands;
  uint32_t band_count = 1;
  uint32_t detector = 1;  // 0 peak, 1 RMS
  uint32_t mode = 0;      // 0 compress, 1 expand
  uint32_t topology = 1;  // 0 Classic four-band network, 1 Modern cascade
  uint32_t sc_boost = 0;  // 0 off, 1..4 low-band detector boosts
  float input_gain = 1.0f;
  float output_gain = 1.0f;
  float dry_gain = 0.0f;  // 0..1
  float wet_gain = 1.0f;  // 0..1
  bool bypass = false;

 private:
  struct Channel {
    BandSplitter detector;
    BandSplitter modern;   // audio path, Modern topology
    BandSplitter classic;  // audio path, Classic topology at four bands
    std::array<CompressorBiquad, kSplitCount> dry;
  };

  void update_crossover();
  float band_boost(uint32_t band) const;

  float sample_rate_;
  std::array<float, kSplitCount> splits_ = {120.0f, 1000.0f, 6000.0f, 10000.0f, 14000.0f};
  std::array<Channel, 2> channels_;
  LookaheadDelay delay_left_;
  LookaheadDelay delay_right_;
};

}  // namespace orvane::compressor
