#include "plugins/synth/processor.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/dsp/random.h"
#include "common/framework/billboard.h"
#include "common/framework/params_ext.h"
#include "host/alloc_watch.h"
#include "host/event_queues.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/state.h"

namespace orvane::synth {
namespace {

using testhost::AllocWatch;
using testhost::InputQueue;
using testhost::midi_event;
using testhost::note_off_event;
using testhost::note_on_event;
using testhost::OutputQueue;
using testhost::param_value_event;

constexpr uint16_t kF1Cutoff = 32;
constexpr uint16_t kGlobalVolume = 77;
constexpr uint16_t kSclFile = 393;
constexpr uint32_t kMaxFrames = 512;

// One instance's processor and shared state, and the host side of a block.
class SynthBlocks : public ::testing::Test {
 protected:
  // The editor's clock, moved by hand.
  static inline uint64_t now_ns = 1'000'000'000;

  void SetUp() override {
    // Keep the user's own scale files out of the tests.
    setenv("XDG_CONFIG_HOME", "/nonexistent/orvane-test-config", 1);
    build();
  }

  void build(const std::optional<BillboardEntry>& entry = std::nullopt) {
    shared = std::make_unique<SynthSharedState>();
    shared->clock = [] { return now_ns; };
    proc = synth_new_processor(48000.0, kMaxFrames, entry);
  }

  // Runs one block of `frames` with the queue's events; the output lands in
  // left/right.
  void run(const InputQueue& in, uint32_t frames, OutputQueue* out = nullptr,
           const clap_event_transport_t* transport = nullptr) {
    std::fill(left.begin(), left.end(), 9.0f);
    std::fill(right.begin(), right.end(), 9.0f);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
    clap_process_t p{};
    p.frames_count = frames;
    p.transport = transport;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = in.clap();
    p.out_events = out != nullptr ? out->clap() : discard.clap();
    process_block(*proc, *shared, clap::Process(&p));
  }
  void run(uint32_t frames = 0) { run(empty, frames); }

  SynthEngine& engine() { return proc->engine; }
  // A fresh mapping of the stored values: what the engine's snapshot sections
  // must equal once a refresh has taken every change.
  SynthParams expected() {
    std::array<double, kSynthParamCount> v;
    shared->load_values(v);
    return map_all_settings(v);
  }

  std::unique_ptr<SynthSharedState> shared;
  std::unique_ptr<SynthProcessor> proc;
  std::vector<float> left = std::vector<float>(kMaxFrames);
  std::vector<float> right = std::vector<float>(kMaxFrames);
  InputQueue empty;
  OutputQueue discard;
};

TEST_F(SynthBlocks, NotesStartSoundingExactlyAtTheirFrames) {
  // Two identical runs apart from one note at frame 40, from the same random
  // sequence: they must agree sample for sample before frame 40.
  auto render = [&](bool with_third) {
    build();
    dsp::seed_thread_random(1234);
    run(64);
    InputQueue in;
    in.push(note_on_event(60, 1.0, 10)).push(note_on_event(64, 1.0, 10));
    if (with_third) in.push(note_on_event(67, 1.0, 40));
    run(in, 64);
    return std::vector<float>(left.begin(), left.begin() + 64);
  };
  const std::vector<float> a = render(true);
  const std::vector<float> b = render(false);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], 0.0f) << i;
  EXPECT_TRUE(std::any_of(a.begin() + 10, a.begin() + 40, [](float x) { return x != 0.0f; }))
      << "the notes at frame 10 make no sound";
  for (int i = 0; i < 40; ++i) EXPECT_EQ(a[i], b[i]) << i;
  bool differs = false;
  for (int i = 40; i < 64; ++i) differs = differs || a[i] != b[i];
  EXPECT_TRUE(differs) << "the note at frame 40 made no sound";
}

