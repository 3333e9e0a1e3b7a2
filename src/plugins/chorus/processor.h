// The chorus engine: per channel a fractional delay line read by several
// voices, each swept around a centre delay by a sine of its own phase.
//
// Voices: "Voices" taps (2 to 16); voice k sits on channel k mod 2 (all on
// the one channel of a mono host) and reads that channel's line at
//   centre + Mod Depth · sin(2π(rate · t + k / 16))  milliseconds,
// the centre 15 ms. So the reset phases are k·π/8, voices of one channel are
// spread over the cycle, and the two channels are sweeping apart. A channel's
// wet signal is the mean of its voices; the output mixes it with the dry
// input by Dry/Wet.
//
// The sixteen voice LFOs run at a control rate of one step per 16 samples
// (all of them, active or not, so a voice that comes back keeps its phase);
// between steps each voice's delay moves in a straight line, so its pitch
// changes smoothly. Dry/Wet glides across each block.
//
// Real time: the lines are sized at construction for the longest delay any
// setting reaches; process_block neither allocates nor frees: no block is
// longer than activation announced (the plug-in wrapper cuts longer host blocks into pieces).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/process.h"
#include "common/dsp/delay_line.h"
#include "common/dsp/osc/lfo.h"
#include "common/framework/param_store.h"
#include "plugins/chorus/params.h"
#include "plugins/plugin_common.h"

namespace orvane::chorus {

inline constexpr uint32_t kMaxVoices = 16;
inline constexpr uint32_t kControlInterval = 16;  // samples per LFO step
inline constexpr double kCentreDelayMs = 15.0;

struct ChorusShared {
  ParamStore params{param_table()};
  RedrawSlot redraw;
};

struct ChorusProcessor {
  ChorusProcessor(double sample_rate, uint32_t max_frames);

  double sample_rate;
  std::array<dsp::DelayLine, 2> lines;
  std::array<dsp::Lfo, kMaxVoices> lfos;  // one per voice, stepped at the control rate
  std::array<float, kMaxVoices> delay{};  // samples, where each voice reads now
  std::array<float, kMaxVoices> delay_step{};
  std::array<float, kMaxVoices> target{};     // where each delay arrives at the next control step
  uint32_t control_left = 0;                  // samples until the next LFO step
  bool primed = false;                        // the delays hold LFO positions (not after a reset)
  GainGlide mix_glide;                        // Dry/Wet
  std::array<std::vector<float>, 2> scratch;  // the block's input, copied and made finite
};

std::unique_ptr<ChorusProcessor> new_processor(double sample_rate, uint32_t max_frames);

// The host's reset: both lines silent, the write position and the control
// count back to 0, and the voice LFOs back to their phases k·π/8.
void reset_processor(ChorusProcessor& proc);

void process_block(ChorusProcessor& proc, ChorusShared& shared, const clap::Process& process);

// The host's tail: the voices read no further back than the centre delay plus
// "Mod Depth" (plus one control step of movement); nothing feeds back, so the
// wet signal ends that long after the input.
uint32_t tail_samples(const ParamStore& params, double sample_rate);

}  // namespace orvane::chorus
