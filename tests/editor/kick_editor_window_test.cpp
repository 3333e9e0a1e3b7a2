// The kick's editor as a whole: its update (gestures as the host hears them,
// kit edits, instrument blocks, the envelope selection) and its window
// (texts, pointer gestures into the real view, pictures).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/framework/preset_files.h"
#include "editor/headless_editor.h"
#include "widgets/common.h"
#include "plugins/kick/editor/editor.h"
#include "plugins/kick/note_names.h"
#include "plugins/kick/params.h"
#include "plugins/kick/processor.h"
#include "plugins/kick/shared_state.h"
#include "plugins/kick/state.h"
#include "host/alloc_watch.h"
#include "host/event_queues.h"

namespace orvane::kick {
namespace {

using testeditor::HeadlessEditor;
namespace fs = std::filesystem;
using M = KickMessage;

// A host that counts what the notifier tells it, and notes every call made
// to it while the kit's lock is held: none may be.
struct KitHost {
  KickSharedState* shared = nullptr;
  int value_rescans = 0;
  int port_rescans = 0;
  int restarts = 0;
  int dirty = 0;
  int note_names_changed = 0;
  size_t names_seen = 0;
  int calls_under_lock = 0;
  clap_host_t host{};
  clap_host_params_t params{};
  clap_host_audio_ports_t ports{};
  clap_host_state_t state{};
  clap_host_note_name_t note_name{};

  void reset_counts() { value_rescans = port_rescans = restarts = dirty = note_names_changed = calls_under_lock = 0; }

  static KitHost& of(const clap_host_t* h) { return *static_cast<KitHost*>(h->host_data); }
  // Whether another thread (the window's, here the test's) holds the kit.
  void check_lock() {
    if (shared->bank_lock.try_lock()) {
      shared->bank_lock.unlock();
    } else {
      ++calls_under_lock;
    }
  }

  KitHost() {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "kit";
    host.vendor = "test";
    host.url = "";
    host.version = "1";
    host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
      KitHost& self = of(h);
      const std::string_view s(id);
      if (s == CLAP_EXT_PARAMS) return &self.params;
      if (s == CLAP_EXT_AUDIO_PORTS) return &self.ports;
      if (s == CLAP_EXT_STATE) return &self.state;
      if (s == CLAP_EXT_NOTE_NAME) return &self.note_name;
      return nullptr;
    };
    host.request_restart = [](const clap_host_t* h) { ++of(h).restarts; };
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t* h) { of(h).check_lock(); };
    params.rescan = [](const clap_host_t* h, uint32_t flags) {
      if (flags & CLAP_PARAM_RESCAN_VALUES) ++of(h).value_rescans;
    };
    params.clear = [](const clap_host_t*, clap_id, uint32_t) {};
    params.request_flush = [](const clap_host_t* h) { of(h).check_lock(); };
    ports.is_rescan_flag_supported = [](const clap_host_t*, uint32_t) { return true; };
    ports.rescan = [](const clap_host_t* h, uint32_t) { ++of(h).port_rescans; };
    state.mark_dirty = [](const clap_host_t* h) { ++of(h).dirty; };
    // A host that reads the names the moment it hears they changed.
    note_name.changed = [](const clap_host_t* h) {
      KitHost& self = of(h);
      ++self.note_names_changed;
      self.names_seen = kick_note_names(*self.shared).size();
    };
  }
};

struct KickWindow : HeadlessEditor<KickEditor, KickSharedState> {
  KitHost host;

  KickWindow() : HeadlessEditor("kick_editor", {1024, 760}) {
    host.shared = shared.get();
    shared->params.notifier.attach(&host.host);
    editor.render_previews_inline();
    editor.first_task();
    rebuild();
  }
  ~KickWindow() { shared->params.notifier.detach(); }

  // The host's main thread runs what the window posted.
  void main_thread() { shared->params.notifier.on_main_thread(); }
  double value(uint32_t id) const { return shared->params.get(id); }
  size_t count() {
    std::lock_guard lock(shared->bank_lock);
    return shared->bank.instruments.size();
  }
  std::vector<std::string> names() {
    std::lock_guard lock(shared->bank_lock);
    std::vector<std::string> out;
    for (const KickInstrument& i : shared->bank.instruments) out.push_back(i.name);
    return out;
  }
  KickOsc& osc(size_t inst, size_t layer, size_t k) { return shared->bank.instruments[inst].layers[layer].osc[k]; }
  // L1's first oscillator gets a frequency curve, and the audio thread the kit.
  void l1_frequency_curve(std::vector<dsp::EnvPoint> points) {
    std::lock_guard lock(shared->bank_lock);
    osc(0, 0, 0).mod.freq_env = dsp::Envelope{std::move(points)};
    kick_publish_bank_locked(*shared);
  }
};

// The instance's audio thread: a processor of the window's kit that runs
// blocks of 256 frames with the host's events, counting the heap operations
// of each, and plays what it adopted.
struct KitPlayer {
  KickSharedState& shared;
  std::unique_ptr<KickProcessor> proc;
  std::vector<float> left = std::vector<float>(256);

  explicit KitPlayer(KickSharedState& s) : shared(s), proc(kick_new_processor(s, 48000, 256, std::nullopt)) {}
  size_t block(const testhost::InputQueue& in = testhost::InputQueue{}) {
    float* channels[1] = {left.data()};
    clap_audio_buffer_t out_buffer{};
    out_buffer.data32 = channels;
    out_buffer.channel_count = 1;
    testhost::OutputQueue out;
    clap_process_t p{};
    p.frames_count = 256;
    p.audio_outputs = &out_buffer;
    p.audio_outputs_count = 1;
    p.in_events = in.clap();
    p.out_events = out.clap();
    testhost::AllocWatch::begin_counting();
    process_block(*proc, shared, clap::Process(&p));
    return testhost::AllocWatch::end_counting();
  }
  // The host automates one parameter in the next block.
  void automate(uint32_t id, double value) {
    testhost::InputQueue in;
    in.push(testhost::param_value_event(id, value));
    block(in);
  }
  const KickBank& played() const { return proc->engine.kit->bank; }
};

