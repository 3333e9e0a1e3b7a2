// The modeler's side of the host's resource directory: the directory the host
// hands over, the model, impulse response and pictures listed from it, and
// collect, which copies the ones outside it in and points the slots at the
// copies. The host's state names files inside the directory relative to it,
// so a project moved with its directory still finds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clap/clap.h"
#include "plugins/modeler/state.h"

namespace orvane::modeler {

class ModelerShared;

const clap_plugin_resource_directory_t* modeler_resource_directory_ext();

// The candidates (model, IR, model picture, IR picture, in that order) that
// are absolute and lie inside the directory, as their full paths.
std::vector<std::string> resource_file_list(ModelerShared& shared);

// Copies every candidate outside the directory into it and repoints its slot.
void modeler_collect_resources(ModelerShared& shared, bool all);

// The four file paths of a record written relative to the directory when they
// lie inside it (saving), or joined with it when they are relative (loading;
// a path that would leave the directory is kept as saved).
void make_paths_relative(PluginState& state, const std::optional<std::string>& directory);
void resolve_relative_paths(PluginState& state, const std::optional<std::string>& directory);

}  // namespace orvane::modeler
