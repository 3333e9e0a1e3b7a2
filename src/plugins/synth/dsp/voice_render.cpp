#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

void voice_render(SynthVoice&, std::span<float> out_left, std::span<float> out_right, std::span<const float>, std::span<const float>, const std::array<std::span<const float>, kSynthLfoCount>&) { for (float& x : out_left) x = 0.0f; for (float& x : out_right) x = 0.0f; }

}  // namespace orvane::synth