TEST_F(SynthBlocks, EventsApplyInTimeOrderAndEqualTimesInArrivalOrder) {
  run();
  InputQueue on_then_off;
  on_then_off.push(note_on_event(60, 1.0, 10)).push(note_off_event(60, 0.0, 10));
  run(on_then_off, 64);
  EXPECT_TRUE(engine().held_notes.empty());

  InputQueue off_then_on;
  off_then_on.push(note_off_event(62, 0.0, 10)).push(note_on_event(62, 1.0, 10));
  run(off_then_on, 64);
  EXPECT_EQ(engine().held_notes, (std::vector<uint8_t>{62}));

  // Unsorted in the list: the later time is still applied last; a time past
  // the block is applied after its last piece.
  InputQueue unsorted;
  unsorted.push(note_on_event(70, 1.0, 500)).push(note_on_event(64, 1.0, 40)).push(note_on_event(65, 1.0, 3));
  run(unsorted, 64);
  EXPECT_EQ(engine().last_note, 70);
  EXPECT_EQ(engine().held_notes, (std::vector<uint8_t>{62, 65, 64, 70}));

  // A longer list (merge sorted) keeps equal times in arrival order as well.
  InputQueue long_list;
  long_list.push(note_on_event(72, 1.0, 60));
  for (int i = 0; i < 12; ++i) long_list.push(note_on_event(71, 1.0, 20)).push(note_off_event(71, 0.0, 20));
  run(long_list, 64);
  EXPECT_EQ(engine().last_note, 72);
  EXPECT_EQ(std::count(engine().held_notes.begin(), engine().held_notes.end(), 71), 0);
  EXPECT_EQ(std::count(engine().held_notes.begin(), engine().held_notes.end(), 72), 1);
}

TEST_F(SynthBlocks, TransportDisplayAndRedraw) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  shared->redraw.install(flag);
  clap_event_transport_t transport{};
  transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
  transport.tempo = 90.0;
  transport.song_pos_beats = int64_t{3} << 31;
  InputQueue on;
  on.push(note_on_event(60, 1.0));
  std::vector<float> shown_before;
  for (const auto& v : shared->display_values) shown_before.push_back(v.load());
  run(on, 64, nullptr, &transport);
  // The editor redraws when the modulation display moved, and only then.
  bool moved = false;
  for (std::size_t i = 0; i < kSynthDisplayValues; ++i)
    moved = moved || shared->display_values[i].load() != shown_before[i];
  EXPECT_EQ(flag->exchange(false), moved);
  for (const auto& v : engine().voices) {
    EXPECT_EQ(v->tempo, 90.0f);
    for (const auto& lfo : v->lfo) EXPECT_EQ(lfo.song_position, 3.0);
  }
  for (std::size_t i = 0; i < kSynthDisplayValues; ++i)
    EXPECT_EQ(shared->display_values[i].load(), engine().mod_display[i]);

  transport.tempo = 0.0;  // no tempo: the last one stays
  run(empty, 16, nullptr, &transport);
  for (const auto& v : engine().voices) EXPECT_EQ(v->tempo, 90.0f);

  // Fields the flags do not vouch for are not read.
  transport.flags = 0;
  transport.tempo = 200.0;
  transport.song_pos_beats = int64_t{9} << 31;
  run(empty, 16, nullptr, &transport);
  for (const auto& v : engine().voices) {
    EXPECT_EQ(v->tempo, 90.0f);
    for (const auto& lfo : v->lfo) EXPECT_EQ(lfo.song_position, 3.0);
  }
}

clap_event_note_expression_t expression_event(int32_t expression_id, int16_t key, double value) {
  clap_event_note_expression_t ev{};
  ev.header = {sizeof(ev), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION, 0};
  ev.expression_id = expression_id;
  ev.note_id = -1;
  ev.port_index = -1;
  ev.channel = -1;
  ev.key = key;
  ev.value = value;
  return ev;
}

