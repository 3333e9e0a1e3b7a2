// The synthesizer voice rendered one sample at a time, every stage in its
// fixed order per sample: glide, modulation sums, LFOs and envelopes,
// oscillator control, oscillators with FM and the ring combinator, the mixer
// into two filter buses, the noise unison, the flavor stages, low-cut and
// pre-filter gain, the filter section at the sample rate or 2x oversampled,
// and the output stage with fades, pan and width. The engine renders with the
// block render (voice_render_block.cpp); the tests hold its samples and the
// voice's state to this one.
#pragma once

#include <array>
#include <span>

#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

void voice_render_reference(SynthVoice& voice, std::span<float> out_left, std::span<float> out_right,
                            std::span<const float> in_left, std::span<const float> in_right,
                            const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo);

}  // namespace orvane::synth
