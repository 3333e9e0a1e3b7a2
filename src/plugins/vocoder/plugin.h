// The Orvane Vocoder plug-in as the host sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clap/clap.h"

namespace orvane::vocoder {

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The text shown for a parameter value.
std::string format_param_value(uint32_t id, double v);

}  // namespace orvane::vocoder
