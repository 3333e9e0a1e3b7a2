#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

void voice_apply_params(SynthVoice& v, const SynthParams& p) { v.settings = p; }
void voice_update_amp_envelope(SynthVoice&, const SynthParams&) {}
void voice_update_lfo(SynthVoice&, const SynthParams&, std::size_t) {}
void voice_update_tuning(SynthVoice&, const SynthParams&) {}
void voice_update_oscillators(SynthVoice&, const SynthParams&) {}
void noise_source_configure(dsp::NoiseSource&, const SynthNoiseParams&) {}

}  // namespace orvane::synth