// ---- construction ----

TEST(KickEditorState, AFreshEditorEditsL1sFirstOscillatorAmpAndPreviewsOnlyIt) {
  KickWindow w;
  const KickEditor& e = w.editor;
  EXPECT_TRUE(e.envelope_selected);
  EXPECT_EQ(e.envelope_target, 0);
  EXPECT_EQ(e.edit_layer, 0);
  EXPECT_FALSE(e.edit_second_osc);
  for (size_t l = 0; l < 3; ++l)
    for (size_t s = 0; s < 3; ++s) {
      EXPECT_EQ(e.preview_sources[l][s], l == 0 && s == 0) << l << s;
      EXPECT_EQ(e.last_targets[l][s], l == 0 && s == 0 ? 0 : kNoTarget) << l << s;
    }
  EXPECT_EQ(e.presets.key, "kick");
  // The fresh kit's preview is there from the first frame.
  ASSERT_TRUE(e.previews().preview());
  EXPECT_EQ(e.previews().preview()->size(), kPreviewValues);

  // Parameter 2 past the last instrument: no name to edit.
  auto shared = kick_new_shared_state();
  {
    std::lock_guard lock(shared->bank_lock);
    shared->bank.instruments[0].name = "Boom";
  }
  EXPECT_EQ(KickEditor(shared).instrument_name, "Boom");
  shared->params.store_raw(2, 5);
  EXPECT_EQ(KickEditor(shared).instrument_name, "");
}

// ---- gestures, as the host's next flush hears them ----

TEST(KickEditorUpdate, EveryControlReachesTheHostInsideAGesture) {
  struct Case {
    const char* name;
    std::vector<M> messages;
    std::string heard;
  };
  const std::vector<Case> cases = {
      {"a drag: begin once, values, end",
       {editor::ParamChanged{36, 0.5f}, editor::ParamChanged{36, 0.25f}, editor::ParamReleased{36}},
       "b36 v36=0.25 e36"},
      {"a release without a drag ends nothing", {editor::ParamReleased{36}}, ""},
      {"a toggle is one whole gesture", {msg::ParamToggled{6, false}}, "b6 v6=0.00 e6"},
      {"the waveform list", {msg::WaveformSelected{34, 3}}, "b34 v34=3.00 e34"},
      {"the filter list", {msg::FilterTypeSelected{39, 2}}, "b39 v39=2.00 e39"},
      {"the distortion list", {msg::DistortionTypeSelected{42, 6}}, "b42 v42=6.00 e42"},
      {"the noise list of the shown layer", {msg::LayerTabSelected{1}, msg::NoiseTypeSelected{2}}, "b86 v86=2.00 e86"},
      {"the instrument list", {msg::InstrumentSelected{0}}, "b2 v2=0.00 e2"},
      {"values are held to their rows",
       {editor::ParamChanged{3, 9000.0f}, editor::ParamReleased{3}},
       "b3 v3=4000.00 e3"},
  };
  for (const Case& c : cases) {
    KickWindow w;
    for (const M& m : c.messages) w.apply(m);
    EXPECT_EQ(w.drain(), c.heard) << c.name;
    EXPECT_FALSE(w.editor.gesture_open.any_open()) << c.name;
  }
}

TEST(KickEditorUpdate, MovingAnOscillatorsFrequencyKeepsItsCurvesFrequencies) {
  struct Case {
    const char* name;
    uint8_t mode;
    float from, to;
    std::vector<float> values, controls;  // after the move
    float kit_base = 0;                   // the kit's own copy, when it lags the value
  };
  const std::vector<Case> cases = {
      {"1000 to 2000 Hz halves every value", 0, 1000, 2000, {0.5f, 0.25f, 0.05f}, {0.25f, -0.1f, 1.0f}},
      {"2000 to 1000 Hz doubles, held to 1; control values are not",
       0,
       2000,
       1000,
       {1.0f, 1.0f, 0.2f},
       {1.0f, -0.4f, 4.0f}},
      {"a curve in octaves stays", 1, 1000, 2000, {1.0f, 0.5f, 0.1f}, {0.5f, -0.2f, 2.0f}},
      {"an unchanged frequency leaves it", 0, 1000, 1000, {1.0f, 0.5f, 0.1f}, {0.5f, -0.2f, 2.0f}},
      {"a host move from 3000 Hz the kit has not followed yet: the curve follows both moves",
       0,
       1000,
       2000,
       {1.0f, 0.75f, 0.15f},
       {0.75f, -0.3f, 3.0f},
       3000},
  };
  for (const Case& c : cases) {
    KickWindow w;
    kick_set_param(*w.shared, 35, false, c.from);
    {
      std::lock_guard lock(w.shared->bank_lock);
      KickOsc& o = w.osc(0, 0, 0);
      o.mod.base_freq_hz = c.kit_base > 0 ? c.kit_base : c.from;
      o.mod.freq_env_mode = c.mode;
      o.mod.freq_env = dsp::Envelope{{{0, 1.0f, 0.33f, 0.5f}, {0.5f, 0.5f, 0.33f, -0.2f}, {1, 0.1f, 0.33f, 2.0f}}};
    }
    const uint64_t generation = w.shared->bank_generation.load();
    w.apply(editor::ParamChanged{35, c.to});
    w.apply(editor::ParamReleased{35});
    EXPECT_EQ(w.drain(), "b35 v35=" + format_number(c.to, 2) + " e35") << c.name;
    std::lock_guard lock(w.shared->bank_lock);
    const KickOsc& o = w.osc(0, 0, 0);
    EXPECT_EQ(o.mod.base_freq_hz, c.to) << c.name;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(o.mod.freq_env->points[i].v, c.values[i]) << c.name << " point " << i;
      EXPECT_FLOAT_EQ(o.mod.freq_env->points[i].cp_v, c.controls[i]) << c.name << " point " << i;
    }
    EXPECT_EQ(w.shared->bank_generation.load() > generation, c.from != c.to) << c.name;
  }
}