TEST_F(SynthBlocks, NoteExpressionsOnlyWithMpeAndOnlyForTheirKey) {
  run();
  InputQueue on;
  on.push(note_on_event(60, 1.0)).push(note_on_event(64, 1.0));
  run(on, 16);
  auto voice_of = [&](uint8_t key) -> SynthVoice& {
    for (auto& v : engine().voices)
      if (v->in_use && v->note == key) return *v;
    throw std::runtime_error("no voice for the key");
  };
  InputQueue volume;
  volume.push(expression_event(0, 60, 0.25));
  run(volume, 16);
  EXPECT_EQ(voice_of(60).settings.note_volume, 1.0f);  // MPE is off

  InputQueue mpe;
  mpe.push(param_value_event(274, 1.0));
  run(mpe, 16);
  ASSERT_TRUE(engine().params.mpe_enabled);
  InputQueue expressions;
  expressions.push(expression_event(0, 60, 0.25))
      .push(expression_event(1, 60, 1.0))
      .push(expression_event(2, 64, 1.5))
      .push(expression_event(6, 64, 7.0));
  run(expressions, 16);
  EXPECT_EQ(voice_of(60).settings.note_volume, 0.25f);
  EXPECT_EQ(voice_of(60).settings.note_pan, 1.0f);
  EXPECT_EQ(voice_of(64).settings.note_volume, 1.0f);
  EXPECT_EQ(voice_of(64).bend, 1.5f / std::max(engine().params.pitch_bend_range, 0.01f));
  EXPECT_EQ(voice_of(64).settings.note_pressure, 1.0f);
}

TEST_F(SynthBlocks, VelocityZeroNoteOnNeitherStartsNorReleases) {
  run();
  InputQueue silent;
  silent.push(note_on_event(50, 0.0, 0));
  run(silent, 64);
  EXPECT_TRUE(engine().held_notes.empty());
  for (const auto& v : engine().voices) EXPECT_FALSE(v->in_use);

  InputQueue held;
  held.push(note_on_event(60, 0.8, 0));
  run(held, 64);
  InputQueue zero;
  zero.push(note_on_event(60, 0.0, 5));
  run(zero, 64);
  EXPECT_EQ(engine().held_notes, (std::vector<uint8_t>{60}));
  EXPECT_TRUE(std::any_of(engine().voices.begin(), engine().voices.end(),
                          [](const auto& v) { return v->gate && v->note == 60; }));
}

TEST_F(SynthBlocks, WildcardNoteOffAndChokeReachEveryVoice) {
  for (const uint16_t type : {CLAP_EVENT_NOTE_OFF, CLAP_EVENT_NOTE_CHOKE}) {
    SCOPED_TRACE(type);
    build();
    run();
    InputQueue on;
    on.push(note_on_event(60, 1.0)).push(note_on_event(64, 1.0)).push(note_on_event(67, 1.0));
    run(on, 64);
    ASSERT_EQ(engine().held_notes.size(), 3u);
    InputQueue off;
    auto ev = note_off_event(-1, 0.0, 8);
    ev.header.type = type;
    off.push(ev);
    run(off, 64);
    EXPECT_TRUE(engine().held_notes.empty());
    for (const auto& v : engine().voices) EXPECT_FALSE(v->gate) << +v->note;
  }
}

TEST_F(SynthBlocks, MidiPitchBendAndControllers) {
  run();
  InputQueue on;
  on.push(note_on_event(60, 1.0));
  run(on, 16);
  const struct {
    uint8_t lsb, msb;
    float bend;
  } bends[] = {{0x00, 0x40, 0.0f}, {0x7F, 0x7F, 8191.0f / 8192.0f}, {0x00, 0x00, -1.0f}, {0x00, 0x60, 0.5f}};
  for (const auto& c : bends) {
    InputQueue q;
    q.push(midi_event(0xE3, c.lsb, c.msb, 4));  // any channel
    run(q, 16);
    EXPECT_EQ(engine().pitch_bend, c.bend);
    for (const auto& v : engine().voices) EXPECT_EQ(v->bend, c.bend);
  }

  InputQueue cc;
  cc.push(midi_event(0xB0, 1, 127)).push(midi_event(0xB5, 11, 64)).push(midi_event(0xD0, 127, 0));
  run(cc, 16);
  EXPECT_EQ(engine().params.mod_wheel, 1.0f);
  EXPECT_EQ(engine().params.expression, 64.0f / 127.0f);
  EXPECT_EQ(engine().params.channel_pressure, 1.0f);
  for (const auto& v : engine().voices) EXPECT_EQ(v->settings.mod_wheel, 1.0f);
  EXPECT_EQ(engine().held_notes, (std::vector<uint8_t>{60}));
}

