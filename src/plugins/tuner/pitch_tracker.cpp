#include "plugins/tuner/pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/base/fatal.h"
#include "common/dsp/zeroed_buffer.h"

namespace orvane::tuner {

namespace {

// The rate as the detector takes it: truncated, NaN and negatives 0, the
// largest integer beyond it.
uint32_t integer_rate(double rate) {
  if (!(rate > 0.0)) return 0;
  if (rate >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(rate);
}

}  // namespace

TunerProcessor::TunerProcessor(uint32_t max_frames, double rate)
    : analysis(kWindow, 0.0), sample_rate(rate), scratch(max_frames, 0.0f) {
  input.reserve(kWindow);
  dsp::make_reserved_room_resident(input);
}

PitchReading reading_of(float f, float clarity, float reference_hz) {
  PitchReading r;
  if (!(f > 0.0f) || !std::isfinite(f)) return r;
  const float quotient = f / reference_hz;
  const float note = std::log2(quotient) * 12.0f + 69.0f;
  // Halves go away from zero: 60.5 is 50 cents below 61.
  const float cents = std::isfinite(note) ? (note - std::round(note)) * 100.0f : 0.0f;
  r.frequency_hz = f;
  r.clarity = clarity;
  r.note = note;
  r.cents = cents;
  r.has_pitch = true;
  return r;
}

std::optional<PitchReading> pitch_tracker_process(TunerProcessor& p, float sample) {
  if (p.input.size() >= p.window) fatal("index out of bounds");
  p.input.push_back(static_cast<double>(sample));
  ++p.samples_since_analysis;
  if (p.input.size() < p.window || p.samples_since_analysis < p.hop) return std::nullopt;
  if (p.analysis.size() != p.window) fatal("analysis buffer does not match the window");
  std::copy(p.input.begin(), p.input.end(), p.analysis.begin());
  const std::optional<dsp::YinPitch> found =
      p.detector.pitch(p.analysis, integer_rate(p.sample_rate), p.power_threshold, p.clarity_threshold);
  PitchReading reading;
  if (found) {
    const float f = static_cast<float>(found->frequency_hz);
    if (f > 0.0f && std::isfinite(f)) reading = reading_of(f, static_cast<float>(found->clarity), p.reference_hz);
  }
  // The newest hop begins the next window.
  if (p.hop > p.input.size()) fatal("index out of bounds");
  std::copy(p.input.begin() + p.hop, p.input.end(), p.input.begin());
  p.input.resize(p.input.size() - p.hop);
  p.samples_since_analysis = 0;
  return reading;
}

void pitch_tracker_reset(TunerProcessor& p) {
  p.input.clear();
  p.samples_since_analysis = 0;
}

}  // namespace orvane::tuner
