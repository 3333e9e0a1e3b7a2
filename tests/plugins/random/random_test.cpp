// The random-note generator: note-ons spaced by note plus pause at the
// transport's tempo, note-offs after the note, keys inside the range and
// every key of a range drawn, a reset ending the sounding note, its note
// port, value texts, the whole-number rule, state and presets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "host/test_host.h"
#include "plugins/random/generator.h"
#include "plugins/random/plugin.h"
#include "tone_and_pitch/preset_cases.h"

namespace orvane::random {
namespace {

using testhost::BlockOptions;
using testhost::Channels;
using testhost::Host;
using testhost::InputQueue;
using testhost::Instance;
using testhost::Module;
using testhost::OutputQueue;

// A module entry in this program that offers the generator alone.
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

struct Played {
  uint64_t time;
  bool on;
  int16_t key;
};

class RandomHost : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = Module::from_entry(&kEntry);
    ASSERT_TRUE(m) << m.error();
    module_ = std::move(*m);
    inst_ = Instance::create(*module_, host_, "com.orvane.random");
    ASSERT_NE(inst_, nullptr);
    ASSERT_TRUE(inst_->init());
  }
  void TearDown() override {
    inst_.reset();
    module_.reset();
  }
  void set(std::initializer_list<std::pair<clap_id, double>> values) {
    InputQueue q;
    for (const auto& [id, v] : values) q.push(testhost::param_value_event(id, v));
    inst_->flush(&q);
  }
  double value(clap_id id) {
    double v = -1;
    EXPECT_TRUE(inst_->params()->get_value(inst_->plugin(), id, &v));
    return v;
  }
  // Runs blocks and collects the note events with absolute times.
  void run(uint32_t blocks, uint32_t frames, const clap_event_transport_t* transport, std::vector<Played>& played) {
    std::vector<Channels> in;
    std::vector<Channels> out{Channels(2, std::vector<float>(frames, 1.0f))};
    BlockOptions options;
    options.transport = transport;
    for (uint32_t b = 0; b < blocks; ++b) {
      OutputQueue events;
      ASSERT_NE(inst_->process_block(frames, in, out, nullptr, &events, options), CLAP_PROCESS_ERROR);
      for (size_t i = 0; i < events.size(); ++i) {
        const clap_event_note_t* n = events.note(i);
        ASSERT_NE(n, nullptr);
        ASSERT_TRUE(n->header.type == CLAP_EVENT_NOTE_ON || n->header.type == CLAP_EVENT_NOTE_OFF);
        EXPECT_LT(n->header.time, frames);
        played.push_back({position_ + n->header.time, n->header.type == CLAP_EVENT_NOTE_ON, n->key});
      }
      for (const auto& ch : out[0])
        for (float s : ch) ASSERT_EQ(s, 0.0f);
      position_ += frames;
    }
  }

  Host host_;
  std::unique_ptr<Module> module_;
  std::unique_ptr<Instance> inst_;
  uint64_t position_ = 0;
};

clap_event_transport_t transport_at(double tempo, uint16_t num, uint16_t denom) {
  clap_event_transport_t t{};
  t.header.size = sizeof t;
  t.header.type = CLAP_EVENT_TRANSPORT;
  t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
  t.tempo = tempo;
  t.tsig_num = num;
  t.tsig_denom = denom;
  return t;
}

TEST_F(RandomHost, NotesFollowTheTransportsTempoAndStayInRange) {
  struct Case {
    double tempo;
    uint16_t num, denom;
    double rate;
    double note_length, pause_length;
    uint64_t note, pause;  // samples
  };
  const Case cases[] = {
      {90.0, 4, 4, 48000.0, 0, 1, 8000, 16000},    // 1/16 and 1/8 at 90 BPM
      {120.0, 4, 4, 48000.0, 2, 0, 24000, 6000},   // 1/4 and 1/16 at 120 BPM
      {120.0, 3, 4, 44100.0, 5, 3, 66150, 44100},  // a bar of 3/4 and 1/2 note
      {90.0, 6, 8, 48000.0, 1, 5, 16000, 96000},   // 1/8 and a bar of 6/8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tempo << " BPM " << c.num << "/" << c.denom);
    TearDown();
    SetUp();
    position_ = 0;
    set({{kNoteLength, c.note_length}, {kPauseLength, c.pause_length}, {kLowestNote, 50}, {kHighestNote, 55}});
    ASSERT_TRUE(inst_->activate(c.rate, 1, 512));
    ASSERT_TRUE(inst_->start_processing());
    const clap_event_transport_t t = transport_at(c.tempo, c.num, c.denom);
    std::vector<Played> played;
    const uint64_t cycle = c.note + c.pause;
    run(static_cast<uint32_t>(6 * cycle / 512 + 1), 512, &t, played);
    std::vector<uint64_t> ons;
    for (size_t i = 0; i < played.size(); ++i) {
      if (!played[i].on) continue;
      ons.push_back(played[i].time);
      EXPECT_GE(played[i].key, 50);
      EXPECT_LE(played[i].key, 55);
      if (i + 1 < played.size()) {
        EXPECT_FALSE(played[i + 1].on);
        EXPECT_EQ(played[i + 1].key, played[i].key);
        EXPECT_EQ(played[i + 1].time - played[i].time, c.note) << "note-off after the note";
      }
    }
    ASSERT_GE(ons.size(), 6u);
    for (size_t i = 0; i < ons.size(); ++i) EXPECT_EQ(ons[i], i * cycle);
  }
}

