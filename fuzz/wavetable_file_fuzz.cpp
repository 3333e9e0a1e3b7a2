// Fuzzes the binary wavetable file parser. Any input gives a table or nothing;
// a table has the header's dimensions within their limits, only finite
// samples within the file sample limit in its frames, finite levels, a metadata text only when the header
// announces one (valid UTF-8, no NUL), and reads finite samples everywhere.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "common/base/utf8.h"
#include "common/dsp/osc/wavetable.h"
#include "common/formats/wavetable_file.h"

namespace {

using orvane::dsp::kWavetableMaxFrameLen;
using orvane::dsp::kWavetableMaxFrames;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "wavetable_file_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto table = orvane::dsp::parse_wavetable_file(bytes);
  if (!table) return 0;

  const std::uint64_t len = table->frame_len();
  const std::uint64_t count = table->frame_count();
  if (size < 12) fail("a table from less than a header");
  if (len < 2 || len > kWavetableMaxFrameLen || (len & (len - 1)) != 0) fail("frame length out of its limits");
  if (count < 1 || count > kWavetableMaxFrames) fail("frame count out of its limits");
  if (len != (std::uint64_t{data[4]} | std::uint64_t{data[5]} << 8 | std::uint64_t{data[6]} << 16 |
              std::uint64_t{data[7]} << 24) ||
      count != (std::uint64_t{data[8]} | std::uint64_t{data[9]} << 8)) {
    fail("dimensions differ from the header");
  }
  const std::uint64_t sample_size = table->int16_samples ? 2 : 4;
  if (size < 12 + len * count * sample_size) fail("a table from fewer samples than it holds");

  if (table->frames.size() != count) fail("frame vector count");
  for (const auto& frame : table->frames) {
    if (frame.size() != len) fail("frame vector length");
    for (const float v : frame) {
      if (!std::isfinite(v)) fail("a non-finite frame sample");
      if (std::fabs(v) > orvane::dsp::kWavetableFileMaxSample) fail("a frame sample beyond the limit");
    }
  }
  if (table->levels.empty()) fail("no levels built");
  for (const auto& level : table->levels) {
    for (const float v : level.samples) {
      if (!std::isfinite(v)) fail("a non-finite level sample");
    }
  }
  if (table->metadata) {
    if (!table->has_metadata) fail("metadata without the header's flag");
    if (!orvane::is_valid_utf8(*table->metadata) || table->metadata->find('\0') != std::string::npos) {
      fail("metadata text");
    }
  }
  for (std::uint64_t level = 0; level < table->level_count(); ++level) {
    for (const float phase : {0.0f, 0.25f, 0.999f}) {
      if (!std::isfinite(orvane::dsp::wavetable_read(*table, count - 1, level, phase))) fail("a non-finite read");
    }
  }
  return 0;
}
