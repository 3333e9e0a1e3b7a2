// Hostile and broken input, one table: each case ends with its error or a
// silent zone, and the rest of the instrument loads.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <functional>

#include "fixtures.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/formats/sfz_export.h"

namespace orvane::sampler::formats {
namespace {

using namespace fixtures;

// The offset of the first record of a sub-chunk in a font's bytes.
std::size_t record_offset(const std::string& bytes, std::string_view id) { return bytes.find(id) + 8; }

struct Case {
  std::string name;
  std::function<fs::path(const fs::path& dir)> make;  // writes the input, returns the file to load
  std::string error;                                  // the start of the expected error, or empty for a load
  std::size_t silent_zones = 0;                       // one-frame silent zones expected in a load
  std::size_t zones = 0;
};

TEST(BadInput, EndsWithItsErrorOrASilentZone) {
  const Case cases[] = {
      {"self-include",
       [](const fs::path& d) {
         write_file(d / "a.sfz", "<region> sample=*silence\n#include b.sfzh\n");
         write_file(d / "b.sfzh", "#include a.sfz\n");
         return d / "a.sfz";
       },
       "SFZ error at 1:1: Failed to include "},
      {"include bomb",
       [](const fs::path& d) {
         for (int i = 0; i < 12; ++i) {
           const std::string next = "#include b" + std::to_string(i + 1) + ".sfzh\n";
           write_file(d / ("b" + std::to_string(i) + ".sfzh"), next + next + next + next);
         }
         write_file(d / "b12.sfzh", "<region> sample=*silence\n");
         write_file(d / "bomb.sfz", "#include b0.sfzh\n");
         return d / "bomb.sfz";
       },
       "SFZ error at "},
      {"deep chain",
       [](const fs::path& d) {
         for (int i = 0; i < 40; ++i)
           write_file(d / ("c" + std::to_string(i) + ".sfzh"), "#include c" + std::to_string(i + 1) + ".sfzh\n");
         write_file(d / "deep.sfz", "#include c0.sfzh\n");
         return d / "deep.sfz";
       },
       "SFZ error at 1:1: Failed to include "},
      {"expansion past the cap",
       [](const fs::path& d) {
         write_file(d / "big.sfzh", std::string(1 << 20, 'x'));
         std::string text;
         for (int i = 0; i < 80; ++i) text += "#include big.sfzh\n";
         write_file(d / "wide.sfz", text);
         return d / "wide.sfz";
       },
       "SFZ error at 1:1: expanded text longer than 64 MiB"},
      {"/dev/zero",
       [](const fs::path& d) {
         write_file(d / "zero.sfz", "#include /dev/zero\n");
         return d / "zero.sfz";
       },
       "SFZ error at 1:1: Failed to include /dev/zero: not a regular file"},
      {"FIFO sample",
       [](const fs::path& d) {
         ::mkfifo((d / "fifo.wav").c_str(), 0600);
         write_file(d / "ok.wav", sine_wav(440.0, 480, 48000));
         write_file(d / "fifo.sfz", "<region> sample=fifo.wav\n<region> sample=ok.wav\n");
         return d / "fifo.sfz";
       },
       "", 1, 2},
      {"entity declaration",
       [](const fs::path& d) {
         write_file(d / "x.ariax",
                    "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                    "<P><Slot name=\"&b;\"></Slot></P>");
         return d / "x.ariax";
       },
       "parse .ariax: entity declarations are not supported"},
      {"SF2 end before start",
       [](const fs::path& d) {
         Sf2Font f = looping_font(500);
         f.samples[2].end = f.samples[2].start - 10;
         write_file(d / "f.sf2", f.bytes());
         return d / "f.sf2";
       },
       "", 1, 3},
      {"SF2 bag past its list",
       [](const fs::path& d) {
         std::string bytes = looping_font(500).bytes();
         bytes[record_offset(bytes, "phdr") + 24] = 100;  // the first preset's bag index
         write_file(d / "f.sf2", bytes);
         return d / "f.sf2";
       },
       "", 0, 0},
      {"SF2 instrument bags reversed",
       [](const fs::path& d) {
         std::string bytes = looping_font(500).bytes();
         // The Mono zone's generators start past the list: it is skipped, and
         // the zone before it runs to the end of the list.
         bytes[record_offset(bytes, "ibag") + 4 * 3] = 0x7F;
         write_file(d / "f.sf2", bytes);
         return d / "f.sf2";
       },
       "", 0, 3},
      {"SF2 rate 0 Hz",
       [](const fs::path& d) {
         Sf2Font f = looping_font(500);
         for (Sf2Sample& s : f.samples) s.rate = 0;
         write_file(d / "f.sf2", f.bytes());
         return d / "f.sf2";
       },
       "", 0, 3},
      {"SF2 rate 1 Hz",
       [](const fs::path& d) {
         Sf2Font f = looping_font(6000);
         for (Sf2Sample& s : f.samples) s.rate = 1;
         write_file(d / "f.sf2", f.bytes());
         return d / "f.sf2";
       },
       "", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = c.make(dir.path);
    InstrumentCache cache;
    auto r = load_instrument_file(path, std::nullopt, cache, 48000.0f);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    std::size_t zones = 0, silent = 0;
    for (const InstrumentGroup& g : r->instrument->layers.at(0).groups)
      for (const EngineZone& z : g.zones) {
        ++zones;
        EXPECT_GT(z.sample->frames, 0u);
        EXPECT_EQ(z.sample->sample_rate, 48000.0f);
        if (z.sample->frames == 1 && z.sample->peak == 0.0f) ++silent;
      }
    EXPECT_EQ(zones, c.zones);
    EXPECT_EQ(silent, c.silent_zones);
  }
}

// Sizes past 4 GiB do not fit a WAV header: such a sample fails instead of
// being written with its sizes cut modulo 2^32. The channels are address
// space only; no page is touched.
TEST(BadInput, WavOverFourGibFails) {
  const std::size_t frames = (std::size_t{1} << 29) + 1;
  const std::size_t bytes = frames * sizeof(float);
  void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const std::span<const float> channel(static_cast<const float*>(map), frames);
  auto r = wav_file_bytes(channel, channel, 48000.0f);
  auto fits = wav_file_bytes(channel.first(4), channel.first(3), 48000.0f);
  ::munmap(map, bytes);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "sample too large for a WAV file (536870913 frames)");
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->size(), 44u + 3 * 8);
}

}  // namespace
}  // namespace orvane::sampler::formats
