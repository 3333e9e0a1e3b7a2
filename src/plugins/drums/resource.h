// The host's resource directory ("clap.resource-directory/1"): collecting
// copies the folder of the current kit into the directory under a name of
// this instance, carries a MIDI map that lies inside that folder along, and
// switches the instance to the copy; the collected files are listed relative
// to the directory. Host main thread; every shared text is read or written
// under its own lock for that one access, never two at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/drums/shared_state.h"

namespace orvane::drums {

// A null, empty or non-UTF-8 path clears the directory.
void drums_set_resource_directory(DrumsShared& shared, const char* path, bool is_shared);

// Copies the kit folder to "{folder}-{instance number}", or, when a folder of
// that name is already there (another instance's or an earlier run's), to the
// next free number; nothing there is ever removed.
void drums_collect(DrumsShared& shared, bool all);

// The files below the current kit's folder, relative to the directory, in
// byte order; empty unless the kit lies inside the directory.
std::vector<std::string> collected_kit_files(DrumsShared& shared);

// The index-th collected file with its NUL in `path`; its byte count with the
// NUL, or -1 (bad arguments, no such file, buffer too small).
int32_t drums_resource_file_path(DrumsShared& shared, uint32_t index, char* path, uint32_t path_size);

}  // namespace orvane::drums
