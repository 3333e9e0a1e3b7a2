// The Orvane Kick plug-in as the host sees it.
#pragma once

#include "clap/clap.h"

namespace orvane::kick {

struct KickSharedState;

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The shared state behind a kick instance (tests, the editor).
KickSharedState& kick_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::kick
