// The Orvane Reverb plug-in as the host sees it.
#pragma once

#include "clap/clap.h"

namespace orvane::reverb {

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

struct ReverbShared;
// The shared state behind an instance that create_instance returned.
ReverbShared& reverb_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::reverb
