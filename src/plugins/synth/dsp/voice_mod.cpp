#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

float route_curve(uint8_t, float depth) { return depth; }
float voice_mod_source(const SynthVoice&, uint8_t) { return 0.0f; }
void voice_mod_sums(const SynthVoice&, std::array<float, kModSums>& sums) { sums.fill(0.0f); }
bool voice_has_route(const SynthVoice&, uint8_t, uint8_t) { return false; }
void voice_lfo_modulation_matrix(const SynthVoice&, std::span<float, kLfoMatrixSize> out) { for (float& x : out) x = 0.0f; }

}  // namespace orvane::synth
