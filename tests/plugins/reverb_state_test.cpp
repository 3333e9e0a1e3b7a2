#include "plugins/reverb/state.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/test_host.h"

namespace orvane::reverb {
namespace {

constexpr std::array<ParamSpec, 3> kTable = {{
    {"Mix", "", 0, 1, 1, 0.01, kParamAutomatable, 0},
    {"Mode", "", 0, 21, 3, 1, kParamEnum, 1},
    {"Channels", "", 1, 2, 2, 1, kParamEnum, 2},
}};

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ReverbState, UnknownModesFallBackToTheFirst) {
  const std::pair<std::string, double> cases[] = {
      {R"({"params":{"Mode":25.0}})", 0.0},  // not clamped to 21
      {R"({"params":{"Mode":22.0}})", 0.0}, {R"({"params":{"Mode":21.0}})", 21.0}, {R"({"params":{"Mode":4.0}})", 4.0},
      {R"({"params":{"Mix":0.5}})", 0.0},  // missing: the first mode, not the default
  };
  for (const auto& [text, mode] : cases) {
    ParamStore store(kTable);
    ChannelLayout layout;
    ASSERT_TRUE(load_reverb_state(store, layout, bytes_of(text))) << text;
    EXPECT_EQ(store.get(1), mode) << text;
  }
}

TEST(ReverbState, LoadMovesTheChangeCounterAndRescansThePortList) {
  testhost::Host host;
  ParamStore store(kTable);
  store.notifier.attach(host.clap());
  ChannelLayout layout;
  ASSERT_TRUE(load_reverb_state(store, layout, bytes_of("orvane-reverb-state-v0.1.0\n{\"params\":{\"Channels\":1}}")));
  EXPECT_EQ(layout.change_counter.load(), 1u);
  EXPECT_EQ(layout.channel_count.load(), 1u);
  store.notifier.on_main_thread();
  EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 1u);

  // A failed load changes nothing and tells the host nothing.
  EXPECT_FALSE(load_reverb_state(store, layout, bytes_of("{\"params\":{\"Channels\":2}")));
  store.notifier.on_main_thread();
  EXPECT_EQ(layout.change_counter.load(), 1u);
  EXPECT_EQ(store.get(2), 1.0);
  EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 1u);
}

TEST(ReverbState, LoadsThatKeepTheChannelCountDoNotRestartTheHost) {
  // While active a rescan is a restart: repeated loads of the same layout
  // must not ask for one each time.
  testhost::Host host;
  ParamStore store(kTable);
  store.notifier.attach(host.clap());
  ChannelLayout layout;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(load_reverb_state(store, layout, bytes_of("{\"params\":{\"Channels\":2}}")));
  store.notifier.on_main_thread();
  EXPECT_EQ(layout.change_counter.load(), 3u);
  EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 0u);
}

}  // namespace
}  // namespace orvane::reverb
