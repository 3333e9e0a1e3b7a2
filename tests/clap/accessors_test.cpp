#include <gtest/gtest.h>

#include <string>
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
  Result<std::vector<uint8_t>> all = IStream(chunked.clap()).read_all(1024);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, data);

  InStream failing(data);
  failing.fail_after(2);
  Result<std::vector<uint8_t>> failed = IStream(failing.clap()).read_all(1024);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "read error");

  InStream liar(data);
  liar.over_report(1);
  EXPECT_FALSE(IStream(liar.clap()).read_all(1024).ok());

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

// A stream is read up to the limit and one byte past it, never further: the
// byte past it refuses the stream, however the host cuts its reads.
TEST(StreamAccessors, ReadAllStopsOneBytePastTheLimit) {
  using testhost::InStream;
  struct Case {
    size_t length, limit, per_call;
    bool ok;
  };
  const Case cases[] = {
      {5, 5, 0, true},        {5, 5, 2, true},        {6, 5, 0, false}, {6, 5, 1, false}, {9000, 9000, 0, true},
      {9001, 9000, 0, false}, {9001, 9000, 7, false}, {0, 0, 0, true},  {1, 0, 0, false}, {100000, 4096, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes, limit " << c.limit << ", per call " << c.per_call);
    InStream in(std::vector<uint8_t>(c.length, 'x'));
    in.set_max_per_call(c.per_call);
    Result<std::vector<uint8_t>> all = IStream(in.clap()).read_all(c.limit);
    ASSERT_EQ(all.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(all->size(), c.length);
    } else {
      EXPECT_EQ(all.error(), "state too large: more than " + std::to_string(c.limit) + " bytes");
      EXPECT_EQ(in.position(), c.limit + 1);
    }
  }
}

}  // namespace
}  // namespace orvane::clap
