#include <gtest/gtest.h>

#include <vector>

#include "clap/process.h"
#include "clap/stream.h"
#include "host/streams.h"

namespace orvane::clap {
namespace {

struct Fixture {
  std::vector<float> l = std::vector<float>(8, 1.0f), r = std::vector<float>(8, 2.0f);
  float* chans[2] = {l.data(), r.data()};
  clap_audio_buffer_t bufs[2] = {{chans, nullptr, 2, 0, 0}, {chans, nullptr, 1, 0, 0}};
  clap_process_t proc{};
  Fixture(uint32_t frames) {
    proc.frames_count = frames;
    proc.audio_inputs = bufs;
    proc.audio_inputs_count = 2;
    proc.audio_outputs = bufs;
    proc.audio_outputs_count = 1;
  }
};

TEST(ProcessAccessors, BoundsAreCheckedWithFixedMessages) {
  Fixture f(8);
  const Process p(&f.proc);
  EXPECT_EQ(p.audio_input(1).channel_count(), 1u);
  EXPECT_EQ(p.audio_output(0).channel(1)[0], 2.0f);
  EXPECT_EQ(p.audio_output(0).channel_mut(0).size(), 8u);
  EXPECT_DEATH(p.audio_input(2), "audio input number must be less than the number of available input ports");
  EXPECT_DEATH(p.audio_output(1), "audio output number must be less than the number of available output ports");
  EXPECT_DEATH(p.audio_output(0).channel(2), "channel number must be less that the number of available channels");
  EXPECT_DEATH(p.audio_output(0).channel_mut(2), "channel number must be less that the number of available channels");
}

TEST(ProcessAccessors, ViewsTakeTheBlockLength) {
  Fixture f(0);
  EXPECT_TRUE(Process(&f.proc).audio_input(0).channel(0).empty());
}

TEST(EventAccessors, CheckedGetAndMissingHostCallbacks) {
  clap_input_events_t empty{nullptr, nullptr, nullptr};
  EXPECT_EQ(InputEvents(&empty).len(), 0u);
  EXPECT_DEATH(InputEvents(&empty).get(0), "index out of bounds");
  clap_output_events_t refusing{nullptr, nullptr};
  clap_event_header_t h{sizeof h, 0, 0, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
  EXPECT_FALSE(OutputEvents(&refusing).try_push(&h));
}

TEST(StreamAccessors, HostFailuresBecomeErrors) {
  using testhost::InStream;
  using testhost::OutStream;
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};

  InStream chunked(data);
  chunked.set_max_per_call(2);
  Result<std::vector<uint8_t>> all = IStream(chunked.clap()).read_all();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, data);

  InStream failing(data);
  failing.fail_after(2);
  Result<std::vector<uint8_t>> failed = IStream(failing.clap()).read_all();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "read error");

  InStream liar(data);
  liar.over_report(1);
  EXPECT_FALSE(IStream(liar.clap()).read_all().ok());

  OutStream out;
  out.set_max_per_call(3);
  ASSERT_TRUE(OStream(out.clap()).write_all(data.data(), data.size()).ok());
  EXPECT_EQ(out.bytes(), data);
  EXPECT_EQ(out.calls(), 2u);

  OutStream broken;
  broken.fail_after(0);
  Result<void> w = OStream(broken.clap()).write_all(data.data(), data.size());
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "write error");

  OutStream full;
  full.stop_after(4);
  EXPECT_FALSE(OStream(full.clap()).write_all(data.data(), data.size()).ok());

  OutStream greedy;
  greedy.over_report(1);
  EXPECT_FALSE(OStream(greedy.clap()).write_all(data.data(), data.size()).ok());
}

}  // namespace
}  // namespace orvane::clap