// ---- instruments: blocks, selection, and what the host hears ----

// A kit of three instruments "A", "B", "C" whose lengths are 110, 220 and
// 330 ms, instrument `active` selected, the humanizer set.
void three_instruments(KickWindow& w, size_t active) {
  for (int i = 0; i < 2; ++i) w.apply(msg::AddInstrument{});
  const char* names[] = {"A", "B", "C"};
  for (uint8_t i = 0; i < 3; ++i) {
    w.apply(msg::InstrumentSelected{i});
    w.apply(msg::InstrumentNameChanged{names[i]});
    kick_set_param(*w.shared, i * kRowsPerInstrument + kRowLength, false, 110.0 * (i + 1));
  }
  kick_set_param(*w.shared, kRowHumanizerTiming, false, 12.5);
  w.apply(msg::InstrumentSelected{static_cast<uint8_t>(active)});
  w.drain();
  w.main_thread();
  w.host.reset_counts();
}

std::vector<double> lengths(KickWindow& w, size_t n) {
  std::vector<double> out;
  for (size_t i = 0; i < n; ++i) out.push_back(w.value(static_cast<uint32_t>(i * kRowsPerInstrument + kRowLength)));
  return out;
}

TEST(KickEditorUpdate, InstrumentEditsMoveTheBlocksSelectAndAreOneValueRescan) {
  struct Case {
    const char* name;
    size_t active;
    M message;
    std::vector<std::string> names;
    std::vector<double> lengths;  // the blocks of every instrument slot shown
    size_t selected;
    std::string name_field;
    int rescans;
  };
  const double d = 300;  // a fresh block's length
  const std::vector<Case> cases = {
      {"add appends a default and selects it",
       0,
       msg::AddInstrument{},
       {"A", "B", "C", ""},
       {110, 220, 330, d},
       3,
       "",
       1},
      {"dup copies the block and selects the copy",
       0,
       msg::DuplicateInstrument{},
       {"A", "B", "C", "A"},
       {110, 220, 330, 110},
       3,
       "A",
       1},
      {"delete moves the later blocks down", 0, msg::DeleteInstrument{}, {"B", "C"}, {220, 330, d}, 0, "B", 1},
      {"deleting the last of three selects index 1", 2, msg::DeleteInstrument{}, {"A", "B"}, {110, 220, d}, 1, "B", 1},
      {"clear resets the block in place", 1, msg::ClearInstrument{}, {"A", "", "C"}, {110, d, 330}, 1, "", 1},
      {"copy changes nothing the host sees", 1, msg::CopyInstrument{}, {"A", "B", "C"}, {110, 220, 330}, 1, "B", 0},
  };
  for (const Case& c : cases) {
    KickWindow w;
    three_instruments(w, c.active);
    w.apply(c.message);
    EXPECT_EQ(w.names(), c.names) << c.name;
    EXPECT_EQ(lengths(w, c.lengths.size()), c.lengths) << c.name;
    EXPECT_EQ(w.value(kRowActiveInstrument), static_cast<double>(c.selected)) << c.name;
    EXPECT_EQ(w.editor.instrument_name, c.name_field) << c.name;
    EXPECT_EQ(w.value(kRowHumanizerTiming), 12.5) << c.name << ": the kit's own rows stay";
    EXPECT_EQ(w.host.value_rescans, 0) << c.name << ": nothing reaches the host off its main thread";
    w.main_thread();
    EXPECT_EQ(w.host.value_rescans, c.rescans) << c.name;
    EXPECT_EQ(w.host.port_rescans, 0) << c.name << ": the ports never change with the kit";
    EXPECT_EQ(w.host.restarts, 0) << c.name;
    EXPECT_EQ(w.host.calls_under_lock, 0) << c.name;
    if (c.rescans > 0) {
      EXPECT_EQ(w.host.note_names_changed, 1) << c.name;
      EXPECT_GE(w.host.dirty, 1) << c.name;
    }
  }
}

TEST(KickEditorUpdate, EditsThatFindNoInstrumentOrNoRoomChangeNothing) {
  struct Case {
    const char* name;
    M message;
    bool full;    // sixteen instruments
    bool past;    // parameter 2 past the last instrument
    bool single;  // one instrument
  };
  const std::vector<Case> cases = {
      {"delete the only instrument", msg::DeleteInstrument{}, false, false, true},
      {"a 17th by add", msg::AddInstrument{}, true, false, false},
      {"a 17th by dup", msg::DuplicateInstrument{}, true, false, false},
      {"copy past the end", msg::CopyInstrument{}, false, true, false},
      {"paste past the end", msg::PasteInstrument{}, false, true, false},
      {"clear past the end", msg::ClearInstrument{}, false, true, false},
      {"delete past the end", msg::DeleteInstrument{}, false, true, false},
      {"dup past the end", msg::DuplicateInstrument{}, false, true, false},
  };
  for (const Case& c : cases) {
    KickWindow w;
    if (!c.single) three_instruments(w, 0);
    if (c.full)
      while (w.count() < kMaxInstruments) w.apply(msg::AddInstrument{});
    w.apply(msg::CopyInstrument{});  // a clipboard to paste
    if (c.past) w.shared->params.store_raw(kRowActiveInstrument, 7);
    w.main_thread();
    const uint64_t generation = w.shared->bank_generation.load();
    const std::vector<std::string> before = w.names();
    const std::string trace_before = w.drain();
    w.host.value_rescans = 0;
    w.apply(c.message);
    w.main_thread();
    EXPECT_EQ(w.names(), before) << c.name;
    EXPECT_EQ(w.shared->bank_generation.load(), generation) << c.name;
    EXPECT_EQ(w.drain(), "") << c.name;
    EXPECT_EQ(w.host.value_rescans, 0) << c.name;
  }
}

