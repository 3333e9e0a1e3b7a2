// Fuzzes the random-note generator's state reader (its object form only).
// Any input: a failed load leaves every value as it was; a successful one
// leaves whole numbers within each row's range, and the saved state loads
// back to the same values.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "plugins/random/plugin.h"

namespace {

using orvane::random::RandomShared;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "random_state_fuzz: %s\n", what);
  std::abort();
}

bool same_values(const RandomShared& a, const RandomShared& b) {
  for (const orvane::ParamSpec& row : a.params.table())
    if (std::bit_cast<std::uint64_t>(a.params.get(row.id)) != std::bit_cast<std::uint64_t>(b.params.get(row.id)))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RandomShared shared;
  RandomShared before;
  // Values off their defaults, so that a load that changes anything shows.
  for (RandomShared* s : {&shared, &before}) {
    orvane::set_param(s->params, orvane::random::kLowestNote, 30.0, false);
    orvane::set_param(s->params, orvane::random::kNoteLength, 2.0, false);
  }
  const bool loaded = orvane::random::load_state(shared, std::span<const std::uint8_t>(data, size));
  if (!loaded) {
    if (!same_values(shared, before)) fail("a failed load changed a value");
    return 0;
  }
  for (const orvane::ParamSpec& row : shared.params.table()) {
    const double v = shared.params.get(row.id);
    if (!std::isfinite(v) || v < row.min || v > row.max || v != std::round(v)) fail("a value off its rule");
  }
  const std::string saved = orvane::random::save_state(shared);
  RandomShared again;
  if (!orvane::random::load_state(again, std::span(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size())))
    fail("a saved state does not load");
  if (!same_values(shared, again)) fail("a saved state loads different values");
  return 0;
}
