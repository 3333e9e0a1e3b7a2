// The Orvane Delay plug-in as the host sees it.
#pragma once

#include "clap/clap.h"

namespace orvane::delay {

struct DelayShared;

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The shared state behind an instance that create_instance returned (its
// editor and in-process tests reach it so).
DelayShared& delay_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::delay
