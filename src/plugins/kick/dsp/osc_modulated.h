// The modulated oscillator: one oscillator of a kick synthesizer layer,
// rendered one whole hit per call. An Oscillator whose frequency follows up to
// three curves (pitch, pitch shift and a frequency curve read as a multiplier
// or in octaves), an amplitude curve, an optional Filter whose cutoff and
// resonance follow two more curves, an optional phase-modulation input (the
// other oscillator of the layer) and an optional waveshaper applied last.
// Curve times are fractions of the rendered length.
//
// Real time: the six curve buffers belong to the record and grow only when a
// render is longer than any before it; modulated_oscillator_prepare sizes
// them up front so rendering on the audio thread never allocates (as long as
// the filter, if any, is not switched into a comb type there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/formats/envelope_json.h"
#include "common/dsp/filters/filter.h"
#include "plugins/kick/dsp/kick_shapes.h"
#include "common/dsp/osc/oscillator.h"

namespace orvane::dsp {

struct ModulatedOscillator {
  std::optional<Envelope> pitch_env;          // frequency multiplier, cubic
  std::optional<Envelope> amp_env;            // amplitude multiplier, linear
  std::optional<Envelope> filter_cutoff_env;  // cutoff multiplier, cubic
  std::optional<Envelope> filter_q_env;       // resonance multiplier, cubic
  std::optional<Envelope> pitch_shift_env;    // second frequency multiplier, cubic
  std::optional<Envelope> freq_env;           // frequency curve per freq_env_mode, linear
  std::optional<KickDistortion> distortion;   // applied last when its drive >= 1e-6
  Oscillator oscillator;
  std::optional<Filter> filter;
  float base_freq_hz = 440.0f;  // frequency when use_note is 0
  float amplitude = 1.0f;
  float cutoff_hz = 20000.0f;
  float resonance = 0.7f;
  float fm_amount = 0.0f;     // depth of the phase-modulation input
  uint8_t freq_env_mode = 0;  // 0: freq_env multiplies; 1: freq_env in octaves
  uint8_t use_note = 0;       // 1: frequency from `note`
  uint8_t note = 60;          // MIDI note, written before each render

  // Curve buffers: pitch, amp, cutoff, q, pitch shift, freq.
  std::vector<float> curves[6];
};

// A record around `oscillator` with no curves, filter or distortion.
ModulatedOscillator modulated_oscillator_new(Oscillator oscillator);

// Sizes the curve buffers for renders of up to `max_frames` samples.
void modulated_oscillator_prepare(ModulatedOscillator& m, size_t max_frames);

// Writes n samples to out (n > out.size() is fatal; n = 0 does nothing).
// `modulation`, when given, is scaled by fm_amount into the oscillator's phase
// modulation for the samples it covers; later samples run unmodulated.
void modulated_oscillator_process(ModulatedOscillator& m, std::span<float> out, size_t n,
                                  std::optional<std::span<const float>> modulation);

// Samples first .. first + n − 1 of a render `total` samples long, into
// out[0 .. n): curves are read at (first + i)/total, and oscillator, filter
// and shaper carry their state from the previous range. Consecutive ranges
// from 0 give bit for bit the samples of one whole call of `total` samples,
// so a long hit can be rendered a block at a time. `modulation` covers the
// same samples as `out` (its element i belongs to sample first + i).
void modulated_oscillator_process_range(ModulatedOscillator& m, std::span<float> out, size_t first, size_t n,
                                        size_t total, std::optional<std::span<const float>> modulation);

// The range render in three steps, for an owner that filters several
// oscillators together: the source step writes the oscillator's samples at
// their level into out and leaves the filter's cutoff and resonance of each
// sample in the record (modulated_oscillator_cutoffs and _resonances, valid
// until the next source step); the filter step runs the filter over them and
// the shape step the waveshaper. Source, filter, shape is
// modulated_oscillator_process_range; an owner may instead run the driven
// SVF (modulated_oscillator_svf, null for other filters or none) itself with
// svf_drive_process_following on those settings, then shape.
// The tangent of the filter's per-sample targets: the cutoff moves every
// sample, so the targets take the polynomial tangent, four at a time.
inline constexpr SvfTangent kModulatedFilterTangent = SvfTangent::Polynomial;

void modulated_oscillator_source_range(ModulatedOscillator& m, std::span<float> out, size_t first, size_t n,
                                       size_t total, std::optional<std::span<const float>> modulation);
const float* modulated_oscillator_cutoffs(const ModulatedOscillator& m);
const float* modulated_oscillator_resonances(const ModulatedOscillator& m);
SvfDriveFilter* modulated_oscillator_svf(ModulatedOscillator& m);
void modulated_oscillator_filter_range(ModulatedOscillator& m, float* out, size_t n);
void modulated_oscillator_shape_range(ModulatedOscillator& m, float* out, size_t n);

}  // namespace orvane::dsp
