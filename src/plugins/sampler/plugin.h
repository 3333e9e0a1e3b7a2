// The Orvane Sampler plug-in as the host sees it.
#pragma once

#include <memory>

#include "clap/clap.h"

namespace orvane::sampler {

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
