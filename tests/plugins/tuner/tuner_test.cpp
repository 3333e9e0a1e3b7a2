// The tuner: its detector against the direct difference function, the
// tracker's cadence and readings, and the plug-in through the test host
// (semitones from 41 Hz to 1.5 kHz within a cent, a ten-harmonic tone within
// five, silence, the readouts and the redraw flag following the hop's block).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "common/dsp/analysis/yin.h"
#include "host/test_host.h"
#include "plugins/tuner/pitch_tracker.h"
#include "plugins/tuner/plugin.h"
#include "tone_and_pitch/preset_cases.h"

namespace orvane::tuner {
namespace {

using testhost::Channels;
using testhost::Host;
using testhost::InputQueue;
using testhost::Instance;
using testhost::Module;

constexpr double kPi = std::numbers::pi;

TEST(Yin, TransformedDifferenceMatchesTheDirectSum) {
  std::mt19937 rng(4);
  std::normal_distribution<double> d(0.0, 0.3);
  std::vector<double> x(kWindow);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * std::sin(2.0 * kPi * 187.3 * i / 48000.0) + d(rng);
  dsp::YinDetector yin(kWindow, kPadding);
  ASSERT_TRUE(yin.pitch(x, 48000, 0.0, 0.0).has_value() || true);
  std::vector<double> direct(kWindow / 2);
  dsp::yin_difference_direct(x, direct);
  const auto fast = yin.difference();
  ASSERT_EQ(fast.size(), direct.size());
  for (size_t tau = 0; tau < direct.size(); ++tau) EXPECT_NEAR(fast[tau], direct[tau], 1e-9 * (1.0 + direct[tau]));
}

TEST(PitchTracker, ReadingsComeAtTheWindowThenEveryHopAndAgainAfterAReset) {
  TunerProcessor p(512, 48000.0);
  std::vector<uint64_t> at;
  for (uint64_t i = 1; i <= 10240; ++i)
    if (pitch_tracker_process(p, static_cast<float>(0.5 * std::sin(2.0 * kPi * 220.0 * i / 48000.0)))) at.push_back(i);
  EXPECT_EQ(at, (std::vector<uint64_t>{4096, 6144, 8192, 10240}));
  for (int i = 0; i < 1000; ++i) pitch_tracker_process(p, 0.3f);
  pitch_tracker_reset(p);
  for (uint32_t i = 1; i < kWindow; ++i) ASSERT_FALSE(pitch_tracker_process(p, 0.1f)) << i;
  EXPECT_TRUE(pitch_tracker_process(p, 0.1f));
}

TEST(PitchTracker, NotesAndCentsAgainstTheReference) {
  struct Case {
    float hz, reference, note, cents;
  };
  const Case cases[] = {{440, 440, 69.0f, 0.0f},     {445, 440, 69.196f, 19.56f}, {440, 430, 69.398f, 39.8f},
                        {440, 420, 69.805f, -19.5f}, {440, 460, 68.230f, 23.0f},  {432, 432, 69.0f, 0.0f}};
  for (const Case& c : cases) {
    const PitchReading r = reading_of(c.hz, 0.9f, c.reference);
    EXPECT_TRUE(r.has_pitch);
    EXPECT_NEAR(r.note, c.note, 0.001f) << c.hz << " against " << c.reference;
    EXPECT_NEAR(r.cents, c.cents, 0.1f) << c.hz << " against " << c.reference;
  }
  // Exactly half-way counts as 50 cents below the upper note.
  const float half = static_cast<float>(440.0 * std::pow(2.0, (60.5 - 69.0) / 12.0));
  EXPECT_NEAR(reading_of(half, 1.0f, 440.0f).cents, -50.0f, 0.01f);
  for (float bad : {0.0f, -3.0f, INFINITY, NAN}) {
    const PitchReading r = reading_of(bad, 0.9f, 440.0f);
    EXPECT_FALSE(r.has_pitch);
    EXPECT_EQ(r.note, 0.0f);
  }
}

// A module entry in this program that offers the tuner alone.
uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, uint32_t i) {
  return i == 0 ? plugin_descriptor() : nullptr;
}
const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  return create_instance(host, id);
}
const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};
bool entry_init(const char*) { return true; }
void entry_deinit() {}
const void* entry_factory(const char* id) { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }
const clap_plugin_entry_t kEntry = {CLAP_VERSION, entry_init, entry_deinit, entry_factory};

class TunerHost : public ::testing::Test {
 protected:
  void open(double rate, uint32_t block) {
    auto m = Module::from_entry(&kEntry);
    ASSERT_TRUE(m) << m.error();
    module_ = std::move(*m);
    inst_ = Instance::create(*module_, host_, "com.orvane.tuner");
    ASSERT_NE(inst_, nullptr);
    ASSERT_TRUE(inst_->init());
    ASSERT_TRUE(inst_->activate(rate, 1, block));
    ASSERT_TRUE(inst_->start_processing());
    rate_ = rate;
    block_ = block;
  }
  void TearDown() override {
    inst_.reset();
    module_.reset();
  }
  TunerShared& shared() { return tuner_shared_of(inst_->plugin()); }

  // Plays `blocks` blocks of a signal given by sample index; checks that the
  // output is the input.
  template <typename Signal>
  void play(uint32_t blocks, Signal&& signal, const InputQueue* events = nullptr) {
    std::vector<Channels> in{Channels{std::vector<float>(block_)}};
    std::vector<Channels> out{Channels{std::vector<float>(block_)}};
    for (uint32_t b = 0; b < blocks; ++b) {
      for (uint32_t i = 0; i < block_; ++i) in[0][0][i] = signal(position_ + i);
      inst_->process_block(block_, in, out, b == 0 ? events : nullptr);
      position_ += block_;
      ASSERT_EQ(out[0][0], in[0][0]) << "the tuner changed its audio";
    }
  }