TEST_F(SynthBlocks, ResetSilencesTheNextBlockAndForgetsHeldKeys) {
  // A resonant patch with notes held: filters and envelopes hold energy.
  InputQueue patch;
  patch.push(param_value_event(kF1Cutoff, 800.0)).push(param_value_event(33, 9.0));  // Filter1 Resonance
  run(patch, 16);
  InputQueue on;
  for (int16_t key : {48, 55, 60, 64}) on.push(note_on_event(key, 1.0));
  run(on, 256);
  run(256);
  ASSERT_GT(*std::max_element(left.begin(), left.begin() + 256), 0.001f);

  synth_reset(*proc);
  run(256);
  EXPECT_TRUE(std::all_of(left.begin(), left.begin() + 256, [](float x) { return x == 0.0f; }));
  EXPECT_TRUE(std::all_of(right.begin(), right.begin() + 256, [](float x) { return x == 0.0f; }));
  EXPECT_TRUE(engine().held_notes.empty());
  for (const auto& v : engine().voices) EXPECT_FALSE(v->in_use);

  // The instance plays on after a reset.
  InputQueue again;
  again.push(note_on_event(60, 1.0));
  run(again, 256);
  EXPECT_GT(*std::max_element(left.begin(), left.begin() + 256), 0.001f);
}

TEST_F(SynthBlocks, MidiNoteMessagesPlayLikeClapNotes) {
  // The same note as a CLAP event and as MIDI note-on / note-off messages, in
  // fresh instances: the same key held, a voice with the same note and
  // velocity, and the same release.
  struct Played {
    std::vector<uint8_t> held;
    uint8_t note = 0;
    float velocity = 0.0f;
    bool gate_after_off = true;
    std::size_t voices_in_use = 0;
  };
  const auto play = [&](const InputQueue& on, const InputQueue& off) {
    build();
    Played p;
    run(on, 64);
    p.held = engine().held_notes;
    for (const auto& v : engine().voices) {
      if (!v->in_use) continue;
      ++p.voices_in_use;
      p.note = v->note;
      p.velocity = v->velocity;
    }
    run(off, 64);
    p.gate_after_off =
        std::any_of(engine().voices.begin(), engine().voices.end(), [](const auto& v) { return v->in_use && v->gate; });
    EXPECT_TRUE(engine().held_notes.empty());
    return p;
  };
  InputQueue clap_on;
  clap_on.push(note_on_event(64, static_cast<double>(100.0f / 127.0f), 10));
  InputQueue clap_off;
  clap_off.push(note_off_event(64, 0.0, 5));
  const Played want = play(clap_on, clap_off);
  ASSERT_EQ(want.voices_in_use, 1u);
  ASSERT_EQ(want.held, (std::vector<uint8_t>{64}));

  InputQueue midi_on;
  midi_on.push(midi_event(0x92, 64, 100, 10));                       // any channel
  for (const uint8_t off_status : {uint8_t{0x82}, uint8_t{0x92}}) {  // note-off, and note-on of velocity 0
    SCOPED_TRACE(+off_status);
    InputQueue midi_off;
    midi_off.push(midi_event(off_status, 64, 0, 5));
    const Played got = play(midi_on, midi_off);
    EXPECT_EQ(got.held, want.held);
    EXPECT_EQ(got.voices_in_use, 1u);
    EXPECT_EQ(got.note, want.note);
    EXPECT_EQ(got.velocity, want.velocity);
    EXPECT_FALSE(got.gate_after_off);
  }
}

TEST_F(SynthBlocks, ManyHostValuesInOneBlockReachTheirSectionsAndKeepTheControllers) {
  run();
  InputQueue wheel;
  wheel.push(midi_event(0xB0, 1, 127));
  run(wheel, 16);

  // One change: only its section is read; the controller value stays.
  InputQueue one;
  one.push(param_value_event(kGlobalVolume, 0.3));
  run(one, 16);
  EXPECT_EQ(engine().params.mod_wheel, 1.0f);
  EXPECT_EQ(engine().params.volume, expected().volume);

  // 33 changes, more than the change list holds: every section they touch
  // is read, and the controller values stay as the wheel left them.
  InputQueue many;
  for (uint16_t id = 328; id < 328 + 32; ++id) many.push(param_value_event(id, 0.25));
  many.push(param_value_event(kF1Cutoff, 440.0));
  run(many, 16);
  EXPECT_EQ(engine().params.mod_wheel, 1.0f);
  EXPECT_EQ(shared->params.get(kF1Cutoff), 440.0);
  const SynthParams want = expected();
  EXPECT_EQ(engine().params.filter1, want.filter1);
  EXPECT_EQ(engine().params.mseg_nodes, want.mseg_nodes);
  for (const auto& v : engine().voices) {
    EXPECT_EQ(v->settings.filter1, want.filter1);
    EXPECT_EQ(v->settings.mseg_nodes, want.mseg_nodes);
  }
}

