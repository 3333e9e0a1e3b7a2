// Fuzzes the reverb's state load as the host's state callback runs it: the
// common state in object or legacy array form, with modes this version does
// not know falling back to the first. A refused stream changes no value, no
// count and no port; an accepted one leaves every value finite and within its
// row, "Mode" 0 whenever the stream's own mode was missing or 22 and above,
// the change counter one step on and the channel count following "Channels",
// a processor built from the values rendering finite sound, and it saves as
// text that loads into a fresh instance bit for bit and saves again the same.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/framework/json_state.h"
#include "plugins/reverb/processor.h"
#include "plugins/reverb/shared_state.h"

namespace {

using orvane::reverb::ReverbShared;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "reverb_state_fuzz: %s\n", what);
  std::abort();
}

std::vector<double> values(const ReverbShared& s) {
  std::vector<double> v;
  for (uint32_t id = 0; id < orvane::reverb::kParamCount; ++id) v.push_back(s.params.get(id));
  return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// An impulse and its first moments through a processor made from the loaded
// values (a low rate keeps the lines small).
bool renders_finite(const ReverbShared& shared) {
  constexpr uint32_t kFrames = 256;
  auto proc = orvane::reverb::reverb_new_processor(shared, 8000.0, kFrames);
  std::vector<float> left(kFrames, 0.0f), right(kFrames, 0.0f);
  left[0] = right[0] = 1.0f;
  const float* in[2] = {left.data(), right.data()};
  float* out[2] = {left.data(), right.data()};
  orvane::reverb::reverb_render(*proc, in, out, 2, kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) {
    if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  ReverbShared shared;
  // A layout unlike the defaults, so that a refused load touching it shows.
  shared.params.store_raw(orvane::reverb::kChannels, 1.0);
  shared.layout.channel_count.store(1);
  shared.params.store_raw(orvane::reverb::kMode, 7.0);
  const std::vector<double> before = values(shared);
  const uint64_t counter = shared.layout.change_counter.load();
  const uint32_t channels = shared.layout.channel_count.load();

  const auto parsed = orvane::parse_state_json("reverb", bytes, shared.params.table());
  const bool loaded = orvane::reverb::reverb_load_state_bytes(shared, bytes);
  if (parsed.ok() != loaded) fail("parse and load disagree");
  if (!loaded) {
    if (!same_bits(values(shared), before)) fail("a refused state changed a value");
    if (shared.layout.change_counter.load() != counter) fail("a refused state counted a change");
    if (shared.layout.channel_count.load() != channels) fail("a refused state changed the ports");
    return 0;
  }
  for (const orvane::ParamSpec& row : orvane::reverb::reverb_param_table()) {
    const double v = shared.params.get(row.id);
    if (!std::isfinite(v) || v < row.min || v > row.max) fail("a loaded value left its row");
  }
  const auto mode = parsed->params.find("Mode");
  if ((mode == parsed->params.end() || mode->second >= 22.0) && shared.params.get(orvane::reverb::kMode) != 0.0)
    fail("an unknown or missing mode did not load as the first");
  if (shared.layout.change_counter.load() != counter + 1) fail("a load did not count one change");
  if (shared.layout.channel_count.load() !=
      orvane::channel_count_from_value(shared.params.get(orvane::reverb::kChannels)))
    fail("the channel count does not follow \"Channels\"");
  if (!renders_finite(shared)) fail("loaded values render non-finite sound");

  const std::string saved = orvane::reverb::reverb_save_state(shared);
  ReverbShared fresh;
  if (!orvane::reverb::reverb_load_state_bytes(fresh, bytes_of(saved))) fail("a saved state does not load");
  if (!same_bits(values(fresh), values(shared))) fail("a saved state loads different values");
  if (orvane::reverb::reverb_save_state(fresh) != saved) fail("a reloaded state saves different text");
  return 0;
}
