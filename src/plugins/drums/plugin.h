// The Orvane Drums plug-in as the host sees it.
#pragma once

#include "clap/clap.h"

namespace orvane::drums {

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

}  // namespace orvane::drums