TEST_F(SynthBlocks, EditorGestureReachesTheEngineAtMostSixtyTimesASecondAndAtItsEnd) {
  run();
  synth_begin_gesture(*shared, kF1Cutoff);
  synth_apply_param(*shared, kF1Cutoff, true, 1000.0);
  OutputQueue out;
  run(empty, 16, &out);
  EXPECT_EQ(engine().params.filter1.cutoff, 1000.0f);
  for (const auto& v : engine().voices) EXPECT_EQ(v->settings.filter1.cutoff, 1000.0f);

  now_ns += 15'000'000;  // within 1/60 s of the first edit
  synth_apply_param(*shared, kF1Cutoff, true, 1200.0);
  InputQueue host;
  host.push(param_value_event(kF1Cutoff, 50.0));  // the host's value is dropped during the gesture
  run(host, 16, &out);
  EXPECT_EQ(shared->params.get(kF1Cutoff), 1200.0);
  EXPECT_EQ(engine().params.filter1.cutoff, 1000.0f);  // the second edit came too soon

  synth_end_gesture(*shared, kF1Cutoff);
  run(empty, 16, &out);
  EXPECT_EQ(engine().params.filter1.cutoff, 1200.0f);
  const std::vector<uint16_t> types = out.types();
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(types.back(), CLAP_EVENT_PARAM_GESTURE_END);
  EXPECT_EQ(out.param_values().back().value, 1200.0);
}

TEST_F(SynthBlocks, FlushedValueReachesTheEngineWhenTheNextBlockHasChangesOfItsOwn) {
  run();
  InputQueue flushed;
  flushed.push(param_value_event(kF1Cutoff, 500.0));
  apply_param_events(shared->params, clap::InputEvents(flushed.clap()),
                     [&](uint32_t id, bool changed) { synth_after_host_value(*shared, id, changed); });

  InputQueue own;
  own.push(param_value_event(kGlobalVolume, 0.2));
  run(own, 16);
  const SynthParams want = expected();
  EXPECT_EQ(engine().params.filter1.cutoff, 500.0f);
  EXPECT_EQ(engine().params.filter1, want.filter1);
  EXPECT_EQ(engine().params.volume, want.volume);
}

TEST_F(SynthBlocks, CounterMoveWithoutListedChangeRebuildsEverything) {
  run();
  // A state load stores values and moves the counter without marking ids.
  shared->params.store_raw(kF1Cutoff, 321.0);
  shared->params.store_raw(kGlobalVolume, 0.1);
  shared->change_counter.fetch_add(1);
  run(16);
  const SynthParams want = expected();
  EXPECT_EQ(engine().params.filter1, want.filter1);
  EXPECT_EQ(engine().params.volume, want.volume);
}

TEST_F(SynthBlocks, FirstBlockRebuildsEverythingEvenWithChangesOfItsOwn) {
  // Values loaded before activation, then a first block that carries automation.
  shared->params.store_raw(kF1Cutoff, 321.0);
  shared->change_counter.fetch_add(1);
  InputQueue own;
  own.push(param_value_event(kGlobalVolume, 0.2));
  run(own, 16);
  const SynthParams want = expected();
  EXPECT_EQ(engine().params.filter1, want.filter1);
  EXPECT_EQ(engine().params.volume, want.volume);
  EXPECT_EQ(engine().params.osc, want.osc);
}

