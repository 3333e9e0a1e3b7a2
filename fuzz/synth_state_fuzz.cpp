// Fuzzes the synthesizer's state reader. Any input gives a state or an error;
// a state that was read writes out as text that reads back to the same state
// (parameters compared bit for bit, nulls kept as nulls).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "plugins/synth/state.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "synth_state_fuzz: %s\n", what);
  std::abort();
}

bool same(const orvane::synth::SynthPluginState& a, const orvane::synth::SynthPluginState& b) {
  if (a.version != b.version || a.wavetable_paths != b.wavetable_paths || a.params.size() != b.params.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.params.size(); ++i) {
    if (a.params[i].has_value() != b.params[i].has_value()) return false;
    if (a.params[i] && std::memcmp(&*a.params[i], &*b.params[i], sizeof(double)) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = orvane::synth::read_plugin_state(text);
  if (!state.ok()) return 0;
  const std::string written = orvane::synth::write_plugin_state(*state);
  auto again = orvane::synth::read_plugin_state(written);
  if (!again.ok()) fail("a written state does not read back");
  if (!same(*state, *again)) fail("a written state reads back different");
  return 0;
}
