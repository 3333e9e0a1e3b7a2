// The playback engine on a kit the test writes and loads: routing, bleed,
// sides, latency, velocity carry-over, chokes, voice limits, sample choice;
// and no heap operation on the audio side.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "host/alloc_watch.h"
#include "kit_fixture.h"
#include "plugins/drums/engine.h"

namespace orvane::drums {
namespace {

using testing::TempDir;
using testing::TwoPieceKit;

// An engine at 48 kHz with the test kit and its MIDI map loaded, humanizer off.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { load(false); }

  void load(bool with_group) {
    kit_ = std::make_unique<TwoPieceKit>(dir_, 9600, with_group);
    engine_.loader().resample(48000.0f);
    engine_.loader().start(kit_->kit);
    ASSERT_TRUE(testing::wait_for_load(engine_));
    ASSERT_TRUE(engine_.loaded.load());
    ASSERT_TRUE(engine_.loader().load_midimap(kit_->midimap).ok());
    engine_.humanize_amount = 0.0f;
    engine_.voice_limit_max = 128;
    engine_.collect_retired(true);
    engine_.begin_block();
  }

  // Renders `frames` into 16 fresh channels.
  std::array<std::vector<float>, 16>& render(uint32_t frames) {
    std::array<std::span<float>, 16> spans;
    for (std::size_t i = 0; i < 16; ++i) {
      out_[i].assign(frames, 0.0f);
      spans[i] = out_[i];
    }
    engine_.begin_block();
    render_voices(engine_, frames, spans);
    return out_;
  }

  void hit(uint64_t instrument, float velocity, uint32_t time = 0) {
    trigger_note(engine_, {instrument, time, velocity, false});
  }

