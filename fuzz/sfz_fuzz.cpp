// Fuzzes the SFZ reader with its text stage on one text, in a scratch
// directory holding an include file and a short sample, so #include, #define,
// #if, comments and sample paths are all reached. Any input gives an
// instrument or an error; every zone ends with a playable sample and finite
// settings.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/base/text.h"
#include "fuzz_scratch.h"
#include "plugins/sampler/formats/sfz_reader.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sfz_fuzz: %s\n", what);
  std::abort();
}

const std::filesystem::path& scratch() {
  return orvane::fuzz::scratch_dir("orvane-sfz-fuzz-", [](const std::filesystem::path& d) {
    std::ofstream(d / "inc.sfzh") << "#define $V -3\n<group> volume=$V\n#include inc2.sfzh\n";
    std::ofstream(d / "inc2.sfzh") << "<region> sample=s.wav loop_mode=loop_continuous loop_end=8\n";
    // A 16-frame mono 16-bit WAV at 22050 Hz.
    std::string wav = "RIFF";
    auto u32 = [&](uint32_t v) {
      for (int k = 0; k < 4; ++k) wav.push_back(static_cast<char>(v >> (8 * k)));
    };
    auto u16 = [&](uint16_t v) {
      wav.push_back(static_cast<char>(v));
      wav.push_back(static_cast<char>(v >> 8));
    };
    u32(36 + 32);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    wav += "data";
    u32(32);
    for (int i = 0; i < 16; ++i) u16(static_cast<uint16_t>(i * 1000));
    std::ofstream(d / "s.wav", std::ios::binary) << wav;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::sampler;
  const std::string text = orvane::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto parsed = formats::parse_sfz(text, scratch());
  if (!parsed) {
    if (parsed.error().message.empty()) fail("an error without a message");
    return 0;
  }
  if (parsed->layers.size() != 1) fail("not exactly one layer");
  for (const InstrumentGroup& g : parsed->layers[0].groups) {
    if (!std::isfinite(g.gain_db) || !std::isfinite(g.pan) || std::fabs(g.pan) > 1.0f)
      fail("group setting out of range");
    for (const EngineZone& z : g.zones) {
      if (!z.sample || z.sample->frames == 0) fail("zone without a playable sample");
      // A mono sample holds its one channel in `left`.
      if (z.sample->left.size() != z.sample->frames ||
          (!z.sample->mono() && z.sample->right.size() != z.sample->frames))
        fail("sample channels disagree with its frame count");
      for (float v : {z.gain_db, z.pitch_offset, z.pan, z.width, z.position, z.delay, z.delay_random, z.pitch_bend_up,
                      z.pitch_bend_down, z.amp_veltrack})
        if (!std::isfinite(v)) fail("non-finite zone setting");
      if (z.delay < 0.0f || z.channel_low < 1 || z.channel_high > 16 || z.output > 1023)
        fail("zone setting out of range");
      for (const ModRoute& r : z.mod_routes)
        if (!std::isfinite(r.depth)) fail("non-finite route depth");
    }
  }
  return 0;
}
