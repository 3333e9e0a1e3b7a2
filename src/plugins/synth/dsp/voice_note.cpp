#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

void synth_voice_start(SynthVoice&, uint8_t, float) {}
void voice_glide_to_note(SynthVoice&, uint8_t) {}
float voice_key_frequency(const SynthVoice&, uint8_t) { return 440.0f; }
int32_t voice_scale_degree(const SynthVoice&, float) { return 0; }

}  // namespace orvane::synth
