// The delay's texts and its preset load: a preset's "Channels" reaches the
// ports, and only a new count asks the host for a rescan.
#include "plugins/delay/shared_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/test_host.h"

namespace orvane::delay {
namespace {

TEST(DelayTexts, ShowAndReadBack) {
  EXPECT_EQ(format_param_value(kTimeNote, 0.75), "1/64");
  EXPECT_EQ(format_param_value(kTimeMs, 375), "375 ms");
  EXPECT_EQ(format_param_value(kFeedback, 0.3), "0.30");
  EXPECT_EQ(parse_param_text(kTimeNote, "1/4d"), 14.0 / 15.0);
  EXPECT_EQ(parse_param_text(kTimeMs, "250 ms"), 250.0);
  EXPECT_EQ(parse_param_text(kDryWet, "40 %"), 0.4);
  EXPECT_EQ(parse_param_text(kChannels, "Stereo"), 2.0);
  EXPECT_EQ(parse_param_text(kTimeMs, "fast"), std::nullopt);
}

TEST(DelayPreset, ChannelsFromAPresetReachThePorts) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("orvane-delay-preset-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "narrow.opreset";
  std::ofstream(path) << R"({"format":"orvane-delay-preset","version":1,"state":{"Channels":1}})";

  testhost::Host host;
  DelayShared shared;
  shared.params.notifier.attach(host.clap());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(delay_load_preset(shared, path));
  shared.params.notifier.on_main_thread();
  EXPECT_EQ(shared.layout.channel_count.load(), 1u);
  EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 1u);

  // A preset of another plug-in changes nothing.
  const auto foreign = dir / "reverb.opreset";
  std::ofstream(foreign) << R"({"format":"orvane-reverb-preset","version":1,"state":{"Channels":2}})";
  EXPECT_FALSE(delay_load_preset(shared, foreign));
  EXPECT_EQ(shared.layout.channel_count.load(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::delay
