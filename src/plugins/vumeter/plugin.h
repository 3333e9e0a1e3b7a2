// The Orvane VU plug-in as the host sees it.
#pragma once

#include "clap/clap.h"
#include "plugins/vumeter/processor.h"

namespace orvane::vumeter {

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The shared state of an instance this module created (for its editor and tests).
VuShared& vumeter_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::vumeter
