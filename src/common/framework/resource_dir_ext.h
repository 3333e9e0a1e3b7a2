// The CLAP resource-directory extension's table for a plug-in whose answers
// are functions of its shared state: `SharedOf` finds the state from the
// plug-in, the other four answer the host's four calls. Every call is
// guarded, and a NULL plug-in gets the empty answer (nothing set or
// collected, no files, -1 for a path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clap/clap.h"
#include "common/framework/guarded.h"

namespace orvane {

template <class Shared, Shared& (*SharedOf)(const clap_plugin_t*), void (*SetDirectory)(Shared&, const char*, bool),
          void (*Collect)(Shared&, bool), std::vector<std::string> (*Files)(Shared&),
          int32_t (*FilePath)(Shared&, uint32_t, char*, uint32_t)>
struct ResourceDirectoryExt {
  static void set_directory(const clap_plugin_t* plugin, const char* path, bool is_shared) {
    if (plugin != nullptr) SetDirectory(SharedOf(plugin), path, is_shared);
  }
  static void collect(const clap_plugin_t* plugin, bool all) {
    if (plugin != nullptr) Collect(SharedOf(plugin), all);
  }
  static uint32_t files_count(const clap_plugin_t* plugin) {
    return plugin == nullptr ? 0 : static_cast<uint32_t>(Files(SharedOf(plugin)).size());
  }
  static int32_t file_path(const clap_plugin_t* plugin, uint32_t index, char* path, uint32_t path_size) {
    return plugin == nullptr ? -1 : FilePath(SharedOf(plugin), index, path, path_size);
  }
  static constexpr clap_plugin_resource_directory_t table = {guarded<set_directory>, guarded<collect>,
                                                             guarded<files_count>, guarded<file_path>};
};

}  // namespace orvane
