// The tuner's pitch tracker: the input gathered into windows of 4096
// samples that overlap by half, each handed to the YIN detector, and the
// answer turned into a reading of frequency, clarity, note and cents against
// the reference pitch.
//
// Cadence: the first reading comes with the 4096th sample after construction
// or reset, then one with every 2048th. Quiet windows (sum of squares below
// 5.0), windows without a clear period and answers that are not a positive
// finite frequency give a reading without pitch, all numbers 0.
//
// Threads: the audio thread only; no allocation after construction, no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/dsp/analysis/yin.h"

namespace orvane::tuner {

inline constexpr uint32_t kWindow = 4096;
inline constexpr uint32_t kHop = 2048;
inline constexpr uint32_t kPadding = 2048;
inline constexpr double kPowerThreshold = 5.0;

struct PitchReading {
  float frequency_hz = 0.0f;
  float clarity = 0.0f;
  float note = 0.0f;
  float cents = 0.0f;
  bool has_pitch = false;
};

struct TunerProcessor {
  TunerProcessor(uint32_t max_frames, double sample_rate);

  dsp::YinDetector detector{kWindow, kPadding};
  std::vector<double> input;     // not yet retired, oldest first; never above kWindow
  std::vector<double> analysis;  // kWindow samples
  double sample_rate;
  uint32_t window = kWindow;
  uint32_t hop = kHop;
  double power_threshold = kPowerThreshold;
  double clarity_threshold = 0.7;
  uint32_t samples_since_analysis = 0;
  float reference_hz = 440.0f;
  std::vector<float> scratch;  // one block's input
};

// One input sample; a reading when it completed an analysis.
std::optional<PitchReading> pitch_tracker_process(TunerProcessor& proc, float sample);

// The reading of a detected frequency against a reference (both in Hz).
PitchReading reading_of(float frequency_hz, float clarity, float reference_hz);

// The host's reset: the next reading needs a whole new window.
void pitch_tracker_reset(TunerProcessor& proc);

}  // namespace orvane::tuner
