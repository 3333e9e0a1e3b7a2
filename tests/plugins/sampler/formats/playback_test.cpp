// Loaded instruments in the engine: the SFZ and SF2 fixtures, turned into a
// playable instrument as the plug-in does it, hold 32 looping voices well past
// their samples' ends without allocating or freeing while they play.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "host/alloc_watch.h"
#include "plugins/sampler/dsp/engine.h"
#include "plugins/sampler/formats/instrument_loader.h"

namespace orvane::sampler::formats {
namespace {

using namespace fixtures;
using testhost::AllocWatch;

constexpr float kRate = 48000.0f;

TEST(LoadedInstrumentPlayback, ThirtyTwoLoopingVoicesWithoutAllocation) {
  TempDir dir;
  write_sfz_tree(dir.path);
  // The tree's looping sample over the whole keyboard, so 32 keys loop.
  write_file(dir / "wide.sfz",
             "<region> sample=samples/sine\\ a.wav lokey=0 hikey=127 pitch_keycenter=60 loop_mode=loop_continuous "
             "loop_start=4410 loop_end=44100\n");
  write_file(dir / "font.sf2", looping_font(2000).bytes());
  struct Case {
    std::string file;
    uint8_t first_key;
    std::size_t voices;
  };
  // The font's keys from 64 play its looping mono zone alone (below 60 its
  // stereo pair sounds two zones, one of which does not loop).
  const Case cases[] = {{"piano.sfz", 60, 0}, {"wide.sfz", 44, 32}, {"font.sf2", 64, 32}};
  InstrumentCache cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto loaded = load_instrument_file(dir / c.file, std::nullopt, cache, kRate);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    auto playable = std::make_shared<SamplerInstrument>(clone_instrument(*loaded->instrument));
    prepare_instrument(*playable);
    SamplerEngine engine = new_engine(kRate, 32);
    engine_install(engine, playable);
    std::vector<float> left(256), right(256);
    const BusPair bus{left.data(), right.data()};
    std::vector<uint8_t> keys;
    if (c.voices == 0) keys = {60, 72};  // the tree's two looping zones
    for (std::size_t k = 0; k < c.voices; ++k) keys.push_back(static_cast<uint8_t>(c.first_key + k));

    AllocWatch::begin_counting();
    for (uint8_t key : keys) engine_note_on(engine, key, 100, 0);
    bool finite = true;
    float last_peak = 0.0f;
    for (int block = 0; block < 375; ++block) {  // two seconds, past every sample's end
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      render_voices(engine, {&bus, 1}, 0, 256);
      last_peak = 0.0f;
      for (std::size_t i = 0; i < 256; ++i) {
        finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        last_peak = std::max({last_peak, std::fabs(left[i]), std::fabs(right[i])});
      }
    }
    const std::size_t operations = AllocWatch::end_counting();
    EXPECT_EQ(operations, 0u);
    EXPECT_TRUE(finite);
    EXPECT_GT(last_peak, 0.01f);
    std::size_t active = 0;
    for (const SamplerVoice& v : engine.voices) active += v.active ? 1 : 0;
    EXPECT_EQ(active, keys.size());
  }
}

}  // namespace
}  // namespace orvane::sampler::formats
