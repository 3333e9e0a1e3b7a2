// Fuzzes the generic plug-in state reader over a small parameter table (a
// continuous row, stepped rows, an enumeration), into stores of both value
// rules. (Defaults lie on their grids here: a default off its grid is stored
// as it is for a row the state lacks, but snapped when a saved state names it.) Any input: parse_state_json and
// load_state_json agree; a failed load leaves the store as it was; a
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

namespace {

using orvane::kParamAutomatable;
using orvane::kParamEnum;
using orvane::kParamStepped;
using orvane::ParamRule;
using orvane::ParamSpec;
using orvane::ParamStore;

constexpr std::string_view kKey = "fuzzed";

constexpr std::array<ParamSpec, 5> kTable = {{
    {"Gain", "Global", -24, 24, 0, 0, kParamAutomatable, 0},
    {"Mix", "Global", 0, 1, 1, 0.01, kParamAutomatable, 1},
    {"Mode", "Global", 0, 3, 0, 1, kParamEnum, 2},
    {"Frequency", "Band 1", 20, 20000, 1000, 0.5, kParamAutomatable, 3},
    {"Voices", "Global", 1, 16, 4, 1, kParamStepped, 4},
}};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "json_state_fuzz: %s\n", what);
  std::abort();
}

bool same_values(const ParamStore& a, const ParamStore& b) {
  for (std::uint32_t id = 0; id < a.count(); ++id) {
    if (std::bit_cast<std::uint64_t>(a.get(id)) != std::bit_cast<std::uint64_t>(b.get(id))) return false;
  }
  return true;
}

// Values no load can store (off every grid, outside every range).
void fill_sentinels(ParamStore& store) {
  for (std::uint32_t id = 0; id < store.count(); ++id) store.store_raw(id, -12345.678 - id);
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void check(std::span<const std::uint8_t> bytes, ParamRule rule) {
  const bool parsed = orvane::parse_state_json(kKey, bytes, kTable).ok();
  ParamStore store(kTable, rule);
  fill_sentinels(store);
  const bool loaded = orvane::load_state_json(kKey, store, bytes);
  if (parsed != loaded) fail("parse_state_json and load_state_json disagree");
  if (!loaded) {
    ParamStore untouched(kTable, rule);
    fill_sentinels(untouched);
    if (!same_values(store, untouched)) fail("a failed load changed the store");
    return;
  }
  for (const ParamSpec& spec : kTable) {
    const double v = store.get(spec.id);
    if (!std::isfinite(v) || v < spec.min || v > spec.max) fail("a loaded value outside its row's range");
  }
  const std::string saved = orvane::save_state_json(kKey, "0.1.0", store);
  ParamStore again(kTable, rule);
  if (!orvane::load_state_json(kKey, again, bytes_of(saved))) fail("a saved state does not load");
  if (!same_values(store, again)) fail("a saved state loads different values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check(bytes, ParamRule::Standard);
  check(bytes, ParamRule::WholeNumbers);
  return 0;
}
