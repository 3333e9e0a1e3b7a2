#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

void voice_configure_osc_envelopes(SynthVoice&, const SynthParams&) {}
VoiceEnvelopeGains voice_envelopes_step(SynthVoice&, const std::array<float, kModSums>&) { return {}; }

}  // namespace orvane::synth
