// The sample player's answer to the host's resource directory: the files of
// the instrument bundle (an .sfz file and its "<stem>_samples" folder) that
// lies inside the directory the host gave. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clap/clap.h"
#include "plugins/sampler/shared_state.h"

namespace orvane::sampler {

// NULL, an empty text or bytes that are not UTF-8 clear the directory.
void sampler_set_resource_directory(SamplerSharedState& shared, const char* path, bool is_shared);

// The instrument file's name, then "<stem>_samples/<name>" for every entry
// of its samples folder, by bytes; empty unless the instrument path is
// absolute and lies inside the resource directory.
std::vector<std::string> resource_file_list(SamplerSharedState& shared);

// The extension's table.
const clap_plugin_resource_directory_t* sampler_resource_directory_ext();

}  // namespace orvane::sampler
