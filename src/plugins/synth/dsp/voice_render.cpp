// What both of the voice's renders share at a block's ends (the block render
// of voice_render_block.cpp, and the tests' one-sample-at-a-time reference
// it is held to): the filter rate and targets before, the finite test after,
// and the host's reset (voice_clear).
//
// A block that comes out holding a non-finite sample silences and resets its
// voice (see the end of the render): whatever let a NaN or an infinity into
// a voice's state, the voice gives up its note rather than poison the mix,
// and the other voices go on.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "plugins/synth/dsp/voice.h"
#include "plugins/synth/dsp/voice_render_parts.h"

namespace orvane::synth {

using namespace render_parts;

void voice_clear(SynthVoice& voice) {
  for (dsp::Filter* f : {&voice.filter1_left, &voice.filter1_right, &voice.filter2_left, &voice.filter2_right}) {
    dsp::filter_reset(*f);
  }
  for (FlavorStage& stage : voice.flavor) {
    dsp::filter_reset(stage.left);
    dsp::filter_reset(stage.right);
  }
  for (dsp::NoiseSource& unit : voice.noise_units) unit.reset();
  for (dsp::Oscillator& osc : voice.osc) dsp::oscillator_reset(osc);
  for (dsp::EnvelopeGenerator& env : voice.env) env.reset();
  for (dsp::Lfo& lfo : voice.lfo) dsp::lfo_reset(lfo);
  voice.lowcut_state.fill(0.0f);
  for (HalfbandInterpolator& ip : voice.interpolators) ip.history.fill(0.0f);
  voice.decimator_left.history.fill(0.0f);
  voice.decimator_right.history.fill(0.0f);
  voice.feedback_memory = {0.0f, 0.0f};
  voice.lfo_out.fill(0.0f);
  voice.amp_env_out = 0.0f;
  voice.filter_env_out = 0.0f;
  voice.drift_value.fill(0.0f);
  voice.drift_target.fill(0.0f);
  voice.drift_timer.fill(0.0f);
  voice.smoothed_bend = voice.bend;
  voice.glide_freq = voice.target_freq;
  voice.glide_note_valid = false;
  voice.degree_cache.valid = false;
  voice.fade_in = 0;
  voice.steal_fade = 1.0f;
  voice.stolen = false;
  voice.gate = false;
  voice.in_use = false;
}

namespace render_parts {

bool prepare_block(SynthVoice& voice, std::size_t n) {
  const SynthParams& s = voice.settings;
  const float fs = voice.sample_rate;
  const bool oversample =
      s.oversample && (s.filter1.enabled || s.filter2.enabled || std::clamp(s.filter_feedback, -1.0f, 1.0f) != 0.0f);
  const float filter_rate = oversample ? 2.0f * fs : fs;
  if (std::fabs(voice.filter_rate - filter_rate) > 1.0f) {
    voice_rebuild_filters(voice, filter_rate);
    for (HalfbandInterpolator& ip : voice.interpolators) ip.history.fill(0.0f);
    voice.decimator_left.history.fill(0.0f);
    voice.decimator_right.history.fill(0.0f);
    voice.feedback_memory = {0.0f, 0.0f};
    voice.filter_rate = filter_rate;
  }
  voice_filter_block_targets(voice, n);
  return oversample;
}

void finish_block(SynthVoice& voice, std::span<float> out_left, std::span<float> out_right, std::size_t n) {
  voice.modulation_state = kDynamicModulation;
  voice.osc_set_cache_live = false;
  if (!block_is_finite(out_left, out_right, n)) {
    voice_clear(voice);
    std::fill_n(out_left.begin(), n, 0.0f);
    std::fill_n(out_right.begin(), n, 0.0f);
    return;
  }
  if (voice_envelopes_finished(voice) && !voice.gate) voice.in_use = false;
}

}  // namespace render_parts

}  // namespace orvane::synth