TEST_F(RandomHost, WithoutATransportItPlays120BeatsIn4_4) {
  set({{kNoteLength, 5}, {kPauseLength, 0}});
  ASSERT_TRUE(inst_->activate(48000.0, 1, 1024));
  std::vector<Played> played;
  run(200, 1024, nullptr, played);
  ASSERT_GE(played.size(), 3u);
  EXPECT_EQ(played[1].time, 96000u);  // a bar of 4/4 at 120 BPM
  EXPECT_EQ(played[2].time, 102000u);
}

TEST_F(RandomHost, AResetEndsTheSoundingNoteAtTheNextBlock) {
  set({{kNoteLength, 7}});
  ASSERT_TRUE(inst_->activate(48000.0, 1, 256));
  std::vector<Played> played;
  run(4, 256, nullptr, played);
  ASSERT_EQ(played.size(), 1u);
  ASSERT_TRUE(played[0].on);
  const int16_t sounding = played[0].key;
  inst_->reset();
  played.clear();
  run(1, 256, nullptr, played);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_FALSE(played[0].on);
  EXPECT_EQ(played[0].key, sounding);
  EXPECT_EQ(played[0].time, 1024u);
  EXPECT_TRUE(played[1].on);
  EXPECT_EQ(played[1].time, 1024u);
}

TEST(RandomGeneratorKeys, EveryKeyOfARangeIsDrawnEitherWayRound) {
  for (const auto& [lo, hi] : std::vector<std::pair<uint32_t, uint32_t>>{{60, 84}, {84, 60}, {0, 127}, {64, 64}}) {
    SCOPED_TRACE(::testing::Message() << lo << " to " << hi);
    RandomGenerator g(48000.0, 12345);
    const GeneratorSettings s{0, 0, lo, hi};
    std::map<int16_t, int> counts;
    int notes = 0;
    while (notes < 2000)
      generator_process(g, s, Timing{}, 512, [&](const NoteEvent& e) {
        if (!e.on) return;
        ++notes;
        ++counts[e.key];
      });
    const int16_t a = static_cast<int16_t>(std::min(lo, hi)), b = static_cast<int16_t>(std::max(lo, hi));
    EXPECT_EQ(counts.begin()->first, a);
    EXPECT_EQ(counts.rbegin()->first, b);
    if (b - a + 1 <= 25) {
      EXPECT_EQ(counts.size(), static_cast<size_t>(b - a + 1)) << "a key never came";
    }
  }
}

TEST_F(RandomHost, ItsOneNotePortIsAnOutput) {
  const clap_plugin_note_ports_t* ports = inst_->note_ports();
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(ports->count(inst_->plugin(), true), 0u);
  ASSERT_EQ(ports->count(inst_->plugin(), false), 1u);
  clap_note_port_info_t info;
  ASSERT_TRUE(ports->get(inst_->plugin(), 0, false, &info));
  EXPECT_EQ(info.supported_dialects, uint32_t{CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI});
  EXPECT_EQ(info.preferred_dialect, uint32_t{CLAP_NOTE_DIALECT_CLAP});
  EXPECT_FALSE(ports->get(inst_->plugin(), 0, true, &info));
  EXPECT_FALSE(ports->get(inst_->plugin(), 1, false, &info));
}

