// Fuzzes the compressor's state load as the host's state callback runs it.
// A refused stream changes nothing at all; an accepted one leaves every value
// finite and within its row, the channel count and the latency following the
// values, and saves as text that loads into a fresh instance with the same
// values bit for bit and saves again to the same text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "plugins/compressor/shared_state.h"

namespace {

using orvane::compressor::CompressorShared;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "compressor_state_fuzz: %s\n", what);
  std::abort();
}

std::vector<double> values(const CompressorShared& s) {
  std::vector<double> v;
  for (uint32_t id = 0; id < orvane::compressor::kParamCount; ++id) v.push_back(s.params.get(id));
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
  CompressorShared shared;
  const std::vector<double> before = values(shared);
  const uint64_t counter = shared.layout.change_counter.load();
  const uint32_t channels = shared.layout.channel_count.load();
  if (!orvane::compressor::compressor_load_state(shared, {data, size})) {
    if (!same_bits(values(shared), before)) fail("a refused state changed a value");
    if (shared.layout.change_counter.load() != counter) fail("a refused state counted a change");
    if (shared.layout.channel_count.load() != channels) fail("a refused state changed the ports");
    return 0;
  }
  if (shared.layout.change_counter.load() == counter) fail("a load was not counted");
  for (const orvane::ParamSpec& row : orvane::compressor::compressor_param_table()) {
    const double v = shared.params.get(row.id);
    if (!std::isfinite(v) || v < row.min || v > row.max) fail("a loaded value left its row");
  }
  if (shared.layout.channel_count.load() !=
      orvane::channel_count_from_value(shared.params.get(orvane::compressor::kChannels)))
    fail("the channel count does not follow \"Channels\"");
  if (orvane::compressor::compressor_latency(shared) > 961) fail("latency beyond the lookahead line");

  const std::string saved = orvane::compressor::compressor_save_state(shared);
  CompressorShared fresh;
  if (!orvane::compressor::compressor_load_state(fresh, bytes_of(saved))) fail("a saved state does not load");
  if (!same_bits(values(fresh), values(shared))) fail("a saved state loads different values");
  if (orvane::compressor::compressor_save_state(fresh) != saved) fail("a reloaded state saves different text");
  return 0;
}
