// Cutting a host block into pieces no longer than the activated maximum: what
// each piece carries (frames, audio pointers, steady time, events and their
// times) and what reaches the host's output list, for ordinary blocks and
// event floods larger than the splitter's storage.
#include "common/framework/block_splitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/alloc_watch.h"
#include "host/event_queues.h"

namespace orvane {
namespace {

using testhost::InputQueue;
using testhost::OutputQueue;

// What one piece saw, recorded by a stand-in engine.
struct SeenPiece {
  uint32_t frames;
  int64_t steady_time;
  std::vector<float> first_input;   // each input channel's first sample
  std::vector<float*> output_data;  // each output channel's pointer
  std::vector<uint32_t> event_times;
  std::vector<int16_t> event_keys;
  const clap_event_transport_t* transport_ptr = nullptr;
  clap_event_transport_t transport{};
};

struct Recorder {
  std::vector<SeenPiece> pieces;
  // Every piece pushes one note-end per input event, at the event's time.
  bool echo = false;
  // The status to answer for piece n (continue when absent).
  std::vector<clap_process_status> statuses;

  static clap_process_status piece(void* ctx, const clap_process_t& part) {
    // The record is the test's own: only the splitter's heap use counts.
    const testhost::AllocWatch::Pause pause;
    auto* self = static_cast<Recorder*>(ctx);
    SeenPiece seen{part.frames_count, part.steady_time, {}, {}, {}, {}};
    seen.transport_ptr = part.transport;
    if (part.transport != nullptr) seen.transport = *part.transport;
    for (uint32_t p = 0; p < part.audio_inputs_count; ++p)
      for (uint32_t c = 0; c < part.audio_inputs[p].channel_count; ++c)
        seen.first_input.push_back(part.audio_inputs[p].data32[c][0]);
    for (uint32_t p = 0; p < part.audio_outputs_count; ++p)
      for (uint32_t c = 0; c < part.audio_outputs[p].channel_count; ++c)
        seen.output_data.push_back(part.audio_outputs[p].data32[c]);
    const uint32_t n = part.in_events->size(part.in_events);
    for (uint32_t i = 0; i < n; ++i) {
      const clap_event_header_t* h = part.in_events->get(part.in_events, i);
      seen.event_times.push_back(h->time);
      clap_event_note_t note;
      std::memcpy(&note, h, sizeof note);
      seen.event_keys.push_back(note.key);
      if (self->echo) {
        clap_event_note_t end = note;
        end.header.type = CLAP_EVENT_NOTE_END;
        part.out_events->try_push(part.out_events, &end.header);
      }
    }
    const size_t index = self->pieces.size();
    self->pieces.push_back(std::move(seen));
    return index < self->statuses.size() ? self->statuses[index] : CLAP_PROCESS_CONTINUE;
  }
};

// A block of `frames` frames over one stereo input and one stereo output,
// each input sample holding its frame number.
struct Block {
  explicit Block(uint32_t frames) : in_l(frames), in_r(frames), out_l(frames), out_r(frames) {
    for (uint32_t i = 0; i < frames; ++i) in_l[i] = in_r[i] = static_cast<float>(i);
    in_ch[0] = in_l.data();
    in_ch[1] = in_r.data();
    out_ch[0] = out_l.data();
    out_ch[1] = out_r.data();
    input = {in_ch, nullptr, 2, 0, 0};
    output = {out_ch, nullptr, 2, 0, 0};
    process.steady_time = 1000;
    process.frames_count = frames;
    process.transport = nullptr;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
  }
  std::vector<float> in_l, in_r, out_l, out_r;
  float* in_ch[2];
  float* out_ch[2];
  clap_audio_buffer_t input{};
  clap_audio_buffer_t output{};
  clap_process_t process{};
};

// Note events at the given times, each with its own key (its index, wrapped)
// so the order they arrive in shows.
void push_notes(InputQueue& q, const std::vector<uint32_t>& times) {
  for (size_t i = 0; i < times.size(); ++i)
    q.push(testhost::note_on_event(static_cast<int16_t>(i % 30000), 1.0, times[i]));
}

std::vector<uint32_t> spread(uint32_t count, uint32_t frames) {
  std::vector<uint32_t> times;
  for (uint32_t i = 0; i < count; ++i) times.push_back(static_cast<uint32_t>(uint64_t{i} * frames / count));
  return times;
}

std::vector<uint32_t> at_frames(std::initializer_list<std::pair<uint32_t, uint32_t>> frame_counts) {
  std::vector<uint32_t> times;
  for (auto [frame, count] : frame_counts) times.insert(times.end(), count, frame);
  return times;
}

struct SplitCase {
  std::string name;
  uint32_t frames;
  uint32_t max_frames;
  std::vector<uint32_t> event_times;  // sorted, as hosts send them
  std::vector<uint32_t> piece_frames;
};

// Every piece is at most the maximum long and the pieces tile the block;
// each piece's audio starts at its first frame and its steady time with it;
// every event arrives once, in order, in the piece holding its frame, at its
// time within that piece (floods past the storage: in the frames after it).
TEST(BlockSplitter, PiecesTileTheBlockAndEveryEventArrivesOnceAtItsFrame) {
  const uint32_t cap = BlockSplitter::kEventCapacity;
  const std::vector<SplitCase> cases = {
      {"one frame over", 65, 64, {0, 63, 64}, {64, 1}},
      {"exact multiple", 256, 64, {0, 64, 127, 128, 255}, {64, 64, 64, 64}},
      {"long with a spread", 4096, 64, spread(3000, 4096), std::vector<uint32_t>(64, 64)},
      {"uneven tail", 1024, 100, spread(50, 1024), {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 24}},
      // More events in a piece than the storage holds, over several frames:
      // each piece ends before the frame of the first event left out.
      {"flood over frames", 200, 64, spread(3 * cap, 12), {4, 4, 64, 64, 64}},
      // More events on one frame than the storage holds: that frame's piece
      // keeps the frame, and the ten left over arrive one frame later.
      {"flood on one frame", 100, 64, at_frames({{5, cap + 10}, {6, 1}, {70, 2}}), {6, 64, 30}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Block block(c.frames);
    InputQueue events;
    push_notes(events, c.event_times);
    block.process.in_events = events.clap();
    OutputQueue out;
    block.process.out_events = out.clap();

    BlockSplitter splitter;
    splitter.size_ports(1, 2, 1, 2);
    Recorder rec;
    testhost::AllocWatch::begin_counting();
    splitter.run(block.process, c.max_frames, 48000.0, &rec, Recorder::piece);
    EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u) << "the pieces allocated";

    std::vector<uint32_t> lengths;
    for (const SeenPiece& p : rec.pieces) lengths.push_back(p.frames);
    EXPECT_EQ(lengths, c.piece_frames);

    uint32_t start = 0;
    size_t next_event = 0;
    for (size_t n = 0; n < rec.pieces.size(); ++n) {
      const SeenPiece& p = rec.pieces[n];
      SCOPED_TRACE(::testing::Message() << "piece " << n << " at " << start);
      EXPECT_LE(p.frames, c.max_frames);
      EXPECT_EQ(p.steady_time, 1000 + int64_t{start});
      EXPECT_EQ(p.first_input, (std::vector<float>{float(start), float(start)}));
      EXPECT_EQ(p.output_data, (std::vector<float*>{block.out_l.data() + start, block.out_r.data() + start}));
      for (size_t k = 0; k < p.event_times.size(); ++k, ++next_event) {
        ASSERT_LT(next_event, c.event_times.size());
        EXPECT_EQ(p.event_keys[k], static_cast<int16_t>(next_event % 30000)) << "out of order";
        EXPECT_LT(p.event_times[k], p.frames);
        const uint32_t want = c.event_times[next_event];
        const uint32_t got = start + p.event_times[k];
        if (c.name == "flood on one frame" && next_event >= cap && next_event < cap + 10) {
          EXPECT_EQ(got, want + 1) << "event " << next_event;
        } else {
          EXPECT_EQ(got, want) << "event " << next_event;
        }
      }
      start += p.frames;
    }
    EXPECT_EQ(start, c.frames);
    EXPECT_EQ(next_event, c.event_times.size()) << "events lost";
  }
}

// What the engine pushes lands at its frame in the host's block, refusals
// reach the engine, and a refusing or missing host list costs no event
// anything but that answer.
TEST(BlockSplitter, OutputEventsAreShiftedOntoTheHostBlockAndRefusalsPassThrough) {
  struct Case {
    const char* name;
    bool refuse;
  };
  for (const Case c : {Case{"accepting host", false}, Case{"refusing host", true}}) {
    SCOPED_TRACE(c.name);
    Block block(200);
    InputQueue events;
    const std::vector<uint32_t> times = {0, 10, 64, 100, 130, 199};
    push_notes(events, times);
    block.process.in_events = events.clap();
    OutputQueue out;
    if (c.refuse) out.refuse_all();
    block.process.out_events = out.clap();

    BlockSplitter splitter;
    splitter.size_ports(1, 2, 1, 2);
    Recorder rec;
    rec.echo = true;
    splitter.run(block.process, 64, 48000.0, &rec, Recorder::piece);
    EXPECT_EQ(out.push_attempts(), times.size());
    if (c.refuse) {
      EXPECT_EQ(out.size(), 0u);
      continue;
    }
    ASSERT_EQ(out.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
      EXPECT_EQ(out.header(i).time, times[i]) << i;
      EXPECT_EQ(out.header(i).type, CLAP_EVENT_NOTE_END) << i;
    }
  }
}

// An error ends the block at once; otherwise the host hears the last piece's
// answer, which speaks for the state at the block's end.
TEST(BlockSplitter, AnswersTheLastPieceAndStopsAtAnError) {
  struct Case {
    const char* name;
    std::vector<clap_process_status> statuses;
    clap_process_status want;
    size_t pieces;
  };
  const Case cases[] = {
      {"continue then sleep",
       {CLAP_PROCESS_CONTINUE, CLAP_PROCESS_CONTINUE, CLAP_PROCESS_SLEEP},
       CLAP_PROCESS_SLEEP,
       3},
      {"sleep then continue",
       {CLAP_PROCESS_SLEEP, CLAP_PROCESS_SLEEP, CLAP_PROCESS_CONTINUE},
       CLAP_PROCESS_CONTINUE,
       3},
      {"error in the middle",
       {CLAP_PROCESS_CONTINUE, CLAP_PROCESS_ERROR, CLAP_PROCESS_CONTINUE},
       CLAP_PROCESS_ERROR,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block block(150);
    block.process.in_events = nullptr;
    block.process.out_events = nullptr;
    BlockSplitter splitter;
    splitter.size_ports(1, 2, 1, 2);
    Recorder rec;
    rec.statuses = c.statuses;
    EXPECT_EQ(splitter.run(block.process, 64, 48000.0, &rec, Recorder::piece), c.want);
    EXPECT_EQ(rec.pieces.size(), c.pieces);
  }
}

// A playing transport stands at each piece's first frame: seconds and, at its
// tempo, beats move on; a stopped one and the rest of its fields stay as the
// host gave them.
TEST(BlockSplitter, APlayingTransportMovesToEachPiece) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool moves;
  };
  const uint32_t timelines =
      CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
  const Case cases[] = {
      {"playing", timelines | CLAP_TRANSPORT_IS_PLAYING, true},
      {"stopped", timelines, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clap_event_transport_t transport{};
    transport.flags = c.flags;
    transport.tempo = 150.0;
    transport.song_pos_beats = 7 * CLAP_BEATTIME_FACTOR;
    transport.song_pos_seconds = 3 * CLAP_SECTIME_FACTOR;
    transport.bar_number = 4;
    Block block(200);
    block.process.transport = &transport;
    BlockSplitter splitter;
    splitter.size_ports(1, 2, 1, 2);
    Recorder rec;
    splitter.run(block.process, 64, 48000.0, &rec, Recorder::piece);
    ASSERT_EQ(rec.pieces.size(), 4u);
    EXPECT_EQ(rec.pieces[0].transport_ptr, &transport) << "the first piece starts where the block does";
    for (size_t n = 0; n < rec.pieces.size(); ++n) {
      const clap_event_transport_t& t = rec.pieces[n].transport;
      const double seconds = c.moves ? 64.0 * static_cast<double>(n) / 48000.0 : 0.0;
      EXPECT_EQ(t.song_pos_seconds, 3 * CLAP_SECTIME_FACTOR + std::llround(seconds * CLAP_SECTIME_FACTOR)) << n;
      EXPECT_EQ(t.song_pos_beats, 7 * CLAP_BEATTIME_FACTOR + std::llround(seconds * 2.5 * CLAP_BEATTIME_FACTOR)) << n;
      EXPECT_EQ(t.bar_number, 4) << n;
      EXPECT_EQ(t.tempo, 150.0) << n;
    }
  }
}

}  // namespace
}  // namespace orvane
