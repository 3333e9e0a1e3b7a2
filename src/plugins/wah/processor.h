// The wah engine: one resonant band-pass of the shared Filter ("BP 12", the
// 12 dB biquad kind, 0 dB at its centre) at one centre frequency, moved on a
// logarithmic scale from Min Cutoff (position 0) to Max Cutoff (position 1):
//   centre = Min · (Max / Min)^position,
// whichever of the two is higher, so a Min above Max sweeps downwards.
//
// The position comes from the mode: Manual takes Position; LFO adds
// LFO Depth / 2 · LFO (a sine, triangle, saw or square from the shared LFO,
// restarted at its start phase on reset and on every change of mode) to
// Position; Envelope adds Env Depth · e, e the input level from an envelope
// follower (Env Attack, Env Release) mapped from -48 dBFS..0 dBFS to 0..1.
// The position is held to [0, 1].
//
// Resonance is the band-pass's Q. Its peak is unity at the centre whatever
// the resonance, and it falls 12 dB an octave away from it, as a pedal's
// resonant band-pass does (at the defaults, Q 4 around 949 Hz, an octave
// below the centre is about 17 dB down; two cascaded 24 dB stages left a
// 440 Hz tone some 67 dB down, near silence outside a narrow band).
// Dry/Wet mixes the input with the filtered signal.
//
// The LFO, the follower's mapping and the filter settings move at a control
// rate of one step per 16 samples, the filter coefficients ramping linearly
// in between; the follower itself runs every sample.
//
// Real time: everything is built at construction; process_block neither
// allocates nor frees: no block is longer than activation announced
// (the plug-in wrapper cuts longer host blocks into pieces).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/process.h"
#include "common/dsp/filters/filter.h"
#include "common/dsp/osc/lfo.h"
#include "common/framework/param_store.h"
#include "plugins/plugin_common.h"
#include "plugins/wah/params.h"

namespace orvane::wah {

inline constexpr uint32_t kControlInterval = 16;   // samples per control step
inline constexpr float kEnvelopeFloorDb = -48.0f;  // the follower's level that maps to 0

struct WahShared {
  ParamStore params{param_table()};
  RedrawSlot redraw;
};

// The centre frequency at a position (held to [0, 1]) between the two cutoffs.
float centre_frequency(float min_cutoff, float max_cutoff, float position);

struct WahProcessor {
  WahProcessor(double sample_rate, uint32_t max_frames);

  double sample_rate;
  dsp::Filter stage;
  dsp::Lfo lfo;               // stepped at the control rate
  float envelope = 0.0f;      // the follower's level (linear)
  uint32_t mode = 0;          // the mode of the last block, to restart the LFO on a change
  uint32_t control_left = 0;  // samples until the next control step
  bool primed = false;        // the filter holds settings (not before the first step)
  GainGlide mix_glide;
  std::array<std::vector<float>, 2> scratch;  // only the first is used: one channel
};

std::unique_ptr<WahProcessor> new_processor(double sample_rate, uint32_t max_frames);

// The host's reset: the filter cleared, the LFO back at its start phase, the
// follower's level zeroed.
void reset_processor(WahProcessor& proc);

void process_block(WahProcessor& proc, WahShared& shared, const clap::Process& process);

}  // namespace orvane::wah
