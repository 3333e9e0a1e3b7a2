// The delay through the real orvane.clap and the test host: echo times in
// milliseconds and in note lengths at the transport's tempo, the feedback
// law of the repeats, and ports that follow "Channels" whatever sets it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/instance_fixture.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr const char* kId = "com.orvane.delay";
constexpr clap_id kTimeMode = 0, kTimeMs = 1, kTimeNote = 2, kFeedback = 3, kDryWet = 4, kChannels = 5;

class DelayModule : public InstanceFixture {
 protected:
  DelayModule() : InstanceFixture(kId) {}

  uint32_t port_count(bool is_input) { return inst_->audio_ports()->count(inst_->plugin(), is_input); }

  // Runs a mono signal through every input port in blocks of 512 with the
  // transport given (none: stopped host); returns output port 0.
  std::vector<float> render(const std::vector<float>& signal, const clap_event_transport_t* transport = nullptr) {
    std::vector<float> result;
    BlockOptions options;
    options.transport = transport;
    for (size_t at = 0; at < signal.size(); at += 512) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(512, signal.size() - at));
      std::vector<Channels> in(port_count(true), Channels(1, std::vector<float>(n)));
      std::vector<Channels> out(port_count(false), Channels(1, std::vector<float>(n, 7.0f)));
      for (Channels& port : in) std::copy_n(signal.begin() + at, n, port[0].begin());
      inst_->process_block(n, in, out, nullptr, nullptr, options);
      result.insert(result.end(), out[0][0].begin(), out[0][0].end());
    }
    return result;
  }
};

// The nonzero samples of a response, as (position, value).
std::vector<std::pair<size_t, float>> echoes(const std::vector<float>& out) {
  std::vector<std::pair<size_t, float>> found;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] != 0.0f) found.emplace_back(i, out[i]);
  return found;
}

TEST_F(DelayModule, ImpulseReturnsAfterTheTimeAndEachRepeatIsFeedbackTimesTheLast) {
  set({{kTimeMs, 375}, {kFeedback, 0.5}, {kDryWet, 1.0}});
  ASSERT_TRUE(inst_->activate(48000, 1, 512));
  ASSERT_TRUE(inst_->start_processing());
  std::vector<float> impulse(4 * 18000 + 100, 0.0f);
  impulse[0] = 1.0f;
  const auto found = echoes(render(impulse));
  ASSERT_EQ(found.size(), 4u);
  for (size_t k = 0; k < found.size(); ++k) {
    EXPECT_EQ(found[k].first, 18000 * (k + 1));
    EXPECT_FLOAT_EQ(found[k].second, std::pow(0.5f, static_cast<float>(k)));
  }
}

TEST_F(DelayModule, NoteTimesFollowTheTransportTempo) {
  // Index 3 is a quarter note, 14 a dotted quarter.
  struct Case {
    double tempo;
    double note;
    double quarters;
  };
  const Case cases[] = {{90, 3, 1.0}, {120, 3, 1.0}, {150, 3, 1.0}, {90, 14, 1.5}, {150, 14, 1.5}};
  set({{kTimeMode, 1}, {kFeedback, 0.0}, {kDryWet, 1.0}});
  ASSERT_TRUE(inst_->activate(48000, 1, 512));
  ASSERT_TRUE(inst_->start_processing());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tempo << " BPM, division " << c.note);
    InputQueue q;
    q.push(param_value_event(kTimeNote, c.note / 15.0));
    inst_->flush(&q);
    inst_->reset();
    clap_event_transport_t transport{};
    transport.header.size = sizeof transport;
    transport.header.type = CLAP_EVENT_TRANSPORT;
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = c.tempo;
    const double expected = c.quarters * 60.0 / c.tempo * 48000.0;
    std::vector<float> impulse(static_cast<size_t>(expected) + 2048, 0.0f);
    // Let the new time settle (its glide) before the impulse.
    render(std::vector<float>(4096, 0.0f), &transport);
    impulse[0] = 1.0f;
    const auto found = echoes(render(impulse, &transport));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(static_cast<double>(found[0].first), expected, 1.0);
  }
}

// One main port each way whose width follows "Channels" (a new instance is
// stereo).
TEST_F(DelayModule, PortsFollowChannelsFromHostEventsAndStates) {
  const auto width = [&](bool is_input) {
    EXPECT_EQ(port_count(is_input), 1u);
    clap_audio_port_info_t info{};
    EXPECT_TRUE(inst_->audio_ports()->get(inst_->plugin(), 0, is_input, &info));
    return info.channel_count;
  };
  EXPECT_EQ(width(true), 2u);
  EXPECT_EQ(width(false), 2u);
  set({{kChannels, 1}});
  inst_->pump_main_thread();
  EXPECT_EQ(width(true), 1u);
  EXPECT_EQ(width(false), 1u);
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 1u);
  set({{kChannels, 1}});  // the same count again: nothing to tell
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 1u);

  InStream stereo(std::string_view("orvane-delay-state-v0.1.0\n{\"params\":{\"Channels\":2}}"));
  ASSERT_TRUE(inst_->state()->load(inst_->plugin(), stereo.clap()));
  inst_->pump_main_thread();
  EXPECT_EQ(width(true), 2u);
  EXPECT_EQ(width(false), 2u);
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 2u);
}

}  // namespace
}  // namespace orvane::testhost
