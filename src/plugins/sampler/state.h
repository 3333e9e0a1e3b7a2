// The sample player's host state ("clap.state"): the shared plug-in state
// record (plugin_state.h) with its parameters, instrument path, SF2 preset,
// zone edits and output-bus names. A restore loads the instrument file
// again; the zones and groups are saved only where the user changed them
// from what the file gives, and a restore puts them over the file's once it
// is read (saved_lists.h). An instrument inside the host's
// resource directory is saved relative to it (resource_dir.h), so a project
// moved with its directory loads it from the new place.
//
// Zone edits live in memory by zone identity; a save writes each under its
// zone's current position in the zone list, and a restore keeps them by
// position until the zones of the instrument it loads are installed, when
// they take those zones' identities (at once when the state names no
// instrument: the current zones stay).
//
// Save and load run on the host's main thread while the audio thread may be
// processing; a load moves the change counter, so the engine takes the new
// values in its next block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "plugins/sampler/shared_state.h"

namespace orvane::sampler {

std::string sampler_state_save(SamplerSharedState& shared);

// False, with nothing changed, when the bytes are not a valid state. Each
// saved value is held to its row (a stepped row snapped), a null one loads
// as the row's default, and values the document does not reach stay.
bool sampler_state_load(SamplerSharedState& shared, std::span<const uint8_t> bytes);

// A saved path that begins with "~/" taken under the user's home directory;
// any other path as written.
std::string expand_home(const std::string& path);

}  // namespace orvane::sampler
