// Fuzzes the stereo processor's state reader (its {version, params, sections}
// record in object and array form, the section switches). Any input: a
// failed load leaves values and switches as they were; a successful one
// leaves every value finite and within its row's range, and the state saves
// as one that loads back to the same values and switches.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "plugins/stereo/shared_state.h"

namespace {

using orvane::stereo::SectionSwitches;
using orvane::stereo::StereoShared;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "stereo_state_fuzz: %s\n", what);
  std::abort();
}

bool same(const StereoShared& a, const StereoShared& b) {
  for (std::uint32_t id = 0; id < a.params.count(); ++id) {
    if (std::bit_cast<std::uint64_t>(a.params.get(id)) != std::bit_cast<std::uint64_t>(b.params.get(id))) return false;
  }
  const SectionSwitches x = a.switches(), y = b.switches();
  return x.gain == y.gain && x.delay == y.delay && x.character == y.character;
}

void fill_sentinels(StereoShared& shared) {
  for (std::uint32_t id = 0; id < shared.params.count(); ++id) shared.params.store_raw(id, -12345.678 - id);
  shared.set_switches({false, true, false});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  StereoShared shared;
  fill_sentinels(shared);
  if (!orvane::stereo::stereo_load_state(shared, bytes)) {
    StereoShared untouched;
    fill_sentinels(untouched);
    if (!same(shared, untouched)) fail("a failed load changed the state");
    return 0;
  }
  for (const orvane::ParamSpec& spec : shared.params.table()) {
    const double v = shared.params.get(spec.id);
    if (!std::isfinite(v) || v < spec.min || v > spec.max) fail("a loaded value outside its row's range");
  }
  const std::string saved = orvane::stereo::stereo_save_state(shared);
  StereoShared again;
  const std::span<const std::uint8_t> saved_bytes(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
  if (!orvane::stereo::stereo_load_state(again, saved_bytes)) fail("a saved state does not load");
  if (!same(shared, again)) fail("a saved state loads differently");
  return 0;
}
