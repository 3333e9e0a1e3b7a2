// Turning a target curve into equalizer bands (the editor's Sketch and Match),
// the process-wide band clipboard behind Copy Bands and Paste Bands, and the
// response of one band as the display and the fitting evaluate it.
//
// Fitting works on 64 points from 20 Hz to 20 kHz in equal logarithmic steps.
// It peels the curve apart greedily: the two ends first (cuts or shelves), then
// up to eight peaks as bells, then up to four small bells that balance the
// zero crossings of the target, then two least-squares passes over every
// band's gain, and finally drops the shelves and bells that ended up doing
// nothing. Pure functions of their arguments; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "plugins/equalizer/coefficients.h"

namespace orvane::equalizer {

inline constexpr uint32_t kFitPoints = 64;

// Frequency of fitting point i: 20 * 1000^(i / 63).
float fit_grid_frequency(uint32_t i);

// Band type values as the "P<n> Type" parameter stores them.
enum EqBandType : uint8_t {
  kTypeHighCut = 0,
  kTypeBell = 1,
  kTypeLowCut = 2,
  kTypeLowShelf = 3,
  kTypeHighShelf = 4,
  kTypeNotch = 5,
  kTypeBandPass = 6,
  kTypeTiltShelf = 7,
};

struct FittedBand {
  float freq = 1000.0f;
  float gain = 0.0f;
  float q = 1.0f;
  uint8_t type = kTypeBell;
  uint8_t slope = 0;
  bool operator==(const FittedBand&) const = default;
};

// The summed level (dB) of a cascade's sections at f; 0 for none.
float cascade_response_db(const BiquadCascade& cascade, float f, float sample_rate);

// The level (dB) of one band with these settings at f.
float band_response_db(uint8_t type, uint8_t slope, float sample_rate, float freq, float q, float gain, float f);

// Bands that approximate `target` (dB on the fitting grid). Without
// match_mode a steep fall at either end becomes a cut; with it, a shelf.
std::vector<FittedBand> fit_bands_to_curve(const std::array<float, kFitPoints>& target, bool match_mode,
                                           float sample_rate);

// The same for a 192-point difference curve (a spectrum match), resampled to
// the grid; ends are always shelves.
std::vector<FittedBand> fit_match_bands(std::span<const float, 192> difference, float sample_rate);

// A drawn stroke of (frequency Hz, gain dB) points on the fitting grid:
// sorted by frequency, interpolated on a logarithmic axis, flat beyond both
// ends, smoothed with (1, 2, 1) / 4 inside. Needs at least two points.
std::array<float, kFitPoints> sketch_target(std::vector<std::pair<float, float>> stroke);

// One band as Copy Bands takes it: every setting a paste writes back.
struct CopiedBand {
  float freq = 1000.0f, gain = 0.0f, q = 1.0f;
  float dyn_threshold = 0.0f, dyn_ratio = 0.0f, dyn_knee = 0.0f, dyn_range = 0.0f;
  float dyn_attack = 0.0f, dyn_release = 0.0f, dyn_source = 0.0f, dyn_mode = 0.0f;
  uint8_t type = kTypeBell, slope = 0, placement = 0, dyn_on = 0;
};

// The clipboard every equalizer editor of the process shares (copy in one
// window, paste in another). Thread-safe; held only while the list is copied.
void band_clipboard_store(std::vector<CopiedBand> bands);
std::vector<CopiedBand> band_clipboard_load();

}  // namespace orvane::equalizer
