// The Orvane Limiter plug-in as the host sees it.
#pragma once

#include "clap/clap.h"
#include "plugins/limiter/shared_state.h"

namespace orvane::limiter {

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The shared state of an instance this module created (for its editor and tests).
LimiterShared& limiter_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::limiter
