// The drive shaper in front of every processing kind of the shared Filter
// (all but sample-and-hold): one of seven fixed saturation curves, picked by
// the filter's subtype byte and scaled by its drive amount. Pure function of
// one sample, no state; safe on any thread, never allocates.
#pragma once

#include <cstdint>

namespace orvane::dsp {

// The one-byte drive mode of a Filter. The order is stored (synth "Subtype"
// parameter 0..6, the sampler's filter settings by name) and never changes.
enum class FilterSubtype : uint8_t {
  Clean = 0,
  MildDrive = 1,
  HeavyDrive = 2,
  Asymmetric = 3,
  SoftClip = 4,
  SineSat = 5,
  Ojd = 6,
};

inline constexpr int kFilterSubtypeCount = 7;

// A stored number (parameter value, preset field) as a subtype: truncated
// toward zero and clamped to 0..6; NaN gives Clean.
FilterSubtype filter_subtype_from_value(double value);

// The shaped sample. Each curve applies a gain g = 1 + k·drive, shapes, and
// divides by max(g, 1) so a larger drive does not raise the level; drive is
// not clamped (the synth passes 0..1), and a gain below 1 is not compensated
// upwards. Every curve but Clean is bounded by 1 in magnitude for any finite
// input; Ojd is odd-symmetric (1 − e^−y above 0, e^y − 1 otherwise).
float filter_drive_shape(float x, FilterSubtype subtype, float drive);

}  // namespace orvane::dsp
