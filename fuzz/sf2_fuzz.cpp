// Fuzzes the SF2 reader on the bytes of one file; the first byte picks the
// preset to convert. Any input gives a font or an error; every zone of the
// converted preset has a sample whose channels match its frame count and
// whose loop points lie inside it, and keys and velocities stay MIDI values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "plugins/sampler/formats/sf2_reader.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sf2_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::sampler;
  if (size == 0) return 0;
  auto font = formats::parse_sf2(std::span(data + 1, size - 1), data[0] % 4);
  if (!font) {
    if (font.error().empty()) fail("an error without a message");
    return 0;
  }
  if (font->presets.empty() != !font->chosen.has_value()) fail("a preset list without its chosen preset");
  if (!font->chosen) return 0;
  if (font->chosen_index >= font->presets.size()) fail("chosen index past the list");
  for (const InstrumentGroup& g : font->chosen->layers.at(0).groups) {
    for (const EngineZone& z : g.zones) {
      const SampleData& s = *z.sample;
      // A mono sample holds its one channel in `left`.
      if (s.frames == 0 || s.left.size() != s.frames || (!s.mono() && s.right.size() != s.frames))
        fail("sample size mismatch");
      if (s.sample_loop_start && *s.sample_loop_start >= s.frames) fail("loop start outside the sample");
      if (s.sample_loop_end && *s.sample_loop_end > s.frames) fail("loop end outside the sample");
      if (z.start_note > 127 || z.end_note > 127 || z.vel_high > 127 || z.root_key > 127) fail("not a MIDI value");
    }
  }
  return 0;
}
