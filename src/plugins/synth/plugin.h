// The Orvane Synth plug-in as the host sees it: the descriptor and the create
// function. Its callbacks are the framework wrapper's, with the synthesizer's
// state format, note input and resource directory.
#pragma once

#include <memory>
#include <string_view>

#include "clap/clap.h"
#include "plugins/synth/shared_state.h"

namespace orvane::synth {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "synth";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Synth";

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

}  // namespace orvane::synth