TEST(KickEditorUpdate, CopyAndPasteCarryTheInstrumentNotItsValues) {
  KickWindow w;
  three_instruments(w, 0);
  {
    std::lock_guard lock(w.shared->bank_lock);
    w.osc(0, 0, 0).mod.amp_env = dsp::Envelope{{{0, 1, 0.33f, 0}, {0.2f, 0.3f, 0.33f, 0}, {1, 0, 0.33f, 0}}};
  }
  w.apply(msg::CopyInstrument{});
  w.apply(msg::InstrumentSelected{2});
  w.apply(msg::PasteInstrument{});
  EXPECT_EQ(w.names(), (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(lengths(w, 3), (std::vector<double>{110, 220, 330})) << "values stay with their slot";
  EXPECT_EQ(w.editor.instrument_name, "C") << "the name field is not refreshed by a paste";
  std::lock_guard lock(w.shared->bank_lock);
  EXPECT_EQ(w.osc(2, 0, 0).mod.amp_env->points.size(), 3u);
  // The pasted instrument is a copy: editing one leaves the other.
  w.osc(2, 0, 0).mod.amp_env->points[1].v = 0.9f;
  EXPECT_EQ(w.osc(0, 0, 0).mod.amp_env->points[1].v, 0.3f);
}

// ---- the envelope selection and the canvas's requests ----

TEST(KickEditorUpdate, EnvelopeSelectionFollowsTabsAndLabels) {
  struct Case {
    const char* name;
    std::vector<M> messages;
    uint8_t target, layer;
    bool second;
  };
  const std::vector<Case> cases = {
      {"Freq of Osc2 on L2", {msg::LayerTabSelected{1}, msg::EnvelopeSelected{1, true}}, 1, 1, true},
      {"noise density ignores the second flag", {msg::EnvelopeSelected{3, true}}, 3, 0, false},
      {"a target past 3 counts as 0", {msg::EnvelopeSelected{9, false}}, 0, 0, false},
      {"a layer never used keeps the target", {msg::EnvelopeSelected{2, false}, msg::LayerTabSelected{2}}, 2, 2, false},
      {"back to a source restores its last target",
       {msg::SourceTabSelected{2}, msg::EnvelopeSelected{3, false}, msg::SourceTabSelected{0},
        msg::SourceTabSelected{2}},
       3,
       0,
       false},
      {"tabs are held to their range", {msg::LayerTabSelected{7}, msg::SourceTabSelected{9}}, 0, 2, false},
  };
  for (const Case& c : cases) {
    KickWindow w;
    for (const M& m : c.messages) w.apply(m);
    EXPECT_EQ(w.editor.envelope_target, c.target) << c.name;
    EXPECT_EQ(w.editor.edit_layer, c.layer) << c.name;
    EXPECT_EQ(w.editor.edit_second_osc, c.second) << c.name;
    EXPECT_LE(w.editor.layer_tab, 2) << c.name;
    EXPECT_LE(w.editor.source_tab, 2) << c.name;
  }
}

TEST(KickEditorUpdate, CanvasRequestsEditTheSelectedEnvelopeOfTheKit) {
  KickWindow w;
  w.apply(msg::LayerTabSelected{1});
  w.apply(msg::EnvelopeSelected{1, true});  // L2 Osc2's frequency curve, never set
  {
    std::lock_guard lock(w.shared->bank_lock);
    ASSERT_FALSE(w.osc(0, 1, 1).mod.freq_env) << "viewing alone leaves the kit";
  }
  const uint64_t generation = w.shared->bank_generation.load();
  w.apply(msg::EnvelopeEdited{{EnvelopeEdit::Add, 0.5f, 0.25f, 0}});
  w.apply(msg::EnvelopeEdited{{EnvelopeEdit::Move, 1.5f, -1.0f, 1}});
  w.apply(msg::EnvelopeEdited{{EnvelopeEdit::Remove, 0, 0, 7}});  // past the end: nothing
  {
    std::lock_guard lock(w.shared->bank_lock);
    ASSERT_TRUE(w.osc(0, 1, 1).mod.freq_env);
    const auto& p = w.osc(0, 1, 1).mod.freq_env->points;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1].t, 1.0f);
    EXPECT_EQ(p[1].v, 0.0f);
  }
  EXPECT_EQ(w.shared->bank_generation.load(), generation + 3) << "every request publishes the kit";
  w.main_thread();
  EXPECT_EQ(w.host.calls_under_lock, 0);
  EXPECT_EQ(w.host.note_names_changed, 1);
}

