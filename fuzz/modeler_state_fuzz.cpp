// Fuzzes the modeler's state reader: the host's state stream (header line and
// the record's JSON). Any input parses or fails; a record that parsed writes a
// stream that parses again and writes the same bytes, and applying its
// parameters (slots left empty: the fuzzer must not open files) leaves every
// value finite and inside its range.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "plugins/modeler/shared_state.h"
#include "plugins/modeler/state.h"

namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::modeler;
  auto state = parse_state_stream(std::span<const uint8_t>(data, size));
  if (!state) return 0;
  const std::string first = state_stream_bytes(*state);
  auto again = parse_state_stream(bytes_of(first));
  if (!again || state_stream_bytes(*again) != first) {
    std::fprintf(stderr, "modeler_state_fuzz: a written state does not read back the same:\n%s\n", first.c_str());
    std::abort();
  }
  PluginState params_only;
  params_only.params = state->params;
  auto shared = modeler_new_shared_state();
  apply_state(*shared, params_only);
  for (const auto& spec : shared->params.table()) {
    const double v = shared->params.get(spec.id);
    if (!std::isfinite(v) || v < spec.min || v > spec.max) {
      std::fprintf(stderr, "modeler_state_fuzz: %.*s holds %g\n", static_cast<int>(spec.name.size()), spec.name.data(),
                   v);
      std::abort();
    }
  }
  return 0;
}
