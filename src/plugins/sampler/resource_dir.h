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

// Writes the instrument as the user edits it into the resource directory as
// an SFZ bundle and loads it from there, so the project's state names a file
// the host keeps with the project. `all` is the host's ask, only logged: the
// bundle always holds every sample.
void sampler_collect_resources(SamplerSharedState& shared, bool all);

// Entry `index` of resource_file_list copied into `path` with its NUL: the
// bytes written, or -1 for an index past the list, a buffer too small or an
// entry holding a NUL.
int32_t sampler_resource_file_path(SamplerSharedState& shared, uint32_t index, char* path, uint32_t path_size);

}  // namespace orvane::sampler