  TempDir dir_;
  std::unique_ptr<TwoPieceKit> kit_;
  DrumEngine engine_;
  std::array<std::vector<float>, 16> out_;
};

TEST_F(EngineTest, AHitStartsTheLatencyLaterOnItsClassPairWithBleedAndSides) {
  ASSERT_EQ(engine_.latency_samples.load(), 960u);
  engine_.bleed_amount = 0.5f;
  hit(0, 1.0f, 10);  // Kick at frame 10
  hit(1, 1.0f, 20);  // Snare at frame 20 (velocity after carry-over 0.875)
  auto& out = render(2048);
  // Kick on pair 0: close microphone centre and full, OHL left and OHR right
  // at the bleed amount; normalized samples scale with the velocity.
  EXPECT_EQ(out[0][969], 0.0f);
  EXPECT_FLOAT_EQ(out[0][970], 0.5f + 0.25f * 0.5f);
  EXPECT_FLOAT_EQ(out[1][970], 0.5f + 0.125f * 0.5f);
  // Snare on pair 1, one carry-over later.
  EXPECT_EQ(out[2][979], 0.0f);
  EXPECT_FLOAT_EQ(out[2][980], 0.875f * (0.5f + 0.25f * 0.5f));
  EXPECT_FLOAT_EQ(out[3][980], 0.875f * (0.5f + 0.125f * 0.5f));
  for (std::size_t ch = 4; ch < 16; ++ch) EXPECT_EQ(out[ch][1500], 0.0f) << ch;
}

TEST_F(EngineTest, AHostChokeFadesOver68Milliseconds) {
  hit(0, 1.0f);
  render(2048);  // started at 960
  trigger_note(engine_, {0, 0, 0.0f, true});
  auto& out = render(4096);
  EXPECT_FLOAT_EQ(out[0][0], 0.5f + 0.25f);
  EXPECT_NEAR(out[0][1632], 0.75f * 0.5f, 1e-6f);
  EXPECT_GT(out[0][3263], 0.0f);
  EXPECT_EQ(out[0][3264], 0.0f);
  render(16);
  EXPECT_EQ(engine_.audio.play->voice_count, 0u) << "the voice ends with its fade";
}

TEST_F(EngineTest, AnotherInstrumentOfTheGroupChokes) {
  load(true);
  hit(0, 1.0f);
  render(2048);
  hit(1, 1.0f);
  auto& out = render(4096);
  EXPECT_GT(out[0][3263], 0.0f);
  EXPECT_EQ(out[0][3264], 0.0f);
  EXPECT_GT(out[2][3264], 0.0f) << "the new hit sounds";
}

TEST_F(EngineTest, VoiceLimitFadesTheOldestOverTheRampdown) {
  engine_.voice_limit_max = 1;
  engine_.voice_limit_rampdown = 0.01f;  // 480 samples
  hit(0, 1.0f);
  render(1024);
  hit(0, 1.0f);
  const DrumVoice& first = engine_.audio.play->voice(0);
  EXPECT_EQ(first.channels[0].rampdown_total, 480u);
  EXPECT_EQ(engine_.audio.play->voice(1).channels[0].rampdown, kNoRampdown);
}

TEST_F(EngineTest, VelocityCarryOverAndTheSampleByPower) {
  hit(0, 1.0f);
  hit(0, 1.0f);
  hit(0, 0.0f);
  PlayKit& play = *engine_.audio.play;
  ASSERT_EQ(play.voice_count, 3u);
  EXPECT_FLOAT_EQ(play.voice(0).velocity, 1.0f);
  EXPECT_FLOAT_EQ(play.voice(1).velocity, 0.875f);
  EXPECT_EQ(play.voice(0).sample, 1u) << "the loud sample for a loud note";
  EXPECT_EQ(play.voice(2).sample, 0u) << "the soft one for a soft note";
  // A host reset clears the voices and the carry-over at the next block.
  engine_.request_voice_reset(1);
  render(16);
  EXPECT_EQ(engine_.audio.play->voice_count, 0u);
  hit(0, 1.0f);
  EXPECT_FLOAT_EQ(engine_.audio.play->voice(0).velocity, 1.0f);
}

TEST_F(EngineTest, APoolOf128RemovesTheLongestPlayingVoice) {
  hit(0, 1.0f);
  render(4000);  // voice 0 has played 3040 samples
  for (int i = 0; i < 127; ++i) hit(1, 0.5f);
  ASSERT_EQ(engine_.audio.play->voice_count, 128u);
  hit(1, 0.5f);
  EXPECT_EQ(engine_.audio.play->voice_count, 128u);
  EXPECT_EQ(engine_.audio.play->voice(0).instrument, 1u) << "the kick that had played longest went";
}

TEST_F(EngineTest, TheAudioSideNeitherAllocatesNorFrees) {
  std::array<std::span<float>, 16> spans;
  for (std::size_t i = 0; i < 16; ++i) {
    out_[i].assign(512, 0.0f);
    spans[i] = out_[i];
  }
  engine_.humanize_amount = 50.0f;
  engine_.random_seed = 7;
  testhost::AllocWatch::begin_counting();
  for (int block = 0; block < 200; ++block) {
    engine_.begin_block();
    for (int n = 0; n < 3; ++n) hit(static_cast<uint64_t>(n % 2), 0.9f, 5);
    if (block % 7 == 0) trigger_note(engine_, {0, 0, 0.0f, true});
    if (block == 100) engine_.request_voice_reset(3);
    render_voices(engine_, 512, spans);
  }
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

TEST_F(EngineTest, ARandomSeedMakesTheHumanizerRepeatable) {
  auto run = [&] {
    engine_.humanize_amount = 100.0f;
    engine_.random_seed = 42;
    std::vector<std::pair<float, uint64_t>> hits;
    for (int i = 0; i < 8; ++i) {
      hit(0, 0.7f);
      const DrumVoice& v = engine_.audio.play->voice(engine_.audio.play->voice_count - 1);
      hits.emplace_back(v.velocity, v.channels[0].start_delay);
    }
    return hits;
  };
  const auto first = run();
  engine_.request_voice_reset(42);  // the host's reset with the seed
  engine_.begin_block();
  EXPECT_EQ(run(), first);
  for (const auto& [v, delay] : first) {
    EXPECT_GE(delay, 960u) << "the humanizer only delays";
    EXPECT_LE(delay, 960u + 960u);
  }
}

// ---- pieces on their own ----

TEST(EngineParts, ClassesAndSides) {
  const std::pair<const char*, uint32_t> classes[] = {
      {"Ride Bell", kRide}, {"Floor Tom", kTom}, {"HH Open", kHiHat},  {"Kick Room", kKick},
      {"Splash", kCymbal},  {"Ambience", kRoom}, {"Cowbell", kCymbal}, {"Clap", kKick},
  };
  for (const auto& [name, c] : classes) EXPECT_EQ(class_of_name(name), c) << name;
  EXPECT_EQ(channel_side("Snare", "OHL"), kLeft);
  EXPECT_EQ(channel_side("Snare", "OH_Left"), kLeft);
  EXPECT_EQ(channel_side("Snare", "AmbR"), kRight);
  EXPECT_EQ(channel_side("Snare", "Overhead"), kCentre);
  EXPECT_EQ(channel_side("Snare", "ohl"), kCentre);
  EXPECT_EQ(channel_side("KDrum", "Kdrum_back"), kCentre);
  EXPECT_EQ(channel_side("KDrum", "AmbL"), kLeft);

  DrumKit kit;
  for (const char* n : {"Tom 1", "Snare", "Tom 2", "Floor", "Tom 4", "Tom 5"}) {
    kit.instruments.emplace_back();
    kit.instruments.back().name = n;
  }
  const ClassTables t = classify_instruments(kit);
  EXPECT_EQ(t.tom_index.at("Tom 1"), 0u);
  EXPECT_EQ(t.tom_index.at("Floor"), 2u);
  EXPECT_EQ(t.tom_index.count("Tom 5"), 0u) << "a fifth tom has no pan";
}

// A PlayKit whose one instrument has samples of the given powers.
std::unique_ptr<PlayKit> kit_of_powers(std::initializer_list<float> powers) {
  auto kit = std::make_shared<DrumKit>();
  kit->instruments.emplace_back();
  kit->instruments[0].name = "Snare";
  for (const float p : powers) {
    kit->instruments[0].samples.emplace_back();
    kit->instruments[0].samples.back().power = p;
  }
  return build_play_kit(kit, nullptr);
}

TEST(EngineParts, SampleChoice) {
  uint32_t state = kNoGeneratorSeed;
  {
    SCOPED_TRACE("equal powers play in turn");
    auto play = kit_of_powers({0.5f, 0.5f, 0.5f});
    int64_t last = -1;
    for (const uint32_t want : {0u, 1u, 2u, 0u}) {
      const uint32_t k = choose_sample(*play, play->instruments[0], 0.7f, last, 0.7f, state);
      EXPECT_EQ(k, want);
      last = k;
    }
  }
  {
    SCOPED_TRACE("round robin 1.0 cycles through the candidates from the second");
    auto play = kit_of_powers({0.0f, 0.5f, 0.52f, 0.54f, 1.0f});
    int64_t last = -1;
    for (const uint32_t want : {2u, 3u, 1u, 2u}) {
      const uint32_t k = choose_sample(*play, play->instruments[0], 0.52f, last, 1.0f, state);
      EXPECT_EQ(k, want);
      last = k;
    }
    EXPECT_EQ(choose_sample(*play, play->instruments[0], 0.52f, 2, 0.0f, state), 2u) << "mix 0: the nearest";
  }
  {
    SCOPED_TRACE("no sample in the window: the four nearest, ties in sample order");
    auto play = kit_of_powers({0.0f, 0.4f, 0.6f, 0.4f, 0.6f, 1.0f, 0.39f});
    // t = 0.5, w = 0.25 → 0.4, 0.6, 0.4, 0.6 are inside; first four in order.
    EXPECT_EQ(choose_sample(*play, play->instruments[0], 0.5f, -1, 1.0f, state), 2u);
    auto far = kit_of_powers({0.0f, 0.25f, 0.75f, 1.0f, 0.875f, 0.125f});
    // t = 0.5, w = 0.25: none inside; nearest four: 0.25 and 0.75 (0.25 off),
    // 0.875 and 0.125 (0.375 off) → candidates 1, 2, 4, 5; successor of none is 2.
    EXPECT_EQ(choose_sample(*far, far->instruments[0], 0.5f, -1, 1.0f, state), 2u);
    EXPECT_EQ(choose_sample(*far, far->instruments[0], 0.5f, 2, 1.0f, state), 4u);
    EXPECT_EQ(choose_sample(*far, far->instruments[0], 0.5f, 5, 1.0f, state), 1u);
  }
}

TEST(EngineParts, ReadInterpolated) {
  const std::vector<float> s = {0.0f, 1.0f, 4.0f, 9.0f};
  EXPECT_EQ(read_interpolated(s, 0, 1.5), 1.0f);
  EXPECT_EQ(read_interpolated(s, 1, 1.5), 2.5f);
  EXPECT_EQ(read_interpolated(s, 3, 2.0), 4.0f);
  EXPECT_EQ(read_interpolated(s, 3, 2.5), 7.25f);  // samples past the end read 0
  EXPECT_EQ(read_interpolated(s, 1, 4.0), 0.0f);
  EXPECT_EQ(read_interpolated(s, 1, -3.0), 0.0f);
}

}  // namespace
}  // namespace orvane::drums