TEST_F(SynthBlocks, PolyphonyGrowsThePoolAndNeverShrinksIt) {
  const struct {
    double value;
    uint64_t limit;
    std::size_t at_least;
  } cases[] = {{0.0, 1, 15}, {31.0, 31, 31}, {4.0, 4, 31}};
  run();
  EXPECT_EQ(engine().voices.size(), 15u);  // the default polyphony
  for (const auto& c : cases) {
    InputQueue q;
    q.push(param_value_event(80, c.value));
    run(q, 0);
    EXPECT_EQ(engine().voice_limit, c.limit) << c.value;
    EXPECT_GE(engine().voices.size(), c.at_least) << c.value;
  }
}

// Polyphony 2, keys 60 and 64 pressed and 64 released (its one-second
// release still sounding), then 67: the steal takes the oldest voice, or with
// Steal Mode on the released one, fades it out and plays 67 on a third voice.
TEST_F(SynthBlocks, ThirdNoteAtPolyphonyTwoStealsByStealMode) {
  const struct {
    double steal_mode;
    int16_t victim;
  } cases[] = {{0.0, 60}, {1.0, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steal_mode);
    build();
    InputQueue setup;
    setup.push(param_value_event(80, 2.0));  // Polyphony
    setup.push(param_value_event(271, c.steal_mode));
    for (uint32_t id : {49u, 723u, 727u, 731u}) setup.push(param_value_event(id, 1.0));  // release times
    run(setup, 64);
    ASSERT_EQ(engine().voices.size(), 2u) << "silent voices above the limit are pruned";

    InputQueue notes;
    notes.push(note_on_event(60, 1.0, 0));
    notes.push(note_on_event(64, 1.0, 8));
    notes.push(note_off_event(64, 0.0, 16));
    notes.push(note_on_event(67, 1.0, 32));
    run(notes, 64);
    ASSERT_EQ(engine().voices.size(), 3u);
    int stolen = 0;
    for (const auto& v : engine().voices) {
      if (v->stolen) {
        ++stolen;
        EXPECT_EQ(v->note, c.victim);
      }
    }
    EXPECT_EQ(stolen, 1);
    EXPECT_EQ(engine().voices.back()->note, 67);
    EXPECT_TRUE(engine().voices.back()->gate);
  }
}

// 32 note-ons in one block sound as many keys as the polyphony allows, the
// same as notes struck 50 ms apart.
TEST_F(SynthBlocks, NotesInOneBlockAndNotesApartSoundThePolyphony) {
  for (const double polyphony : {8.0, 15.0}) {
    for (const uint32_t apart : {0u, 2400u}) {
      SCOPED_TRACE(testing::Message() << "polyphony " << polyphony << " apart " << apart);
      build();
      InputQueue setup;
      setup.push(param_value_event(80, polyphony));
      run(setup, 64);
      for (int k = 0; k < 32; ++k) {
        InputQueue on;
        on.push(note_on_event(static_cast<int16_t>(40 + k), 0.9, 0));
        if (apart == 0) {
          for (++k; k < 32; ++k) on.push(note_on_event(static_cast<int16_t>(40 + k), 0.9, 0));
        }
        run(on, kMaxFrames);
        for (uint32_t done = kMaxFrames; done < apart; done += kMaxFrames) run(kMaxFrames);
      }
      run(kMaxFrames);  // past every 5 ms fade
      std::size_t sounding = 0;
      for (const auto& v : engine().voices) sounding += voice_is_sounding(*v) ? 1 : 0;
      EXPECT_EQ(sounding, static_cast<std::size_t>(polyphony));
    }
  }
}

// Osc1 Type 1 is the retired "Sine" type, which a state load rewrites to the
// Classic sine (Type 0, Waveform 4): live it must already sound that way, so a
// saved and reloaded project sounds as it did. It is no saw (Type 0).
TEST_F(SynthBlocks, OscTypeOneSoundsTheSameAfterAStateRoundTrip) {
  auto render = [&] {
    dsp::seed_thread_random(77);
    InputQueue on;
    on.push(note_on_event(57, 0.9, 0));
    run(on, kMaxFrames);
    std::vector<float> out = left;
    run(kMaxFrames);
    out.insert(out.end(), left.begin(), left.end());
    return out;
  };
  InputQueue type;
  type.push(param_value_event(0, 1.0));  // Osc1 Type
  run(type, 16);
  const std::vector<float> live = render();
  const std::string saved = synth_state_save(*shared);

  build();
  ASSERT_TRUE(synth_state_load(*shared, std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size())));
  EXPECT_EQ(shared->params.get(0), 0.0) << "the load rewrites the retired type";
  run(16);
  const std::vector<float> reloaded = render();
  EXPECT_EQ(live, reloaded);

  build();
  run(16);
  const std::vector<float> saw = render();
  EXPECT_NE(live, saw);
}

