// Fuzzes the limiter's state load as the host's state callback runs it: the
// common state, its [version, params] array form and the old name "Boost",
// over the limiter's own rows. Parse and load agree. A refused stream changes
// nothing and tells the host nothing; an accepted one leaves every value
// finite and within its row, the channel count following "Channels" and the
// latency within the lookahead rings, and saves as text that loads into a
// fresh instance with the same values bit for bit and saves again the same.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "plugins/limiter/shared_state.h"
#include "plugins/limiter/state.h"

namespace {

using orvane::limiter::LimiterShared;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "limiter_state_fuzz: %s\n", what);
  std::abort();
}

std::vector<double> values(const LimiterShared& s) {
  std::vector<double> v;
  for (uint32_t id = 0; id < orvane::limiter::kParamCount; ++id) v.push_back(s.params.get(id));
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
  const std::span<const uint8_t> bytes(data, size);
  LimiterShared shared;
  const std::vector<double> before = values(shared);
  const uint64_t counter = shared.layout.change_counter.load();
  const bool parsed = orvane::limiter::parse_limiter_state(bytes, shared.params.table()).ok();
  const bool loaded = orvane::limiter::limiter_load_state(shared, bytes);
  if (parsed != loaded) fail("parse and load disagree");
  if (!loaded) {
    if (!same_bits(values(shared), before)) fail("a refused state changed a value");
    if (shared.layout.change_counter.load() != counter) fail("a refused state counted a change");
    if (shared.layout.channel_count.load() != 2) fail("a refused state changed the ports");
    return 0;
  }
  for (const orvane::ParamSpec& row : orvane::limiter::limiter_param_table()) {
    const double v = shared.params.get(row.id);
    if (!std::isfinite(v) || v < row.min || v > row.max) fail("a loaded value left its row");
  }
  if (shared.layout.channel_count.load() !=
      orvane::channel_count_from_value(shared.params.get(orvane::limiter::kChannels)))
    fail("the channel count does not follow \"Channels\"");
  if (orvane::limiter::limiter_latency(shared) > 968) fail("latency beyond the lookahead rings");

  const std::string saved = orvane::limiter::limiter_save_state(shared);
  LimiterShared fresh;
  if (!orvane::limiter::limiter_load_state(fresh, bytes_of(saved))) fail("a saved state does not load");
  if (!same_bits(values(fresh), values(shared))) fail("a saved state loads different values");
  if (orvane::limiter::limiter_save_state(fresh) != saved) fail("a reloaded state saves different text");
  return 0;
}
