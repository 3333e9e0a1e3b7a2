// The note names the kick gives the host: for every key, the names of the
// instruments whose Key Min..Key Max range (from the parameter values, in
// either order) covers it, joined with " / ".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/kick/shared_state.h"

namespace orvane::kick {

struct KickNoteName {
  int16_t key;
  std::string name;
};

// Takes the bank lock. Keys without a named instrument give no entry.
std::vector<KickNoteName> kick_note_names(KickSharedState& shared);

}  // namespace orvane::kick
