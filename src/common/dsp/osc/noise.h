// The synthesizer's noise source: white, pink or brown noise from one uniform
// random draw per sample, optionally darkened by a one-pole colour low-pass
// whose cutoff follows a 0-to-1 colour control, then optionally passed through
// its own shared Filter ("Filter On"). Each synthesizer voice owns eight (its
// noise unison voices); the editor's noise preview builds one. Level, panning
// and unison spread are the owner's.
//
// Lifecycle: build at the owner's sample rate off the audio thread; the
// setters, reset and noise_process never allocate, lock or make a system call
// (as long as the owner keeps the filter out of the comb types or reserves
// its line, see filter.h). One source is used by one thread at a time.
//
// The draws come from the calling thread's generator (random.h), so sources on
// different threads draw independent sequences without locking, and the eight
// unison sources of a voice interleave their draws from one stream.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/dsp/filters/filter.h"

namespace orvane::dsp {

enum class NoiseType : uint8_t {
  White = 0,
  Pink = 1,
  Brown = 2,  // also every byte above 2
};

// The owner's noise "Type" setting (0 to 2) as a type: 0 White, 1 Pink,
// anything else (NaN too) Brown.
NoiseType noise_type_from_value(double value);

// "White", "Pink", "Brown" (bytes above 2 are Brown).
std::string_view noise_type_label(NoiseType type);

class NoiseSource {
 public:
  // White, colour 0.5 on the narrow curve, filter off, all state 0; the filter
  // is an "LP 24" at the sample rate (cutoff 20000 Hz, Q 0.7).
  explicit NoiseSource(float sample_rate = 48000.0f);

  // Settings take effect on the next sample, without smoothing. The colour
  // coefficient depends only on colour, curve and sample rate, so these
  // recompute it (one power and one tangent) and noise_process just reads it.
  // 0 to 1; at 1 or above (or NaN) the colour low-pass is bypassed.
  void set_color(float color);
  // false: the narrow curve, cutoff 50·10^(2.6·color) Hz (50 Hz to 19.9 kHz);
  // true: the wide curve, cutoff 100·20^(2·color) Hz (100 Hz up, held below
  // Nyquist) with 1.5 output gain.
  void set_color_mode(bool wide);
  // Switching type keeps the pink and brown states, which resume where they
  // stopped when their type is chosen again.
  void set_noise_type(NoiseType type);
  // Runs `filter()` after the colour stage. Turning it off leaves the filter's
  // settings and state as they are; turning it on again resumes from them.
  void set_filter_enabled(bool enabled) { filter_enabled_ = enabled; }

  // The filter after the colour stage. When they enable it, owners choose its
  // type (filter_set_type), write cutoff and resonance and apply them with
  // filter_set_params over one sample.
  Filter& filter() { return filter_; }
  const Filter& filter() const { return filter_; }

  // Clears the pink, brown and colour states and resets the filter; settings
  // stay.
  void reset();

  float sample_rate() const { return sample_rate_; }
  float color() const { return color_; }
  bool color_mode() const { return color_mode_; }
  NoiseType noise_type() const { return noise_type_; }
  bool filter_enabled() const { return filter_enabled_; }
  // The colour low-pass coefficient a of y += a·(x − y); unity gain at DC.
  float color_coefficient() const { return color_coef_; }

 private:
  friend float noise_process(NoiseSource& source);

  void update_color();

  Filter filter_;
  float sample_rate_;
  float color_ = 0.5f;
  float color_coef_ = 0.0f;
  float pink_[7] = {};  // b0..b6 of the pink filter
  float brown_ = 0.0f;  // the random walk, within [−1, 1]
  float color_state_ = 0.0f;
  bool filter_enabled_ = false;
  bool color_mode_ = false;
  NoiseType noise_type_ = NoiseType::White;
};

// The next sample. One draw w = 2u − 1 with u = (r >> 8)·2^-24 from a 32-bit
// random word r, so w lies in [−1, 1 − 2^-23]; then by type:
//   White  w;
//   Pink   Paul Kellet's refined pink filter (−3 dB per octave), about
//          0.18·w on the first sample after a reset;
//   Brown  3.5 × a random walk of steps 0.02·w clamped to [−1, 1], so within
//          [−3.5, 3.5] (−6 dB per octave above a few hertz);
// then, while color < 1, the colour low-pass (and on the wide curve the 1.5
// gain). Every call draws exactly once, whatever the type.
float noise_process(NoiseSource& source);

}  // namespace orvane::dsp