// A long Amp EG release after the note-off: with the noise off it scales
// nothing audible (each oscillator follows its own envelope, here released at
// once), so the voice ends with its oscillators' envelopes instead of staying
// busy and silent for five seconds; with the noise on, the noise sounds the
// release out.
TEST_F(SynthBlocks, AnAmpReleaseThatReachesNothingDoesNotHoldTheVoice) {
  for (const bool noise : {false, true}) {
    SCOPED_TRACE(noise);
    build();
    InputQueue setup;
    setup.push(param_value_event(49, 5.0));                 // AmpEG Release
    setup.push(param_value_event(125, noise ? 1.0 : 0.0));  // Noise Enabled
    setup.push(param_value_event(120, 0.5));                // Noise Level
    run(setup, 16);
    InputQueue on;
    on.push(note_on_event(60, 0.9, 0));
    run(on, kMaxFrames);
    InputQueue off;
    off.push(note_off_event(60, 0.0, 0));
    run(off, kMaxFrames);
    for (int i = 0; i < 4; ++i) run(kMaxFrames);
    std::size_t sounding = 0;
    for (const auto& v : engine().voices) sounding += voice_is_sounding(*v) ? 1 : 0;
    EXPECT_EQ(sounding, noise ? 1u : 0u);
    const bool heard = std::any_of(left.begin(), left.end(), [](float x) { return x != 0.0f; });
    EXPECT_EQ(heard, noise);
  }
}

TEST_F(SynthBlocks, PendingWavetableIsInstalledWithoutWaitingForABusySlot) {
  run();
  struct Table : dsp::WavetableSource {
    uint32_t frame_count() const override { return 1; }
    uint32_t frame_len() const override { return 8; }
    uint32_t level_count() const override { return 1; }
    float read(uint32_t, uint32_t, float) const override { return 0.0f; }
  };
  auto table = std::make_shared<const Table>();
  synth_lock_slot(*shared, 2, table, std::string("/tmp/t.wav"));

  // Another thread holds the slot's lock: the block neither waits for it nor
  // needs it to take the table.
  std::promise<void> locked, release;
  std::thread holder([&] {
    std::lock_guard<std::mutex> g(shared->wavetable_slots[2].lock);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  run(16);
  EXPECT_EQ(engine().user_wavetables[2], table);
  release.set_value();
  holder.join();

  run(16);
  EXPECT_EQ(engine().user_wavetables[2], table);
  EXPECT_FALSE(shared->has_pending_wavetable(2));
  EXPECT_EQ(shared->custom_wavetable(2), table) << "the slot keeps its own reference";
}

TEST_F(SynthBlocks, ScaleFileSelectionUsesTheScalesReadAtActivation) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvane-scales-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "orvane" / "scales");
  std::ofstream(dir / "orvane" / "scales" / "a.scl") << "! a.scl\nTest scale\n2\n150.0\n2/1\n";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  build();
  std::filesystem::remove_all(dir);  // nothing is read after activation

  run();
  EXPECT_EQ(engine().params.custom_scale, nullptr);
  InputQueue select;
  select.push(param_value_event(kSclFile, 1.0));
  run(select, 16);
  ASSERT_NE(engine().params.custom_scale, nullptr);
  EXPECT_EQ(engine().params.custom_scale->cents.size(), 3u);
  for (const auto& v : engine().voices) EXPECT_EQ(v->scale, engine().params.custom_scale);

  InputQueue none;
  none.push(param_value_event(kSclFile, 0.0));
  run(none, 16);
  EXPECT_EQ(engine().params.custom_scale, nullptr);
  for (const auto& v : engine().voices) EXPECT_NE(v->scale->cents.size(), 3u);  // back to a built-in scale
}

