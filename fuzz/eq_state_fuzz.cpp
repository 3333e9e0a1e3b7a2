// Fuzzes the equalizer's state reader. Any input gives a state or an error; a
// state that reads loads, every loaded value is finite and inside its row's
// range, and the state written from those values loads back to the same
// values bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "plugins/equalizer/params.h"
#include "plugins/equalizer/state.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "eq_state_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::equalizer;
  const std::span<const std::uint8_t> bytes(data, size);
  const bool reads = eq_state_from_bytes(bytes).ok();
  EqShared loaded;
  if (eq_load_state(loaded, bytes) != reads) fail("the reader and the load disagree");
  if (!reads) return 0;
  for (const orvane::ParamSpec& row : eq_param_table()) {
    const double v = loaded.params.get(row.id);
    if (!std::isfinite(v) || v < row.min || v > row.max) fail("a loaded value lies outside its row");
  }
  const std::string written = eq_state_to_bytes(loaded.params);
  EqShared again;
  if (!eq_load_state(again, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(written.data()),
                                                          written.size()))) {
    fail("a written state does not load");
  }
  for (const orvane::ParamSpec& row : eq_param_table()) {
    const double a = loaded.params.get(row.id), b = again.params.get(row.id);
    if (std::memcmp(&a, &b, sizeof a) != 0) fail("a written state loads back different");
  }
  return 0;
}