// A drag's steps edit the kit the canvas shows at once but publish it at
// most once per frame: the frame's Tick, any other message or the window
// going sends the last step, and the audio thread plays it.
TEST(KickEditorUpdate, DragStepsPublishOncePerFrameAndTheLastStepIsHeard) {
  struct Case {
    const char* name;
    std::vector<M> steps;
    M then;  // what sends the last step (nothing: the window goes)
    bool window_goes = false;
  };
  const std::vector<M> curve = {msg::EnvelopeEdited{{EnvelopeEdit::Move, 0.2f, 0.9f, 0}},
                                msg::EnvelopeEdited{{EnvelopeEdit::Move, 0.3f, 0.6f, 0}},
                                msg::EnvelopeEdited{{EnvelopeEdit::Move, 0.4f, 0.3f, 0}}};
  const std::vector<M> knob = {editor::ParamChanged{35, 1500}, editor::ParamChanged{35, 3000},
                               editor::ParamChanged{35, 4000}};
  const std::vector<Case> cases = {
      {"curve, the frame", curve, editor::Tick{}},
      {"curve, another edit", curve, msg::PreviewSourceToggled{0, 1, true}},
      {"curve, the window goes", curve, editor::Tick{}, true},
      {"frequency, the release", knob, editor::ParamReleased{35}},
      {"frequency, the frame", knob, editor::Tick{}},
  };
  for (const Case& c : cases) {
    KickWindow w;
    KickSharedState& sh = *w.shared;
    w.apply(msg::EnvelopeSelected{1, false});
    w.l1_frequency_curve({{0, 1.0f, 0.33f, 0}, {1, 0.2f, 0.33f, 0}});
    KitPlayer audio(sh);
    const auto played = [&] {
      audio.block();
      return audio.played().instruments[0].layers[0].osc[0].mod.freq_env->points;
    };
    played();
    const uint64_t generation = sh.bank_generation.load();
    for (const M& m : c.steps) w.apply(m);
    EXPECT_EQ(sh.bank_generation.load(), generation) << c.name << ": no kit for a step";
    EXPECT_TRUE(w.editor.publish_waiting()) << c.name;
    std::vector<dsp::EnvPoint> shown;
    {
      std::lock_guard lock(sh.bank_lock);
      shown = w.osc(0, 0, 0).mod.freq_env->points;
    }
    if (c.window_goes) {
      w.editor.end_gestures();
    } else {
      w.apply(c.then);
    }
    EXPECT_EQ(sh.bank_generation.load(), generation + 1) << c.name << ": one kit for the frame";
    EXPECT_FALSE(w.editor.publish_waiting()) << c.name;
    const std::vector<dsp::EnvPoint> heard = played();
    ASSERT_EQ(heard.size(), shown.size()) << c.name;
    for (size_t i = 0; i < heard.size(); ++i) {
      EXPECT_EQ(heard[i].t, shown[i].t) << c.name << " point " << i;
      EXPECT_EQ(heard[i].v, shown[i].v) << c.name << " point " << i;
    }
    if (c.steps.size() == curve.size() && std::holds_alternative<msg::EnvelopeEdited>(c.steps[0])) {
      EXPECT_EQ(heard[0].t, 0.4f) << c.name << ": the last step";
      EXPECT_EQ(heard[0].v, 0.3f) << c.name;
    } else {
      EXPECT_EQ(audio.played().instruments[0].layers[0].osc[0].mod.base_freq_hz, 4000.0f) << c.name;
      EXPECT_FLOAT_EQ(heard[1].v, 0.05f) << c.name << ": the curve kept its frequencies";
    }
    w.main_thread();
    EXPECT_EQ(w.host.calls_under_lock, 0) << c.name;
    kick_collect_retired(sh);
  }
}

// What a curve drag costs the window thread on the heap, against the copy of
// one instrument: a step edits the point in place (less than one instrument's
// copy, and no kit), and its frame's publication copies what the kit holds
// (the instrument for the bank and for its voice's render state), not a
// render state for each of the sixteen slots.
TEST(KickEditorUpdate, ADragStepCopiesNoKitAndItsFrameOnlyTheInstrumentsItHolds) {
  KickWindow w;
  KickSharedState& sh = *w.shared;
  w.apply(msg::EnvelopeSelected{1, false});
  w.l1_frequency_curve({{0, 1.0f, 0.33f, 0}, {1, 0.2f, 0.33f, 0}});
  size_t one_copy = 0;
  {
    std::lock_guard lock(sh.bank_lock);
    testhost::AllocWatch::begin_counting();
    { const KickInstrument copy = clone_kick_instrument(sh.bank.instruments[0]); }
    one_copy = testhost::AllocWatch::end_counting();
  }
  ASSERT_GT(one_copy, 20u);
  const uint64_t generation = sh.bank_generation.load();
  constexpr int kSteps = 8;
  testhost::AllocWatch::begin_counting();
  for (int i = 0; i < kSteps; ++i)
    (void)w.editor.update(msg::EnvelopeEdited{{EnvelopeEdit::Move, 0.1f + 0.05f * static_cast<float>(i), 0.5f, 0}});
  const size_t steps = testhost::AllocWatch::end_counting();
  EXPECT_EQ(sh.bank_generation.load(), generation) << "no kit for a step";
  EXPECT_LT(steps / kSteps, one_copy / 4) << steps << " heap operations in " << kSteps << " steps";
  testhost::AllocWatch::begin_counting();
  (void)w.editor.update(editor::Tick{});
  const size_t frame = testhost::AllocWatch::end_counting();
  EXPECT_EQ(sh.bank_generation.load(), generation + 1) << "one kit for the frame";
  // Two copies of the one instrument, its rate set, the preview's copy and
  // render, and the kit's own records: far from the sixteen render states
  // built when every slot had one (fifteen more instruments).
  EXPECT_LT(frame, 8 * one_copy) << frame << " heap operations for the frame; one instrument's copy: " << one_copy;
  testhost::AllocWatch::begin_counting();
  { const KickInstrument fresh = kick_instrument_new(48000.0f); }
  const size_t one_new = testhost::AllocWatch::end_counting();
  std::cout << "[ heap     ] one instrument's copy " << one_copy << ", one built anew " << one_new << "; a drag step "
            << steps / kSteps << ", the frame's publication " << frame << "\n";
  kick_collect_retired(sh);
}

// The host reads the note names the moment it hears they changed: every kit
// edit completes, and the names it reads are the edited kit's.
TEST(KickEditorUpdate, AHostReadingNoteNamesAtOnceSeesEveryEditComplete) {
  KickWindow w;
  const std::vector<M> edits = {
      msg::AddInstrument{},       msg::InstrumentNameChanged{"Sub"},   msg::CopyInstrument{},
      msg::DuplicateInstrument{}, msg::InstrumentNameChanged{"Click"}, msg::DeleteInstrument{},
      msg::PasteInstrument{},     editor::ParamChanged{8, 36}};
  for (const M& m : edits) {
    w.apply(m);
    w.main_thread();
  }
  EXPECT_EQ(w.host.calls_under_lock, 0);
  EXPECT_GE(w.host.note_names_changed, 5);
  const std::vector<std::string> names = w.names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "Sub");
  EXPECT_EQ(w.host.names_seen, 128u) << "the named instrument covers every key";
}

// ---- the audio thread while the editor edits the kit ----

