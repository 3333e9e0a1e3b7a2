// The Orvane Sampler plug-in as the host sees it.
#pragma once

#include <memory>
#include <string_view>

#include "clap/clap.h"

namespace orvane::sampler {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "sampler";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Sampler";

struct SamplerSharedState;

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The shared state of an instance this library created (the editor's and
// the tests' way in).
SamplerSharedState& sampler_shared_of(const clap_plugin_t* plugin);
// The same record as the instance holds it: the editor's state keeps it alive
// for as long as the editor's work runs.
std::shared_ptr<SamplerSharedState> sampler_shared_ptr_of(const clap_plugin_t* plugin);

}  // namespace orvane::sampler
