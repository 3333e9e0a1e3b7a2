#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

float voice_glide_time(const SynthVoice&) { return 0.0f; }
void voice_glide_step(SynthVoice&, float) {}
void voice_pitch_update(SynthVoice&, const std::array<float, kModSums>&) {}

}  // namespace orvane::synth
