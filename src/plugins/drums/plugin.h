// The Orvane Drums plug-in as the host sees it.
#pragma once

#include "clap/clap.h"

namespace orvane::drums {

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// Ends the process-wide kit decoding pool and waits for its threads (the
// module's deinit).
void drums_module_deinit();

}  // namespace orvane::drums