// Every block the editor makes one more kit edit while notes play: the
// processor takes each new kit without allocating, freeing or locking.
TEST(KickEditorUpdate, ProcessTakesEveryEditedKitWithoutTheHeap) {
  KickWindow w;
  KickSharedState& sh = *w.shared;
  KitPlayer audio(sh);
  const auto block = [&](bool note) {
    testhost::InputQueue in;
    if (note) in.push(testhost::note_on_event(36, 1.0));
    return audio.block(in);
  };
  for (int i = 0; i < 16; ++i) block(i % 4 == 0);
  const std::vector<std::pair<const char*, M>> edits = {
      {"add", msg::AddInstrument{}},
      {"name", msg::InstrumentNameChanged{"Sub"}},
      {"dup", msg::DuplicateInstrument{}},
      {"freq curve", msg::EnvelopeSelected{1, false}},
      {"add point", msg::EnvelopeEdited{{EnvelopeEdit::Add, 0.3f, 0.4f, 0}}},
      {"move point", msg::EnvelopeEdited{{EnvelopeEdit::Move, 0.35f, 0.2f, 1}}},
      {"frequency", editor::ParamChanged{35, 2400}},
      {"waveform", msg::WaveformSelected{34, 1}},
      {"osc filter off", msg::FilterTypeSelected{39, 0}},
      {"osc filter on", msg::FilterTypeSelected{39, 3}},
      {"noise curve", msg::EnvelopeSelected{2, false}},
      {"noise point", msg::EnvelopeEdited{{EnvelopeEdit::Add, 0.5f, 0.5f, 0}}},
      {"clear", msg::ClearInstrument{}},
      {"copy", msg::CopyInstrument{}},
      {"select 0", msg::InstrumentSelected{0}},
      {"paste", msg::PasteInstrument{}},
      {"delete", msg::DeleteInstrument{}},
      {"add again", msg::AddInstrument{}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, m] : edits) {
      w.apply(m);
      for (int b = 0; b < 3; ++b) {
        const size_t ops = block(b == 0);
        EXPECT_EQ(ops, 0u) << name << ", block " << b << " after it (" << testhost::AllocWatch::allocations()
                           << " allocations, largest " << testhost::AllocWatch::largest_allocation() << " bytes)";
      }
      w.main_thread();
      kick_collect_retired(sh);
    }
  }
}

// The host moves L1's first oscillator from 1000 to 2000 Hz on the audio
// thread, which halves that oscillator's relative frequency curve in the kit
// it plays. An editor edit afterwards publishes a new kit: the host's move
// must survive it, in what plays, what the editor shows and what is saved.
TEST(KickEditorUpdate, AHostMovedFrequencySurvivesTheNextEditorEdit) {
  const std::vector<float> start = {1.0f, 0.5f, 0.1f};
  struct Case {
    const char* name;
    M edit;
    std::vector<float> want;  // the curve's values after the edit
    double hz = 2000;         // the value after the edit
  };
  const std::vector<Case> cases = {
      {"a frame", editor::Tick{}, {0.5f, 0.25f, 0.05f}},
      {"a rename", msg::InstrumentNameChanged{"Sub"}, {0.5f, 0.25f, 0.05f}},
      {"the amp curve", msg::EnvelopeEdited{{EnvelopeEdit::Move, 0.5f, 0.5f, 1}}, {0.5f, 0.25f, 0.05f}},
      {"the other oscillator's frequency", editor::ParamChanged{45, 3000}, {0.5f, 0.25f, 0.05f}},
      {"this frequency again", editor::ParamChanged{35, 4000}, {0.25f, 0.125f, 0.025f}, 4000},
      {"a layer's enable", msg::ParamToggled{30, true}, {0.5f, 0.25f, 0.05f}},
  };
  for (const Case& c : cases) {
    KickWindow w;
    KickSharedState& sh = *w.shared;
    w.l1_frequency_curve({{0, start[0], 0.33f, 0}, {0.5f, start[1], 0.33f, 0}, {1, start[2], 0.33f, 0}});
    KitPlayer audio(sh);
    audio.block();
    audio.automate(35, 2000);
    const auto values = [](const KickOsc& o) {
      std::vector<float> out;
      for (const dsp::EnvPoint& p : o.mod.freq_env->points) out.push_back(p.v);
      return out;
    };
    ASSERT_EQ(values(audio.played().instruments[0].layers[0].osc[0]), cases[0].want)
        << "the audio thread follows the host's move";

    w.apply(c.edit);
    audio.block();
    const KickOsc& played = audio.played().instruments[0].layers[0].osc[0];
    EXPECT_EQ(values(played), c.want) << c.name << ": what plays";
    EXPECT_EQ(played.mod.base_freq_hz, c.hz) << c.name;
    EXPECT_EQ(w.value(35), c.hz) << c.name << ": the host's value";
    {
      std::lock_guard lock(sh.bank_lock);
      EXPECT_EQ(values(w.osc(0, 0, 0)), c.want) << c.name << ": what the canvas shows";
    }
    // A saved session plays the same curve against the same frequency.
    const std::string saved = kick_state_save(sh);
    auto again = kick_new_shared_state();
    ASSERT_TRUE(kick_state_load(*again, std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size())));
    std::lock_guard lock(again->bank_lock);
    const KickOsc& restored = again->bank.instruments[0].layers[0].osc[0];
    EXPECT_EQ(values(restored), c.want) << c.name << ": the saved session";
    EXPECT_EQ(restored.mod.base_freq_hz, c.hz) << c.name;
    kick_collect_retired(sh);
  }
}

