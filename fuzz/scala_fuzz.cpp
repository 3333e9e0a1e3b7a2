// Fuzzes the Scala scale reader. Any input gives either a scale or one of the
// reader's error texts; a scale has at least two entries, starts at 0 cents,
// holds only finite values and is rooted at key 60, and every key of it maps
// to a frequency that is not NaN.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugins/synth/dsp/tuning.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "scala_fuzz: %s\n", what);
  std::abort();
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto scale = orvane::dsp::parse_scala_scale(text);
  if (!scale.ok()) {
    const std::string& error = scale.error();
    if (error != "not enough degrees" && !starts_with(error, "bad degree count: ") &&
        !starts_with(error, "bad ratio") && !starts_with(error, "bad cents: ")) {
      fail("unknown error text");
    }
    return 0;
  }
  if (scale->cents.size() < 2) fail("scale with fewer than two entries");
  if (scale->cents[0] != 0.0f) fail("first entry is not 0 cents");
  if (scale->root_note != 60) fail("root is not key 60");
  for (float c : scale->cents) {
    if (!std::isfinite(c)) fail("non-finite cent value");
  }
  for (int key = 0; key < 128; ++key) {
    if (std::isnan(orvane::dsp::note_to_frequency(*scale, static_cast<uint8_t>(key)))) fail("NaN frequency");
  }
  return 0;
}
