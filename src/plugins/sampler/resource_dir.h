// The sample player's answer to the host's resource directory. Collect
// writes the instrument as the user edits it into the directory as a bundle
// (an .sfz file and its "<stem>_samples" folder, the stem the instrument
// file's and the instance's serial, or the next free one when another
// instance's bundle holds that name) and loads it from there; the file list
// is that bundle's files. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clap/clap.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/shared_state.h"

namespace orvane::sampler {

// NULL, an empty text or bytes that are not UTF-8 clear the directory.
void sampler_set_resource_directory(SamplerSharedState& shared, const char* path, bool is_shared);

// The instrument file's name, then "<stem>_samples/<name>" for every entry
// of its samples folder, by bytes; empty unless the instrument path is
// absolute and lies inside the resource directory.
std::vector<std::string> resource_file_list(SamplerSharedState& shared);

// An instrument path as a state saves it: inside the resource directory,
// relative to it, so a project moved with its directory finds the file;
// any other path as it is.
std::string portable_instrument_path(SamplerSharedState& shared, const std::string& path);

// Loads the instrument a state names (state.h). A relative path lies inside
// the resource directory: joined to it, never above it (a ".." is refused);
// without a directory yet it is recorded and loads when the host sets one.
// The parameters in `kept` keep the state's values over the file's.
void load_saved_instrument(SamplerSharedState& shared, std::string path, std::optional<uint64_t> sf2_preset,
                           KeptParams kept);

// The extension's table.
const clap_plugin_resource_directory_t* sampler_resource_directory_ext();

}  // namespace orvane::sampler