// Values the host automates on the audio thread live in the parameter store;
// the kit the editor publishes for an edit of some other field carries its
// own, older copies of them. Whatever the edit, the kit that plays next and
// the stored value keep the host's values.
TEST(KickEditorUpdate, HostValuesSurviveTheNextEditorPublishOfAnotherField) {
  struct Row {
    const char* name;
    uint32_t id;
    double value;
    float (*played)(const KickBank&);
  };
  const std::vector<Row> rows = {
      {"L1 oscillator amp", 36, 0.3, [](const KickBank& b) { return b.instruments[0].layers[0].osc[0].mod.amplitude; }},
      {"L1 oscillator cutoff", 40, 1234,
       [](const KickBank& b) { return b.instruments[0].layers[0].osc[0].mod.cutoff_hz; }},
      {"L2 noise density", kick_layer_rows(1).noise + 2, 0.2,
       [](const KickBank& b) { return b.instruments[0].layers[1].noise.density; }},
  };
  const std::vector<std::pair<const char*, std::vector<M>>> edits = {
      {"a rename", {msg::InstrumentNameChanged{"Sub"}}},
      {"a point added", {msg::EnvelopeEdited{{EnvelopeEdit::Add, 0.5f, 0.5f, 0}}}},
      {"a point dragged, then the frame",
       {msg::EnvelopeEdited{{EnvelopeEdit::Move, 0.2f, 0.7f, 0}},
        msg::EnvelopeEdited{{EnvelopeEdit::Move, 0.3f, 0.6f, 0}}, editor::Tick{}}},
      {"the first oscillator's frequency dragged and released",
       {editor::ParamChanged{35, 1500}, editor::ParamChanged{35, 1800}, editor::ParamReleased{35}}},
      {"a pasted instrument", {msg::CopyInstrument{}, msg::PasteInstrument{}}},
  };
  for (const Row& r : rows) {
    for (const auto& [edit, messages] : edits) {
      KickWindow w;
      KickSharedState& sh = *w.shared;
      w.l1_frequency_curve({{0, 1.0f, 0.33f, 0}, {1, 0.2f, 0.33f, 0}});
      w.apply(msg::EnvelopeSelected{1, false});
      KitPlayer audio(sh);
      audio.block();
      ASSERT_NE(r.played(audio.played()), static_cast<float>(r.value)) << r.name;
      const uint64_t generation = sh.bank_generation.load();
      audio.automate(r.id, r.value);
      ASSERT_EQ(r.played(audio.played()), static_cast<float>(w.value(r.id))) << r.name << ": the host's value plays";

      for (const M& m : messages) w.apply(m);
      audio.block();
      const std::string what = std::string(r.name) + ", " + edit;
      EXPECT_GT(sh.bank_generation.load(), generation) << what << ": the edit published a kit";
      EXPECT_NEAR(w.value(r.id), r.value, 1e-9) << what << ": the stored value";
      EXPECT_EQ(r.played(audio.played()), static_cast<float>(w.value(r.id))) << what << ": what plays";
      kick_collect_retired(sh);
    }
  }
}

// ---- the window ----

// A two-instrument kit with a named, pitched first instrument whose
// frequency curve is on the canvas over the preview of L1's oscillator.
void pictured_kit(KickWindow& w) {
  w.apply(msg::InstrumentNameChanged{"Sub kick"});
  w.apply(msg::AddInstrument{});
  w.apply(msg::InstrumentNameChanged{"Click"});
  w.apply(msg::InstrumentSelected{0});
  kick_set_param(*w.shared, 35, false, 4000);
  kick_set_param(*w.shared, kRowLength, false, 450);
  w.apply(msg::EnvelopeSelected{1, false});
  {
    std::lock_guard lock(w.shared->bank_lock);
    w.osc(0, 0, 0).mod.freq_env =
        dsp::Envelope{{{0, 1.0f, 0.33f, 0}, {0.08f, 0.35f, 0.33f, 0}, {0.3f, 0.12f, 0.33f, 0}, {1, 0.05f, 0.33f, 0}}};
    w.osc(0, 0, 0).mod.amp_env = dsp::Envelope{{{0, 1.0f, 0.33f, 0}, {0.25f, 0.6f, 0.33f, 0}, {1, 0.0f, 0.33f, 0}}};
    kick_publish_bank_locked(*w.shared);
  }
  w.apply(editor::Tick{});
}

// The instrument row's knobs read as a musician names their values: the MIDI
// channel as a whole number (0 takes any), the key range by note names
// (middle C, 60, is C4) and pitch-to-note as a switch.
TEST(KickEditorWindow, TheInstrumentRowShowsChannelKeysAndSwitchByName) {
  struct Case {
    uint32_t row;
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {kRowMidiChannel, 0, "Any"}, {kRowMidiChannel, 10, "10"}, {kRowKeyMin, 0, "C-1"}, {kRowKeyMin, 61, "C#4"},
      {kRowKeyMax, 127, "G9"},     {kRowKeyMax, 60, "C4"},      {7, 0, "Off"},          {7, 1, "On"},
  };
  for (const Case& c : cases) {
    KickWindow w;
    kick_set_param(*w.shared, c.row, false, c.value);
    w.apply(editor::Tick{});
    EXPECT_TRUE(w.find_text(c.shown).has_value()) << "row " << c.row << " at " << c.value << " shows " << c.shown;
  }
}

TEST(KickEditorWindow, MatchesItsPicturesAtScales1And2) {
  KickWindow w;
  pictured_kit(w);
  testeditor::expect_window_matches_goldens(w, "kick_window");
}

// Where the canvas lies, found from the texts around it: it starts 8 px
// below the instrument row (whose knob cells end 2 px under their value
// texts) and ends 8 px above the "Length" caption; it spans the window's
// width inside the 10 px margin, less the 98 px output strip and 8 px gap.
ui::Rectangle canvas_bounds(KickWindow& w) {
  std::optional<ui::Rectangle> value, length;
  for (const testeditor::ShownText& s : w.texts()) {
    if (s.text == "G9" && !value) value = s.bounds;
    if (s.text.rfind("Length", 0) == 0) length = s.bounds;
  }
  EXPECT_TRUE(value && length);
  if (!value || !length) return {};
  const float top = value->y + value->height + 2 + 8;
  return {10, top, w.size.width - 20 - 98 - 8, length->y - 8 - top};
}

std::vector<dsp::EnvPoint> freq_curve(KickWindow& w) {
  std::lock_guard lock(w.shared->bank_lock);
  return w.osc(0, 0, 0).mod.freq_env->points;
}

