#include "common/framework/channel_layout.h"

#include <gtest/gtest.h>

#include <array>

#include "common/framework/params_ext.h"
#include "host/test_host.h"

namespace orvane {
namespace {

constexpr std::array<ParamSpec, 3> kTable = {{
    {"Mix", "", 0, 1, 1, 0.01, kParamAutomatable, 0},
    {"Mode", "", 0, 21, 0, 1, kParamEnum, 1},
    {"Channels", "", 1, 2, 2, 1, kParamEnum, 2},
}};

TEST(ChannelLayout, HostValuesCountChangesAndANewChannelCountAsksForAPortRescan) {
  testhost::Host host;
  ParamStore store(kTable);
  store.notifier.attach(host.clap());
  ChannelLayout layout;

  testhost::InputQueue q;
  q.push(testhost::param_value_event(0, 0.5));
  q.push(testhost::param_value_event(2, 1.0));
  q.push(testhost::param_value_event(2, 1.0));  // the same count again: no news
  q.push(testhost::param_value_event(2, 1.2));  // still one channel
  const auto follow = [&](uint32_t id, bool) { after_channels_host_value(store, layout, id); };
  apply_param_events(store, clap::InputEvents(q.clap()), follow);
  EXPECT_EQ(layout.change_counter.load(), 4u);
  EXPECT_EQ(layout.channel_count.load(), 1u);
  EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 0u);  // not on this thread

  // Inactive: one rescan reaches the host on the main thread, with the list flag.
  store.notifier.on_main_thread();
  ASSERT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 1u);
  EXPECT_EQ(host.calls_of(testhost::HostCallKind::audio_ports_rescan)[0].flags, CLAP_AUDIO_PORTS_RESCAN_LIST);

  // A host resending the value every block causes no further rescans.
  for (int block = 0; block < 3; ++block) apply_param_events(store, clap::InputEvents(q.clap()), follow);
  store.notifier.on_main_thread();
  EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 1u);

  set_param(store, 2, 2.0, false);
  const uint64_t before = layout.change_counter.load();
  after_channels_load(store, layout);
  EXPECT_EQ(layout.change_counter.load(), before + 1);
  EXPECT_EQ(layout.channel_count.load(), 2u);
}

}  // namespace
}  // namespace orvane
