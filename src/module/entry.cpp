// The one exported symbol of orvane.clap.
#include <string_view>

#include "module/plugin_table.h"

namespace {

bool entry_init(const char*) { return true; }

void entry_deinit() {}

const void* entry_get_factory(const char* factory_id) {
  if (factory_id == nullptr) return nullptr;
  if (std::string_view(factory_id) != CLAP_PLUGIN_FACTORY_ID) return nullptr;
  return &orvane::plugin_factory;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION,
    entry_init,
    entry_deinit,
    entry_get_factory,
};
