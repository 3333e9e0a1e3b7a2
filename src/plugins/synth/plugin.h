// The Orvane Synth plug-in as the host sees it: the descriptor, the create
// function, and the synthesizer's own extension callbacks (parameters, audio
// ports, tail, state, resource directory, editor). The generic lifecycle
// slots come from the framework's wrapper.
#pragma once

#include <memory>

#include "clap/clap.h"
#include "plugins/synth/shared_state.h"

namespace orvane::synth {

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// A fresh shared state: every id at its table default (0 for ids without a
// row), all marks clear, sample rate 48000, change counter 1, no host, no
// wavetables, no resource directory.
std::shared_ptr<SynthSharedState> synth_new_shared_state();

// The shared state of an instance made by create_instance.
SynthSharedState& synth_shared_of(const clap_plugin_t* plugin);

// The length of the synthesizer's tail in samples, whatever its settings.
inline constexpr uint32_t kSynthTailSamples = 32768;
// The parameter count the host sees.
inline constexpr uint32_t kSynthHostParamCount = 703;

}  // namespace orvane::synth
