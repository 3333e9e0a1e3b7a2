// Fuzzes the drum sampler's state reader. Any input gives a state or an
// error; a state that reads, applied to a fresh instance's shared state
// (without loading anything), leaves every value finite and inside its row,
// and what is then saved reads back to the same text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugins/drums/state.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "drums_state_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::drums;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvane::Result<PluginState> state = read_state_json(text);
  if (!state) return 0;
  DrumsShared shared;
  apply_state(shared, *state, false);
  for (const orvane::ParamSpec& row : drums_param_table()) {
    const double v = shared.params.get(row.id);
    if (!std::isfinite(v) || v < row.min || v > row.max) fail("a value outside its row");
  }
  const std::string saved = drums_save_state(shared);
  orvane::Result<PluginState> again = read_state_json(saved);
  if (!again) fail("a saved state does not read back");
  if (write_state_json(*again) != saved) fail("a saved state changed on reading");
  return 0;
}
