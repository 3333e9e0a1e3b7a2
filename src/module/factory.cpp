#include <cstring>
#include <string_view>

#include "common/framework/guarded.h"
#include "module/plugin_table.h"

namespace orvane {

namespace {

uint32_t get_plugin_count(const clap_plugin_factory_t*) { return kPluginCount; }

const clap_plugin_descriptor_t* get_plugin_descriptor(const clap_plugin_factory_t*, uint32_t index) {
  if (index >= kPluginCount) return nullptr;
  return plugin_table[index].descriptor();
}

const clap_plugin_t* create_plugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* plugin_id) {
  if (host == nullptr || plugin_id == nullptr) return nullptr;
  const std::string_view wanted(plugin_id);
  for (const PluginFactoryEntry& entry : plugin_table) {
    const clap_plugin_descriptor_t* desc = entry.descriptor();
    if (desc == nullptr || desc->id == nullptr) continue;
    if (std::string_view(desc->id) == wanted) return entry.create(host, plugin_id);
  }
  return nullptr;
}

}  // namespace

const clap_plugin_factory_t plugin_factory = {guarded<get_plugin_count>, guarded<get_plugin_descriptor>,
                                              guarded<create_plugin>};

}  // namespace orvane
