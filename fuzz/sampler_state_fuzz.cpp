// Fuzzes the state record reader the synthesizer and the sample player share,
// and the sample player's restore. Any input gives a record or an error; a
// record that was read writes out as text that reads back and writes out to
// the same bytes; a restore that succeeds leaves a state that saves and reads
// back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "plugins/sampler/plugin_state.h"
#include "plugins/sampler/state.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sampler_state_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::sampler;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = read_plugin_state(text);
  if (!state.ok()) return 0;
  const std::string written = write_plugin_state(*state);
  auto again = read_plugin_state(written);
  if (!again.ok()) fail("a written record does not read back");
  if (write_plugin_state(*again) != written) fail("a written record reads back different");

  static SamplerSharedState shared;
  if (!sampler_state_load(shared, std::span(data, size))) fail("a record the reader took was not restored");
  if (!read_plugin_state(sampler_state_save(shared)).ok()) fail("a restored state saves unreadable");
  return 0;
}