TEST_F(RandomHost, RowsAreSteppedEnumerationsKeepingWholeNumbers) {
  for (uint32_t i = 0; i < 4; ++i) {
    clap_param_info_t info{};
    ASSERT_TRUE(inst_->params()->get_info(inst_->plugin(), i, &info));
    EXPECT_NE(info.flags & CLAP_PARAM_IS_STEPPED, 0u);
    EXPECT_NE(info.flags & CLAP_PARAM_IS_ENUM, 0u);
  }
  set({{kLowestNote, 47.5}, {kHighestNote, 200.0}, {kNoteLength, 5.5}, {kPauseLength, -2.0}});
  EXPECT_EQ(value(kLowestNote), 48.0);
  EXPECT_EQ(value(kHighestNote), 127.0);
  EXPECT_EQ(value(kNoteLength), 6.0);
  EXPECT_EQ(value(kPauseLength), 0.0);
}

TEST_F(RandomHost, StateTakesItsObjectFormOnlyAndRoundsValues) {
  auto load = [&](const std::string& text) {
    testhost::InStream in(text);
    return inst_->state()->load(inst_->plugin(), in.clap());
  };
  EXPECT_TRUE(load("orvane-random-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{\"Lowest note\":47.5}}"));
  EXPECT_EQ(value(kLowestNote), 48.0);
  EXPECT_EQ(value(kHighestNote), 72.0);
  EXPECT_FALSE(load("orvane-random-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":[1,2,40,80]}"));
  EXPECT_EQ(value(kLowestNote), 48.0);
  EXPECT_TRUE(load("{\"params\":{\"Lowest note\":-3}}"));
  EXPECT_EQ(value(kLowestNote), 0.0);
}

TEST(RandomTexts, LengthAndNoteNamesBothWays) {
  EXPECT_EQ(format_param_value(kNoteLength, 0.0), "1/16 note");
  EXPECT_EQ(format_param_value(kPauseLength, 5.0), "1 bar");
  EXPECT_EQ(format_param_value(kNoteLength, 7.0), "4 bars");
  EXPECT_EQ(format_param_value(kLowestNote, 0.0), "C-1");
  EXPECT_EQ(format_param_value(kLowestNote, 48.0), "C3");
  EXPECT_EQ(format_param_value(kHighestNote, 60.0), "C4");
  EXPECT_EQ(format_param_value(kHighestNote, 127.0), "G9");
  EXPECT_EQ(format_param_value(kHighestNote, 61.7), "C#4");
  struct Case {
    uint32_t id;
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {kNoteLength, "1 bar", 5.0}, {kNoteLength, " whole NOTE ", 4.0},
      {kPauseLength, "3", 3.0},    {kNoteLength, "3 bars", std::nullopt},
      {kLowestNote, "C4", 60.0},   {kLowestNote, "c#4", 61.0},
      {kLowestNote, "Db4", 61.0},  {kLowestNote, "C-1", 0.0},
      {kHighestNote, "G9", 127.0}, {kHighestNote, "G#9", std::nullopt},
      {kHighestNote, "64", 64.0},  {kHighestNote, "H2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_param_text(c.id, c.text), c.want) << c.text;
}

TEST(RandomPresets, BadFilesFailWithTheirMessagesAndChangeNothing) {
  RandomShared shared;
  set_param(shared.params, kLowestNote, 40.0, false);
  testing_presets::bad_presets_fail_and_change_nothing("random", shared, load_preset);
}

TEST(RandomPresets, ASavedPresetLoadsBackAndValuesAreWhole) {
  testing_presets::PresetDir dir("random");
  RandomShared shared;
  const auto path = dir.write("p.opreset",
                              "{\"format\": \"orvane-random-preset\", \"version\": 1, \"state\": "
                              "{\"Lowest note\": 47.5, \"Highest note\": 90.2}}");
  ASSERT_TRUE(load_preset(shared, path));
  EXPECT_EQ(shared.params.get(kLowestNote), 48.0);
  EXPECT_EQ(shared.params.get(kHighestNote), 90.0);
  EXPECT_EQ(shared.params.get(kNoteLength), 5.0);
  ASSERT_TRUE(save_preset(shared, dir.path("q.opreset")));
  RandomShared other;
  ASSERT_TRUE(load_preset(other, dir.path("q.opreset")));
  EXPECT_EQ(other.params.get(kLowestNote), 48.0);
  EXPECT_EQ(other.params.get(kHighestNote), 90.0);
}

}  // namespace
}  // namespace orvane::random