TEST(KickEditorWindow, PointerGesturesEditTheCurveAndTheKnobsAsTheHostHearsThem) {
  ui::Instant clock = ui::Instant{} + std::chrono::hours(1);
  widgets::ScopedClock scope([&] { return clock; });
  KickWindow w;
  pictured_kit(w);
  w.drain();
  const ui::Rectangle c = canvas_bounds(w);
  ASSERT_GT(c.width, 600);
  ASSERT_GT(c.height, 300);
  const auto at = [&](float t, float v) { return ui::Point{c.x + t * c.width, c.y + (1 - v) * c.height}; };

  // A double click on empty canvas adds a point there.
  const ui::Point empty = at(0.6f, 0.7f);
  w.move(empty.x, empty.y);
  w.press(empty.x, empty.y);
  w.release(empty.x, empty.y);
  clock += std::chrono::milliseconds(120);
  w.press(empty.x, empty.y);
  w.release(empty.x, empty.y);
  std::vector<dsp::EnvPoint> p = freq_curve(w);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_NEAR(p[3].t, 0.6f, 0.01f);
  EXPECT_NEAR(p[3].v, 0.7f, 0.01f);

  // A drag moves it; a cursor leaving the canvas moves nothing.
  const ui::Point low = at(0.65f, 0.0f);
  w.press(empty.x, empty.y);
  w.move(empty.x + 30, empty.y);
  w.move(low.x, low.y - 0.5f);
  w.move(low.x + 20, c.y + c.height + 80);
  w.release(low.x + 20, c.y + c.height + 80);
  p = freq_curve(w);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_NEAR(p[3].t, 0.65f, 0.005f);
  EXPECT_NEAR(p[3].v, 0.0f, 0.005f);
  EXPECT_GE(p[3].v, 0.0f);

  // A right press removes a point; two points always stay.
  const auto right_press = [&](ui::Point q) {
    w.move(q.x, q.y);
    w.send(ui::input::ButtonPressed{{ui::Button::Kind::Right, 0}, {}}, q.x, q.y);
  };
  for (size_t left = 4; left >= 2; --left) {
    right_press(at(p[1].t, p[1].v));
    p = freq_curve(w);
    ASSERT_EQ(p.size(), std::max<size_t>(left, 2)) << left;
    if (left == 2) break;
  }
  EXPECT_EQ(w.drain(), "") << "curve edits are the kit's, not parameters";

  // The frequency knob: a drag upwards begins, moves and ends parameter 35,
  // and the curve keeps its frequencies.
  const std::vector<dsp::EnvPoint> before = freq_curve(w);
  const std::optional<ui::Point> knob = w.knob_under("Freq");
  ASSERT_TRUE(knob);
  w.move(knob->x, knob->y + 1);
  w.press(knob->x, knob->y + 1);
  for (int dy = 4; dy <= 40; dy += 4) w.move(knob->x, knob->y + 1 - static_cast<float>(dy));
  w.release(knob->x, knob->y - 39);
  const double hz = w.value(35);
  EXPECT_GT(hz, 4000);
  const std::string heard = w.drain();
  EXPECT_EQ(heard.substr(0, 4), "b35 ");
  EXPECT_EQ(heard.substr(heard.size() - 4), " e35");
  const std::vector<dsp::EnvPoint> after = freq_curve(w);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i].v * hz, before[i].v * 4000.0, 0.5) << "point " << i;
}

TEST(KickEditorWindow, TheInstrumentListAddsWithItsPlusEntry) {
  KickWindow w;
  pictured_kit(w);
  w.main_thread();
  w.host.reset_counts();
  const std::optional<ui::Point> list = w.find_text("Sub kick");
  ASSERT_TRUE(list);
  w.click(*list);
  const std::optional<ui::Point> plus = w.find_text("+");
  ASSERT_TRUE(plus) << "the open list shows its + entry";
  w.click(*plus);
  EXPECT_EQ(w.count(), 3u);
  EXPECT_EQ(w.value(kRowActiveInstrument), 2.0);
  EXPECT_EQ(w.drain(), "b2 v2=2.00 e2");
  w.main_thread();
  EXPECT_EQ(w.host.value_rescans, 1);
  EXPECT_EQ(w.host.port_rescans + w.host.restarts, 0);
}

// Enter in the preset name field saves, as the Save button does: the kick's
// whole kit goes to the file named by the field.
TEST(KickEditorWindow, EnterInThePresetNameSaves) {
  struct Case {
    const char* typed;
    const char* status;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"Boom", "Saved 'Boom'", true},
      {"  ", "Enter a preset name", false},
  };
  for (const Case& c : cases) {
    KickWindow w;
    w.apply(msg::InstrumentNameChanged{"Sub kick"});
    const std::optional<ui::Point> field = w.find_text("Preset name");
    ASSERT_TRUE(field) << "the empty field shows its placeholder";
    w.click(*field);
    for (const char ch : std::string(c.typed)) {
      ui::input::KeyPressed k;
      k.key = std::string(1, ch);
      k.modified_key = k.key;
      k.text = std::string(1, ch);
      w.send(k, field->x, field->y);
    }
    ui::input::KeyPressed enter;
    enter.key = ui::NamedKey::Enter;
    enter.modified_key = ui::NamedKey::Enter;
    w.send(enter, field->x, field->y);
    EXPECT_EQ(w.editor.presets.status.value_or(""), c.status) << c.typed;
    const fs::path file = preset_path("kick", "Boom");
    EXPECT_EQ(fs::exists(file), c.saved) << c.typed;
    if (!c.saved) continue;
    EXPECT_NE(std::find(w.editor.presets.presets.begin(), w.editor.presets.presets.end(), "Boom"),
              w.editor.presets.presets.end())
        << "the list shows the new preset";
    auto again = kick_new_shared_state();
    ASSERT_TRUE(kick_preset_load(*again, file));
    std::lock_guard lock(again->bank_lock);
    EXPECT_EQ(again->bank.instruments[0].name, "Sub kick");
  }
}

}  // namespace
}  // namespace orvane::kick
