// Fuzzes the de-esser's state load as the host's state callback runs it (the
// common JSON state over the de-esser's five rows, key "deesser"). A refused
// stream changes nothing; an accepted one leaves every value finite and
// within [0, 1], Monitor on its step, and saves as text that loads into a
// fresh store with the same values bit for bit and saves again the same.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/framework/json_state.h"
#include "plugins/deesser/params.h"

namespace {

using orvane::ParamStore;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "deesser_state_fuzz: %s\n", what);
  std::abort();
}

std::vector<double> values(const ParamStore& s) {
  std::vector<double> v;
  for (uint32_t id = 0; id < orvane::deesser::kParamCount; ++id) v.push_back(s.get(id));
  return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParamStore store(orvane::deesser::deesser_param_table());
  for (uint32_t id = 0; id < orvane::deesser::kParamCount; ++id) store.store_raw(id, 0.25 + 0.125 * id);
  const std::vector<double> before = values(store);
  if (!orvane::load_state_json("deesser", store, {data, size})) {
    if (!same_bits(values(store), before)) fail("a refused state changed a value");
    return 0;
  }
  for (const double v : values(store))
    if (!std::isfinite(v) || v < 0.0 || v > 1.0) fail("a loaded value left [0, 1]");
  const double monitor = store.get(orvane::deesser::kMonitor);
  if (monitor != 0.0 && monitor != 1.0) fail("Monitor off its step");

  const std::string saved = orvane::save_state_json("deesser", "0.1.0", store);
  ParamStore fresh(orvane::deesser::deesser_param_table());
  if (!orvane::load_state_json("deesser", fresh, bytes_of(saved))) fail("a saved state does not load");
  if (!same_bits(values(fresh), values(store))) fail("a saved state loads different values");
  if (orvane::save_state_json("deesser", "0.1.0", fresh) != saved) fail("a reloaded state saves different text");
  return 0;
}
