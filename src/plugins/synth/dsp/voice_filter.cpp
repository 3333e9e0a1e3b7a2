#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

float voice_cutoff(const SynthVoice&, float base, float, float, float, float) { return base; }
void voice_rebuild_filters(SynthVoice&, float) {}
void voice_filter_block_targets(SynthVoice&, uint64_t) {}
std::pair<VoiceFilterRouting, VoiceFilterParams> voice_filter_sample_targets(const SynthVoice&, const std::array<float, kModSums>&, bool) { return {}; }
std::pair<float, float> voice_filter_section(SynthVoice&, const VoiceFilterRouting&, const VoiceFilterParams&, float a, float b, float, float) { return {a, b}; }
void apply_filter1_settings(SynthVoice&, const SynthParams&) {}
void apply_filter2_settings(SynthVoice&, const SynthParams&) {}

}  // namespace orvane::synth
