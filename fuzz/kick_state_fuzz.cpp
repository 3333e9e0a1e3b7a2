// Fuzzes the kick's state reader: the host's state stream (header line and
// KitState JSON) through the whole load, the kit apply included. Any input
// loads or fails; a state that loaded saves as text that loads again and
// saves to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "plugins/kick/shared_state.h"
#include "plugins/kick/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvane::kick::KickSharedState shared;
  if (!orvane::kick::kick_state_load(shared, std::span<const uint8_t>(data, size))) return 0;
  const std::string first = orvane::kick::kick_state_save(shared);
  orvane::kick::KickSharedState again;
  const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  if (!orvane::kick::kick_state_load(again, bytes)) {
    std::fprintf(stderr, "kick_state_fuzz: a saved state does not load:\n%s\n", first.c_str());
    std::abort();
  }
  if (orvane::kick::kick_state_save(again) != first) {
    std::fprintf(stderr, "kick_state_fuzz: a saved state does not save back the same:\n%s\n", first.c_str());
    std::abort();
  }
  return 0;
}
