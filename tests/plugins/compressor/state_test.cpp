// The compressor's shared state as the host, the editor and preset files
// change it: state stream, presets, the editor's setter, and the follow-ups
// every change brings (change count, channel count and port rescan, latency).
#include "plugins/compressor/shared_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"

namespace orvane::compressor {
namespace {

using testhost::Host;
using testhost::HostCallKind;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class CompressorState : public ::testing::Test {
 protected:
  void SetUp() override { shared.params.notifier.attach(host.clap()); }
  void TearDown() override { shared.params.notifier.detach(); }

  // Serves what the notifier posted, as the host's main thread would.
  void serve() { shared.params.notifier.on_main_thread(); }

  std::vector<double> values() const {
    std::vector<double> v;
    for (uint32_t id = 0; id < kParamCount; ++id) v.push_back(shared.params.get(id));
    return v;
  }

  Host host;
  CompressorShared shared;
};

TEST_F(CompressorState, FreshInstanceIsStereoWithDefaults) {
  EXPECT_EQ(shared.layout.channel_count.load(), 2u);
  EXPECT_EQ(shared.params.get(kWetGain), 1.0);
  EXPECT_EQ(compressor_latency(shared), 0u);
  EXPECT_EQ(shared.input_level_left.load(), kSilenceDb);
  EXPECT_EQ(shared.spectrum_right[191].load(), kSilenceDb);
}

TEST_F(CompressorState, SavedStateReadsBackIntoAnotherInstance) {
  set_param(shared.params, kBandIds[4][0], -17.3, false);
  set_param(shared.params, kChannels, 2.0, false);
  set_param(shared.params, kLookahead, 7.25, false);
  const std::string saved = compressor_save_state(shared);
  EXPECT_TRUE(saved.starts_with("orvane-compressor-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{")) << saved;

  CompressorShared other;
  other.params.notifier.attach(host.clap());
  other.params.sample_rate.store(48000.0);
  const uint64_t counter = other.layout.change_counter.load();
  ASSERT_TRUE(compressor_load_state(other, bytes_of(saved)));
  for (uint32_t id = 0; id < kParamCount; ++id) EXPECT_EQ(other.params.get(id), shared.params.get(id)) << id;
  EXPECT_EQ(other.layout.change_counter.load(), counter + 1);
  EXPECT_EQ(other.layout.channel_count.load(), 2u);
  EXPECT_EQ(compressor_latency(other), 348u);
  other.params.notifier.on_main_thread();
  EXPECT_EQ(host.count(HostCallKind::audio_ports_rescan), 1u);
  EXPECT_EQ(host.count(HostCallKind::latency_changed), 1u);
  EXPECT_EQ(compressor_save_state(other), saved);
  other.params.notifier.detach();
}

// Anything but a compressor state is refused and changes nothing: not a
// value, not the layout, not the counter, and the host hears nothing.
TEST_F(CompressorState, ForeignOrBrokenStatesChangeNothing) {
  set_param(shared.params, kDryGain, 0.3, false);
  const std::string good = compressor_save_state(shared);
  const std::vector<double> before = values();
  const uint64_t counter = shared.layout.change_counter.load();
  const std::string cases[] = {
      "orvane-delay-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{\"Dry Gain\":1.0}}",
      good.substr(0, good.size() - 1),
      good.substr(0, good.size() / 2),
      "orvane-compressor-state-v0.1.0\n",
      "",
      "orvane-compressor-state-v0.1.0\n{\"params\":{\"Dry Gain\":\"loud\"}}",
      "orvane-compressor-state-v0.1.0\n{\"params\":{},\"params\":{}}",
      std::string("orvane-compressor-state-v0.1.0\n{\"params\":{\"Dry Gain\":0.5}}\xff"),
      "[1, 2, 3]",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(compressor_load_state(shared, bytes_of(text))) << text;
    EXPECT_EQ(values(), before) << text;
  }
  EXPECT_EQ(shared.layout.change_counter.load(), counter);
  serve();
  EXPECT_TRUE(host.calls().empty());
}

// A stored "Wet Gain" of 4.0 (the old out-of-range default) loads as 1.0,
// the same sound; missing names take their defaults; non-finite values
// written as null read as absent.
TEST_F(CompressorState, LoadedValuesAreHeldToTheirRows) {
  set_param(shared.params, kInputGain, -10.0, false);
  const std::string text =
      "orvane-compressor-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{\"Wet Gain\":4.0,\"Band 1 Ratio\":1000,"
      "\"Lookahead\":null,\"Unknown\":3}}";
  ASSERT_TRUE(compressor_load_state(shared, bytes_of(text)));
  EXPECT_EQ(shared.params.get(kWetGain), 1.0);
  EXPECT_EQ(shared.params.get(kBandIds[0][1]), 100.0);
  EXPECT_EQ(shared.params.get(kInputGain), 0.0);
  EXPECT_EQ(shared.params.get(kLookahead), 0.0);
  // A state without the header line is read too.
  ASSERT_TRUE(compressor_load_state(shared, bytes_of("{\"params\":{\"Band Count\":3}}")));
  EXPECT_EQ(shared.params.get(kBandCountId), 3.0);
}

// A stereo instance that loads a mono state switches its ports and asks the
// host to rescan them; the same state again is no news for the latency.
TEST_F(CompressorState, LoadFollowsChannelsAndLookahead) {
  const std::string stereo =
      "orvane-compressor-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{\"Channels\":1,\"Lookahead\":20}}";
  ASSERT_TRUE(compressor_load_state(shared, bytes_of(stereo)));
  EXPECT_EQ(shared.layout.channel_count.load(), 1u);
  EXPECT_EQ(compressor_latency(shared), 960u);
  serve();
  EXPECT_EQ(host.count(HostCallKind::audio_ports_rescan), 1u);
  EXPECT_EQ(host.calls_of(HostCallKind::audio_ports_rescan)[0].flags, CLAP_AUDIO_PORTS_RESCAN_LIST);
  EXPECT_EQ(host.count(HostCallKind::latency_changed), 1u);
  ASSERT_TRUE(compressor_load_state(shared, bytes_of(stereo)));
  serve();
  EXPECT_EQ(host.count(HostCallKind::latency_changed), 1u);
}

// The editor's setter: the value is stored normalised and marked for the
// host, the change is counted, and "Channels" and "Lookahead" bring their
// follow-ups; while the plug-in is active the host is asked for a restart
// instead of hearing of new ports or latency.
TEST_F(CompressorState, EditorEditsFollowUp) {
  const uint64_t counter = shared.layout.change_counter.load();
  compressor_set_param_from_gui(shared, kBandIds[0][2], 12.34);
  EXPECT_EQ(shared.params.get(kBandIds[0][2]), 12.3);
  EXPECT_TRUE(shared.params.changed().test(kBandIds[0][2]));
  EXPECT_EQ(shared.layout.change_counter.load(), counter + 1);
  EXPECT_EQ(host.count(HostCallKind::params_request_flush), 1u);

  shared.params.notifier.set_active(true);
  compressor_set_param_from_gui(shared, kChannels, 1.0);
  compressor_set_param_from_gui(shared, kLookahead, 5.0);
  EXPECT_EQ(shared.layout.channel_count.load(), 1u);
  EXPECT_EQ(compressor_latency(shared), 240u);
  serve();
  EXPECT_TRUE(host.restart_requested());
  EXPECT_EQ(host.count(HostCallKind::audio_ports_rescan), 0u);
  EXPECT_EQ(host.count(HostCallKind::latency_changed), 0u);
  EXPECT_EQ(host.count(HostCallKind::state_mark_dirty), 1u);
  shared.params.notifier.set_active(false);
  serve();
  EXPECT_EQ(host.count(HostCallKind::audio_ports_rescan), 1u);
  EXPECT_EQ(host.count(HostCallKind::latency_changed), 1u);
}

TEST_F(CompressorState, LookaheadSamplesFollowTheRate) {
  struct Case {
    double ms, rate;
    uint32_t samples;
  };
  const Case cases[] = {{0, 48000, 0},  {5, 48000, 240},  {20, 48000, 960},  {20, 44100, 882}, {25, 48000, 960},
                        {-1, 48000, 0}, {1.5, 44100, 66}, {20, 96000, 1920}, {0.01, 48000, 0}};
  for (const Case& c : cases) EXPECT_EQ(lookahead_samples(c.ms, c.rate), c.samples) << c.ms << " ms at " << c.rate;
}

class CompressorPresets : public CompressorState {
 protected:
  void SetUp() override {
    CompressorState::SetUp();
    dir = std::filesystem::temp_directory_path() / ("orvane-compressor-presets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    CompressorState::TearDown();
  }
  std::filesystem::path dir;
};

TEST_F(CompressorPresets, SaveAndLoadFollowUpLikeAState) {
  set_param(shared.params, kChannels, 2.0, false);
  set_param(shared.params, kBandIds[5][6], 7.5, false);
  set_param(shared.params, kLookahead, 10.0, false);
  const std::filesystem::path path = dir / "Wide.opreset";
  ASSERT_TRUE(compressor_save_preset(shared, path).ok());

  CompressorShared other;
  other.params.notifier.attach(host.clap());
  const uint64_t counter = other.layout.change_counter.load();
  ASSERT_TRUE(compressor_load_preset(other, path).ok());
  for (uint32_t id = 0; id < kParamCount; ++id) EXPECT_EQ(other.params.get(id), shared.params.get(id)) << id;
  EXPECT_GT(other.layout.change_counter.load(), counter);
  EXPECT_EQ(other.layout.channel_count.load(), 2u);
  other.params.notifier.on_main_thread();
  EXPECT_EQ(host.count(HostCallKind::audio_ports_rescan), 1u);
  EXPECT_EQ(host.count(HostCallKind::latency_changed), 1u);
  EXPECT_EQ(host.count(HostCallKind::params_rescan), 1u);
  other.params.notifier.detach();

  // A preset of another plug-in is refused and changes nothing.
  std::ofstream(dir / "Other.opreset") << R"({"format":"orvane-limiter-preset","version":1,"state":{"Dry Gain":1}})";
  const std::vector<double> before = values();
  EXPECT_FALSE(compressor_load_preset(shared, dir / "Other.opreset").ok());
  EXPECT_EQ(values(), before);
}

}  // namespace
}  // namespace orvane::compressor
