#include "plugins/synth/dsp/synth_params.h"

namespace orvane::synth {

float synth_value_float(double v) { return static_cast<float>(v); }
uint8_t synth_value_byte(double) { return 0; }
bool synth_value_flag(double v) { return v > 0.5; }
uint8_t synth_osc_kind_from_type(double) { return 0; }
uint8_t synth_mod_target_code(double) { return kSynthNoModTarget; }
bool synth_mod_source_valid(uint8_t) { return false; }
void map_osc_settings(SynthParams&, SynthValues, std::size_t) {}
void map_amp_env_settings(SynthParams&, SynthValues) {}
void map_filter_env_settings(SynthParams&, SynthValues) {}
void map_filter1_settings(SynthParams&, SynthValues) {}
void map_filter2_settings(SynthParams&, SynthValues) {}
void map_filter_routing_settings(SynthParams&, SynthValues) {}
void map_noise_settings(SynthParams&, SynthValues) {}
void map_lfo_settings(SynthParams&, SynthValues, std::size_t) {}
void map_scene_lfo_settings(SynthParams&, SynthValues, std::size_t) {}
void map_mod_routes(SynthParams&, SynthValues) {}
void map_mseg_settings(SynthParams&, SynthValues) {}
void map_step_seq_settings(SynthParams&, SynthValues) {}
void map_output_settings(SynthParams&, SynthValues) {}
void map_pitch_settings(SynthParams&, SynthValues) {}
void map_voice_mode_settings(SynthParams&, SynthValues) {}
void map_misc_settings(SynthParams&, SynthValues) {}
void map_flavor_settings(SynthParams&, SynthValues) {}
void map_tuning_settings(SynthParams&, SynthValues) {}
SynthParams map_all_settings(SynthValues) { return {}; }
SynthParamGroup synth_param_group(uint32_t) { return SynthParamGroup::None; }
void map_group_settings(SynthParams&, SynthValues, SynthParamGroup) {}
SynthParams synth_voice_default_params() { return {}; }
void migrate_osc_types(std::span<double>) {}

}  // namespace orvane::synth
