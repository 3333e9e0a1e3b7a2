// The kick's editor as a whole: its update (gestures as the host hears them,
// kit edits, instrument blocks, the envelope selection) and its window
// (texts, pointer gestures into the real view, pictures).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "editor/headless_editor.h"
#include "plugins/kick/editor/editor.h"
#include "plugins/kick/note_names.h"
#include "plugins/kick/params.h"
#include "plugins/kick/shared_state.h"

namespace orvane::kick {
namespace {

using testeditor::HeadlessEditor;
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
    editor.boot();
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
      {"values are held to their rows", {editor::ParamChanged{3, 9000.0f}, editor::ParamReleased{3}},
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
  };
  const std::vector<Case> cases = {
      {"1000 to 2000 Hz halves every value", 0, 1000, 2000, {0.5f, 0.25f, 0.05f}, {0.25f, -0.1f, 1.0f}},
      {"2000 to 1000 Hz doubles, held to 1; control values are not", 0, 2000, 1000, {1.0f, 1.0f, 0.2f},
       {1.0f, -0.4f, 4.0f}},
      {"a curve in octaves stays", 1, 1000, 2000, {1.0f, 0.5f, 0.1f}, {0.5f, -0.2f, 2.0f}},
      {"an unchanged frequency leaves it", 0, 1000, 1000, {1.0f, 0.5f, 0.1f}, {0.5f, -0.2f, 2.0f}},
  };
  for (const Case& c : cases) {
    KickWindow w;
    kick_set_param(*w.shared, 35, false, c.from);
    {
      std::lock_guard lock(w.shared->bank_lock);
      KickOsc& o = w.osc(0, 0, 0);
      o.mod.base_freq_hz = c.from;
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
      {"add appends a default and selects it", 0, msg::AddInstrument{}, {"A", "B", "C", ""}, {110, 220, 330, d}, 3, "",
       1},
      {"dup copies the block and selects the copy", 0, msg::DuplicateInstrument{}, {"A", "B", "C", "A"},
       {110, 220, 330, 110}, 3, "A", 1},
      {"delete moves the later blocks down", 0, msg::DeleteInstrument{}, {"B", "C"}, {220, 330, d}, 0, "B", 1},
      {"deleting the last of three selects index 1", 2, msg::DeleteInstrument{}, {"A", "B"}, {110, 220, d}, 1, "B",
       1},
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
    bool full;     // sixteen instruments
    bool past;     // parameter 2 past the last instrument
    bool single;   // one instrument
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
       {msg::SourceTabSelected{2}, msg::EnvelopeSelected{3, false}, msg::SourceTabSelected{0}, msg::SourceTabSelected{2}},
       3, 0, false},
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

// The host reads the note names the moment it hears they changed: every kit
// edit completes, and the names it reads are the edited kit's.
TEST(KickEditorUpdate, AHostReadingNoteNamesAtOnceSeesEveryEditComplete) {
  KickWindow w;
  const std::vector<M> edits = {msg::AddInstrument{},     msg::InstrumentNameChanged{"Sub"},
                                msg::CopyInstrument{},    msg::DuplicateInstrument{},
                                msg::InstrumentNameChanged{"Click"}, msg::DeleteInstrument{},
                                msg::PasteInstrument{},   editor::ParamChanged{8, 36}};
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

}  // namespace
}  // namespace orvane::kick
