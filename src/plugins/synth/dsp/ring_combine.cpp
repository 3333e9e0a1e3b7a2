#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

float ring_combine(uint8_t, float a, float b) { return a * b; }

}  // namespace orvane::synth
