// The Orvane Modeler plug-in as the host sees it.
#pragma once

#include "clap/clap.h"

namespace orvane::modeler {

class ModelerShared;

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);
// The instance's shared state, as its editor and loaders reach it.
ModelerShared& modeler_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::modeler