  Host host_;
  std::unique_ptr<Module> module_;
  std::unique_ptr<Instance> inst_;
  double rate_ = 48000.0;
  uint32_t block_ = 512;
  uint64_t position_ = 0;
};

double cents_off(double read, double want) { return 1200.0 * std::log2(read / want); }

TEST_F(TunerHost, EverySemitoneFrom41HzTo1500HzReadsWithinACent) {
  for (const double rate : {44100.0, 48000.0}) {
    SCOPED_TRACE(rate);
    open(rate, 1024);
    for (int midi = 28; midi <= 90; ++midi) {
      const double hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
      SCOPED_TRACE(hz);
      inst_->reset();
      play(6, [&](uint64_t i) { return static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * i / rate)); });
      ASSERT_TRUE(shared().pitch_found.load());
      EXPECT_LT(std::fabs(cents_off(shared().frequency_hz.load(), hz)), 1.0);
      EXPECT_NEAR(shared().midi_note.load(), midi, 0.01);
    }
    TearDown();
  }
}

TEST_F(TunerHost, ATenHarmonicToneReadsWithinFiveCents) {
  open(48000.0, 512);
  for (const double hz : {55.0, 82.41, 146.8, 261.6, 440.0, 698.5}) {
    SCOPED_TRACE(hz);
    inst_->reset();
    play(12, [&](uint64_t i) {
      double s = 0.0;
      for (int k = 1; k <= 10; ++k) s += std::sin(2.0 * kPi * hz * k * i / 48000.0 + 0.3 * k) / k;
      return static_cast<float>(0.3 * s);
    });
    ASSERT_TRUE(shared().pitch_found.load());
    EXPECT_LT(std::fabs(cents_off(shared().frequency_hz.load(), hz)), 5.0);
  }
}

TEST_F(TunerHost, FourHundredFortyFiveHertzAgainstTheDefaultReference) {
  open(48000.0, 512);
  play(8, [&](uint64_t i) { return static_cast<float>(0.5 * std::sin(2.0 * kPi * 445.0 * i / 48000.0)); });
  ASSERT_TRUE(shared().pitch_found.load());
  EXPECT_NEAR(shared().midi_note.load(), 69.196, 0.002);
  EXPECT_NEAR(shared().cents.load(), 19.6, 0.2);
  EXPECT_GT(shared().clarity.load(), 0.9);
}

TEST_F(TunerHost, TheReferenceMovesTheNoteAndSilenceReadsNoPitch) {
  open(48000.0, 512);
  InputQueue q;
  q.push(testhost::param_value_event(kReferenceHz, 432.0));
  play(
      8, [&](uint64_t i) { return static_cast<float>(0.5 * std::sin(2.0 * kPi * 432.0 * i / 48000.0)); }, &q);
  EXPECT_NEAR(shared().midi_note.load(), 69.0, 0.002);
  play(8, [](uint64_t) { return 0.0f; });
  EXPECT_FALSE(shared().pitch_found.load());
  EXPECT_EQ(shared().frequency_hz.load(), 0.0);
  EXPECT_EQ(shared().midi_note.load(), 0.0);
  EXPECT_EQ(shared().cents.load(), 0.0);
  // A quiet sine (peak 0.04, sum of squares about 3.3) is not analysed; a
  // louder one (0.06, about 7.4) is.
  play(8, [](uint64_t i) { return static_cast<float>(0.04 * std::sin(2.0 * kPi * 300.0 * i / 48000.0)); });
  EXPECT_FALSE(shared().pitch_found.load());
  play(8, [](uint64_t i) { return static_cast<float>(0.06 * std::sin(2.0 * kPi * 300.0 * i / 48000.0)); });
  EXPECT_TRUE(shared().pitch_found.load());
}

TEST_F(TunerHost, ReadoutsAndTheRedrawFlagFollowTheBlockOfEachHop) {
  open(48000.0, 512);
  const RedrawSlot::Flag flag = shared().redraw_flag.install_fresh();
  flag->store(false);
  auto tone = [](uint64_t i) { return static_cast<float>(0.5 * std::sin(2.0 * kPi * 330.0 * i / 48000.0)); };
  // Samples 1 to 4096 arrive in blocks of 512: the eighth block completes the
  // first window.
  for (int b = 1; b <= 12; ++b) {
    SCOPED_TRACE(b);
    play(1, tone);
    const bool hop = b == 8 || b == 12;
    EXPECT_EQ(flag->exchange(false), hop);
    EXPECT_EQ(shared().pitch_found.load(), b >= 8);
  }
  EXPECT_NEAR(shared().frequency_hz.load(), 330.0, 0.2);
}

TEST(TunerTexts, HertzAndTwoDecimals) {
  EXPECT_EQ(format_param_value(kReferenceHz, 440.0), "440.0 Hz");
  EXPECT_EQ(format_param_value(kClarityThreshold, 0.7), "0.70");
  EXPECT_EQ(parse_param_text(kReferenceHz, " 440.0 "), 440.0);
  EXPECT_EQ(parse_param_text(kReferenceHz, "440.0 Hz"), std::nullopt);
}

TEST(TunerPresets, BadFilesFailWithTheirMessagesAndChangeNothing) {
  TunerShared shared;
  set_param(shared.params, kReferenceHz, 432.0, false);
  testing_presets::bad_presets_fail_and_change_nothing("tuner", shared, load_preset);
}

TEST(TunerPresets, ASavedPresetLoadsBackAndMissingRowsTakeTheirDefaults) {
  testing_presets::presets_round_trip<TunerShared>("tuner", save_preset, load_preset);
}

}  // namespace
}  // namespace orvane::tuner
