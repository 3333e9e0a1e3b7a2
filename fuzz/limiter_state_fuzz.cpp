// Fuzzes the limiter's state reader (the common state, its [version, params]
// array form and the old name "Boost") over the limiter's rows. Any input:
// parse and load agree; a failed load leaves the store as it was; a
// successful one leaves every value finite and within its row's range, and
// the store saves as a state that loads back to the same values bit for bit.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "common/framework/json_state.h"
#include "common/framework/param_store.h"
#include "plugins/limiter/state.h"

namespace {

using orvane::kParamAutomatable;
using orvane::ParamSpec;
using orvane::ParamStore;

constexpr std::array<ParamSpec, 3> kTable = {{
    {"Gain", "", 0, 24, 0, 0.1, kParamAutomatable, 0},
    {"Ceiling", "", -12, 0, -0.3, 0.1, kParamAutomatable, 1},
    {"Release", "", 1, 1000, 100, 1, kParamAutomatable, 2},
}};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "limiter_state_fuzz: %s\n", what);
  std::abort();
}

bool same_values(const ParamStore& a, const ParamStore& b) {
  for (std::uint32_t id = 0; id < a.count(); ++id) {
    if (std::bit_cast<std::uint64_t>(a.get(id)) != std::bit_cast<std::uint64_t>(b.get(id))) return false;
  }
  return true;
}

void fill_sentinels(ParamStore& store) {
  for (std::uint32_t id = 0; id < store.count(); ++id) store.store_raw(id, -12345.678 - id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const bool parsed = orvane::limiter::parse_limiter_state(bytes, kTable).ok();
  ParamStore store(kTable);
  fill_sentinels(store);
  const bool loaded = orvane::limiter::load_limiter_state(store, bytes);
  if (parsed != loaded) fail("parse and load disagree");
  if (!loaded) {
    ParamStore untouched(kTable);
    fill_sentinels(untouched);
    if (!same_values(store, untouched)) fail("a failed load changed the store");
    return 0;
  }
  for (const ParamSpec& spec : kTable) {
    const double v = store.get(spec.id);
    if (!std::isfinite(v) || v < spec.min || v > spec.max) fail("a loaded value outside its row's range");
  }
  const std::string saved = orvane::save_state_json("limiter", "0.1.0", store);
  ParamStore again(kTable);
  const std::span<const std::uint8_t> saved_bytes(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
  if (!orvane::limiter::load_limiter_state(again, saved_bytes)) fail("a saved state does not load");
  if (!same_values(store, again)) fail("a saved state loads different values");
  return 0;
}