TEST_F(SynthBlocks, NoAllocationAfterWarmUpWithThirtyTwoNotesAndSteals) {
  // Queues are filled before counting: the host's allocations are not ours.
  std::vector<std::unique_ptr<InputQueue>> blocks;
  for (int round = 0; round < 4; ++round) {
    auto on = std::make_unique<InputQueue>();
    for (int k = 0; k < 32; ++k) on->push(note_on_event(static_cast<int16_t>(36 + k + round), 0.9, k * 8));
    blocks.push_back(std::move(on));
    auto off = std::make_unique<InputQueue>();
    for (int k = 0; k < 32; k += 2) off->push(note_off_event(static_cast<int16_t>(36 + k + round), 0.0, k * 8));
    off->push(midi_event(0xE0, 0, 0x50, 100)).push(midi_event(0xB0, 1, 90, 200));
    blocks.push_back(std::move(off));
  }
  // Warm-up: the first refresh, the first notes, the first steals.
  run(kMaxFrames);
  for (const auto& q : blocks) run(*q, kMaxFrames);

  AllocWatch::begin_counting();
  for (int repeat = 0; repeat < 2; ++repeat)
    for (const auto& q : blocks) run(*q, kMaxFrames);
  const std::size_t allocations = AllocWatch::end_counting();
  EXPECT_EQ(allocations, 0u) << "counted by " << AllocWatch::mechanism();
}

TEST_F(SynthBlocks, KnobMovesDoNotAllocateAfterWarmUp) {
  InputQueue on;
  for (int k = 0; k < 8; ++k) on.push(note_on_event(static_cast<int16_t>(48 + k), 0.9, 0));
  run(on, kMaxFrames);
  // One parameter of most sections, each moved between its ends; a refresh
  // of any of them must not rebuild (and so copy) the voices' scales.
  std::vector<std::unique_ptr<InputQueue>> moves;
  for (uint16_t id : {32, 39, 45, 77, 61, 0, 2, 46, 51, 83, 160, 328, 130, 119, 142, 81, 133, 623}) {
    const ParamSpec* spec = synth_param_spec(id);
    ASSERT_NE(spec, nullptr) << id;
    for (const double v : {spec->min, spec->max}) {
      auto q = std::make_unique<InputQueue>();
      q->push(param_value_event(id, v));
      moves.push_back(std::move(q));
    }
  }
  for (const auto& q : moves) run(*q, 64);

  AllocWatch::begin_counting();
  for (const auto& q : moves) run(*q, 64);
  EXPECT_EQ(AllocWatch::end_counting(), 0u);
}

TEST_F(SynthBlocks, SpectrumOnlyIntoTheInstancesOwnSlot) {
  const std::string name = "/orvane-synth-proc-test-" + std::to_string(getpid());
  ASSERT_TRUE(billboard_init(name).ok());
  const Billboard* board = billboard_attached();
  ASSERT_NE(board, nullptr);
  billboard_set_request_flags(board, kRequestSpectrum);
  // Another instance holds slot 0.
  const auto other = billboard_claim_slot(board, 77, 11, kContentSpectrum, std::nullopt);
  ASSERT_TRUE(other.has_value());
  ASSERT_EQ(other->slot_index, 0u);
  const uint64_t other_seq = board->layout->slots[0].spectrum_seq;

  InputQueue note;
  note.push(note_on_event(60, 1.0));
  build(std::nullopt);  // no free slot was found for this instance
  run(note, 256);
  run(256);
  EXPECT_EQ(board->layout->slots[0].spectrum_seq, other_seq);

  const auto own = billboard_claim_slot(board, 78, 11, kContentSpectrum, std::nullopt);
  ASSERT_TRUE(own.has_value());
  build(own);
  run(note, 256);
  EXPECT_EQ(board->layout->slots[0].spectrum_seq, other_seq);
  const auto published = billboard_read_spectrum(board, own->slot_index);
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(published->count, 256u);
  EXPECT_GT(board->layout->slots[own->slot_index].spectrum_seq, 0u);
  shm_unlink(name.c_str());
}

}  // namespace
}  // namespace orvane::synth
