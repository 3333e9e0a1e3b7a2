#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

std::array<float, kHalfbandTaps> halfband_design(float) { return {}; }
std::unique_ptr<SynthVoice> synth_voice_new(float sample_rate) { auto v = std::make_unique<SynthVoice>(); v->sample_rate = sample_rate; return v; }
void synth_voice_release(SynthVoice&) {}
bool voice_envelopes_finished(const SynthVoice&) { return true; }

}  // namespace orvane::synth
