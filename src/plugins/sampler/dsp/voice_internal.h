// Voice steps the engine composes (note start, settings copied into a voice);
// audio thread only, no allocation.
#pragma once

#include "plugins/sampler/dsp/engine.h"

namespace orvane::sampler {

// Starts voice `v` on zone `z` (its routes, levels and controllers already
// set): tests, pitch, start position, envelopes, LFOs and filters. An
// on-release zone only arms the voice.
void voice_note_on_internal(SamplerVoice& v, EngineZone& z, uint8_t key, uint8_t velocity, int32_t group,
                            const SampleData* preselected);
// The envelope settings with their velocity and key amounts applied.
void apply_eg_tracking(dsp::EnvelopeGenerator& env, const AdsrParams& base, uint8_t key, uint8_t velocity);
// Copies LFO k's settings into the voice, held to the ranges the LFO takes.
void set_voice_lfo(SamplerVoice& v, std::size_t k, const LfoParams& p);
// Copies filter slot `slot`'s settings into the voice.
void set_voice_filter(SamplerVoice& v, std::size_t slot, const FilterParams& p);
// Recomputes which route targets the voice must evaluate.
void refresh_route_flags(SamplerVoice& v);
// Steps the modulation envelopes through what they owe (engine.h).
void settle_mod_envs(SamplerVoice& v);
// Whether an active route of the zone reads envelope 2 to 5 at the note's
// start (its start delay and offsets).
bool zone_start_reads_mod_envs(const EngineZone& z);
// Silences the voice and clears its envelopes, LFOs and filter states.
void clear_voice(SamplerVoice& v);
// The settings of envelopes 2 to 5.
void envelope_from_adsr(dsp::EnvelopeGenerator& env, const AdsrParams& a);

}  // namespace orvane::sampler
