// A CLAP plug-in that does nothing: one stereo input and one stereo output
// port, and a process call that returns at once. Timed through claprender it
// gives the renderer's own cost per call (its clocks and the call itself),
// the floor to take off our plug-ins' figures beside a peer.
#include <cstring>

#include "clap/clap.h"

namespace {

const char* const kFeatures[] = {"audio-effect", nullptr};
const clap_plugin_descriptor_t kDescriptor{CLAP_VERSION, "floor.null", "Null", "", "", "", "", "1.0", "", kFeatures};

uint32_t port_count(const clap_plugin_t*, bool) { return 1; }
bool port_get(const clap_plugin_t*, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
  if (index != 0) return false;
  std::memset(info, 0, sizeof *info);
  info->id = is_input ? 0 : 1;
  std::strcpy(info->name, "main");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = "stereo";
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}
const clap_plugin_audio_ports_t kPorts{port_count, port_get};

clap_plugin_t g_plugin{
    &kDescriptor,
    nullptr,
    [](const clap_plugin_t*) { return true; },
    [](const clap_plugin_t*) {},
    [](const clap_plugin_t*, double, uint32_t, uint32_t) { return true; },
    [](const clap_plugin_t*) {},
    [](const clap_plugin_t*) { return true; },
    [](const clap_plugin_t*) {},
    [](const clap_plugin_t*) {},
    [](const clap_plugin_t*, const clap_process_t*) -> clap_process_status { return CLAP_PROCESS_CONTINUE; },
    [](const clap_plugin_t*, const char* id) -> const void* {
      return std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0 ? &kPorts : nullptr;
    },
    [](const clap_plugin_t*) {},
};

const clap_plugin_factory_t kFactory{
    [](const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [](const clap_plugin_factory_t*, uint32_t i) -> const clap_plugin_descriptor_t* {
      return i == 0 ? &kDescriptor : nullptr;
    },
    [](const clap_plugin_factory_t*, const clap_host_t*, const char* id) -> const clap_plugin_t* {
      return std::strcmp(id, kDescriptor.id) == 0 ? &g_plugin : nullptr;
    },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry{
    CLAP_VERSION,
    [](const char*) { return true; },
    []() {},
    [](const char* id) -> const void* { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; },
};
