// The effect editors' shared arms, as the host hears them: every step's host
// events drained the way a parameter flush drains them, and the host calls
// the notifier makes on the main thread; the knob cells' travel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/framework/params_ext.h"
#include "common/framework/value_text.h"
#include "editor/effect_editor.h"
#include "host/event_queues.h"
#include "counting_host.h"
#include "param_flush.h"
#include "plugins/reverb/shared_state.h"
#include "ui/channel.h"
#include "window/runtime/editor_program.h"

namespace orvane::editor {
namespace {

using testsupport::CountingHost;

// The reverb's store and layout with a counting host.
struct Fixture {
  CountingHost host;
  reverb::ReverbShared shared;
  Gestures gestures{shared.params};

  Fixture() { shared.params.notifier.attach(&host.host); }
  ~Fixture() { shared.params.notifier.detach(); }

  // The events a parameter flush would send now, as "b7 v7=3.74 e7".
  std::string drain() { return testsupport::drain(shared.params); }
  void main_thread() { shared.params.notifier.on_main_thread(); }
};

using Step = std::function<void(Fixture&)>;

struct ArmCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> flushes;  // what the host hears after each step
  std::vector<uint16_t> still_open;  // gestures the editor holds at the end
};

Step change(uint16_t id, float v) {
  return [=](Fixture& f) { f.gestures.changed(f.shared.params, id, v); };
}
Step release(uint16_t id) {
  return [=](Fixture& f) { f.gestures.end(f.shared.params, id); };
}

TEST(EffectEditorArms, EachStepReachesTheHostAsOneGesturePerDragOrChoice) {
  const std::vector<ArmCase> cases = {
      {"a drag through three values is one gesture",
       {change(6, 10), change(6, 20.5f), change(6, 30), release(6)},
       {"b6 v6=10.00", "v6=20.50", "v6=30.00", "e6"},
       {}},
      {"a release without a drag sends nothing", {release(7)}, {""}, {}},
      {"a second release after the end sends nothing",
       {change(8, 50), release(8), release(8)},
       {"b8 v8=50.00", "e8", ""},
       {}},
      {"values are clamped and snapped to the row",
       {change(7, 3.7419f), change(7, 999), release(7)},
       {"b7 v7=3.74", "v7=70.00", "e7"},
       {}},
      {"two knobs dragged at once keep their own gestures",
       {change(6, 1), change(16, 1), release(6), change(16, 2), release(16)},
       {"b6 v6=1.00", "b16 v16=1.00", "e6", "v16=2.00", "e16"},
       {}},
      {"a drag left open is still open", {change(9, 25)}, {"b9 v9=25.00"}, {9}},
      {"a choice is begin, value, end in one flush and opens nothing",
       {[](Fixture& f) { choice_selected(f.shared.params, 20, 18); }},
       {"b20 v20=18.00 e20"},
       {}},
      {"a choice during a drag of another parameter leaves that drag open",
       {change(6, 5), [](Fixture& f) { choice_selected(f.shared.params, 20, 3); }},
       {"b6 v6=5.00", "b20 v20=3.00 e20"},
       {6}},
      {"a toggle is one whole gesture",
       {[](Fixture& f) { toggle_changed(f.shared.params, 22, true); }},
       {"b22 v22=1.00 e22"},
       {}},
      {"a value set has no gesture", {[](Fixture& f) { value_set(f.shared.params, 22, 1.0); }}, {"v22=1.00"}, {}},
      {"an id past the table changes nothing", {change(400, 1), release(400)}, {"", ""}, {}},
      {"closing the window ends the drags it cut short",
       {change(6, 3), change(10, 2), [](Fixture& f) { f.gestures.end_all(f.shared.params); }, release(6)},
       {"b6 v6=3.00", "b10 v10=2.00", "e6 e10", ""},
       {}},
  };
  for (const ArmCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_EQ(c.steps.size(), c.flushes.size());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      c.steps[i](f);
      EXPECT_EQ(f.drain(), c.flushes[i]) << "after step " << i;
    }
    for (uint16_t id = 0; id < 23; ++id) {
      const bool expected = std::find(c.still_open.begin(), c.still_open.end(), id) != c.still_open.end();
      EXPECT_EQ(f.gestures.is_open(id), expected) << "id " << id;
      EXPECT_EQ(f.shared.params.gesture_active().test(id), expected) << "id " << id;
    }
  }
}

TEST(EffectEditorArms, EveryChangeMarksTheHostStateDirtyOnTheMainThreadOnly) {
  Fixture f;
  f.gestures.changed(f.shared.params, 6, 10);
  EXPECT_EQ(f.host.dirty, 0);  // nothing reaches the host from the window thread
  f.main_thread();
  EXPECT_GE(f.host.dirty, 1);
}

struct ChannelCase {
  const char* name;
  bool active;
  std::vector<bool> choices;  // stereo or mono, in order
  int rescans;
  int restarts;
  uint32_t count;
};

TEST(EffectEditorArms, TheChannelSelectorAsksForAPortRescanOnlyWhenTheCountChanges) {
  const std::vector<ChannelCase> cases = {
      {"mono to stereo, inactive", false, {true}, 1, 0, 2},
      {"stereo twice, inactive", false, {true, true}, 1, 0, 2},
      {"mono while mono", false, {false}, 0, 0, 1},
      {"stereo and back", false, {true, false}, 2, 0, 1},
      {"stereo twice while active asks for one restart", true, {true, true}, 0, 1, 2},
      {"mono while mono and active asks for nothing", true, {false, false}, 0, 0, 1},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.shared.layout.channel_count.store(1);
    f.shared.params.store_raw(5, 1.0);
    f.shared.params.notifier.set_active(c.active);
    for (bool stereo : c.choices) {
      const int before = f.host.rescans + f.host.restarts;
      channel_mode_toggled(f.shared.params, f.shared.layout, stereo);
      EXPECT_EQ(f.host.rescans + f.host.restarts, before) << "no host call off the main thread";
      f.main_thread();
    }
    EXPECT_EQ(f.host.rescans, c.rescans);
    if (c.rescans > 0) {
      EXPECT_EQ(f.host.rescan_flags, uint32_t{CLAP_AUDIO_PORTS_RESCAN_LIST});
    }
    EXPECT_EQ(f.host.restarts, c.restarts);
    EXPECT_EQ(f.shared.layout.channel_count.load(), c.count);
    EXPECT_EQ(f.shared.params.get(5), static_cast<double>(c.count));
    EXPECT_GE(f.host.dirty, static_cast<int>(c.choices.size()) > 0 ? 1 : 0);
    EXPECT_EQ(f.drain().find('b'), std::string::npos) << "the selector opens no gesture";
  }
}

struct RedrawCase {
  const char* name;
  Step step;
  bool raised;
};

TEST(EditorRedraw, ValuesChangedBehindTheEditorsBackRaiseItsRefreshFlag) {
  const std::vector<RedrawCase> cases = {
      {"a host value that changes the parameter", [](Fixture& f) { set_param_from_host(f.shared.params, 7, 9.0); },
       true},
      {"a host value equal to the kept one", [](Fixture& f) { set_param_from_host(f.shared.params, 7, 4.0); }, false},
      {"a state or preset load",
       [](Fixture& f) {
         apply_param_name_map({{"Decay", 9.0}}, f.shared.params);
       },
       true},
      {"values reloaded wholesale", [](Fixture& f) { notify_values_reloaded(f.shared.params); }, true},
      {"the editor's own drag (it redraws after its own message)", change(7, 9), false},
  };
  for (const RedrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const RedrawSlot::Flag flag = std::make_shared<std::atomic<bool>>(false);
    f.shared.params.editor_redraw.install(flag);
    c.step(f);
    EXPECT_EQ(flag->load(), c.raised);
  }
  Fixture without_window;
  set_param_from_host(without_window.shared.params, 7, 9.0);  // no editor open: nothing to raise, no fault
  EXPECT_EQ(without_window.shared.params.get(7), 9.0);
}

struct LogCase {
  double min, max;
  float position;
  double stored;  // after the store's step
};

TEST(EffectEditorKnobs, LogarithmicTravelMapsPositionsToTheRowsValuesAndBack) {
  // Decay 0.2..70 step 0.01; BassFreq 100..10000 step 1; HighCut 100..20000 step 1.
  const std::vector<std::pair<uint16_t, LogCase>> cases = {
      {7, {0.2, 70, 0.5f, 3.74}},     {7, {0.2, 70, 0.0f, 0.2}},       {7, {0.2, 70, 1.0f, 70.0}},
      {11, {100, 10000, 0.5f, 1000}}, {18, {100, 20000, 1.0f, 20000}}, {13, {100, 20000, 0.0f, 100}},
  };
  for (const auto& [id, c] : cases) {
    SCOPED_TRACE(testing::Message() << "id " << id << " at " << c.position);
    Fixture f;
    f.gestures.changed(f.shared.params, id, log_knob_value(c.position, c.min, c.max));
    EXPECT_NEAR(f.shared.params.get(id), c.stored, 1e-9);
    EXPECT_NEAR(log_knob_position(f.shared.params.get(id), c.min, c.max), c.position, 2e-3);
  }
  // The default of Decay (4.0) sits at ln 20 / ln 350 of the travel.
  const KnobRange decay = log_knob_range(*Fixture().shared.params.find(7));
  EXPECT_NEAR(decay.default_value, std::log(20.0) / std::log(350.0), 1e-6);
  EXPECT_EQ(decay.min, 0.0f);
  EXPECT_EQ(decay.max, 1.0f);
  EXPECT_EQ(decay.step, 0.001f);
  // Values outside a logarithmic row never give a position outside the travel.
  for (double v : {0.0, -1.0, std::nan("")}) EXPECT_EQ(log_knob_position(v, 0.2, 70), 0.0f);
}

// A plug-in record whose preset functions answer in the forms plug-ins use:
// an error text (none on success) and a Result carrying the loaded name.
struct PresetRecord {
  std::optional<std::string> failure;  // what the next call fails with
  std::vector<std::string> calls;
};

std::optional<std::string> save_with_text(PresetRecord& r, const std::filesystem::path& path) {
  r.calls.push_back("save " + path.string());
  return r.failure;
}

Result<std::optional<std::string>> load_with_name(PresetRecord& r, const std::filesystem::path& path) {
  r.calls.push_back("load " + path.string());
  if (r.failure) return make_error(*r.failure);
  return std::optional<std::string>("Pad");
}

TEST(EffectEditorPresets, TheMakerTurnsEachAnswerFormIntoTheRowsOutcome) {
  for (const std::optional<std::string>& failure :
       {std::optional<std::string>(), std::optional<std::string>("disk full")}) {
    SCOPED_TRACE(failure.value_or("success"));
    auto record = std::make_shared<PresetRecord>();
    record->failure = failure;
    const PresetOps ops = preset_ops_for<save_with_text, load_with_name>(record);
    const Result<void> saved = ops.save("/p/a.opreset");
    const Result<void> loaded = ops.load("/p/b.opreset");
    EXPECT_EQ(saved.ok(), !failure);
    EXPECT_EQ(loaded.ok(), !failure);
    if (failure) {
      EXPECT_EQ(saved.error(), *failure);
      EXPECT_EQ(loaded.error(), *failure);
    }
    EXPECT_EQ(record->calls, (std::vector<std::string>{"save /p/a.opreset", "load /p/b.opreset"}));
  }
}

// A skeleton's program as the runtime holds it: only its subscription, which
// the runtime takes in the erased form.
using SkeletonMessage = std::variant<ParamChanged, Tick, Preset>;
template <bool Ticks>
struct SkeletonProgram : SkeletonSubscription<SkeletonMessage, Ticks> {
  using Message = SkeletonMessage;
  ui::Task<Message> update(Message) { return ui::Task<Message>::none(); }
  ui::Element<Message> view() const { return nullptr; }
  std::string title() const { return "skeleton"; }
};

uint64_t identity_of(ui::Recipe<ui::AnyMessage>& recipe) {
  ui::Hasher h;
  recipe.identity(h);
  return h.finish();
}

TEST(EffectEditorTicks, AnEditorThatTicksHearsATickAtEachRefreshMarkerAndNothingElse) {
  auto program = window::erase_program(SkeletonProgram<true>{});
  ui::Subscription<ui::AnyMessage> first = program->subscription();
  ui::Subscription<ui::AnyMessage> again = program->subscription();
  ASSERT_EQ(first.recipes().size(), 1u);
  ASSERT_EQ(again.recipes().size(), 1u);
  // Declared again after every update, it stays the one running recipe.
  EXPECT_EQ(identity_of(*first.recipes()[0]), identity_of(*again.recipes()[0]));

  auto [events, receiver] = ui::channel<ui::RuntimeEvent>();
  ui::BoxStream<ui::AnyMessage> ticks =
      first.recipes()[0]->stream(std::make_unique<ui::Receiver<ui::RuntimeEvent>>(std::move(receiver)));
  const ui::Waker noop = ui::Waker::noop();
  EXPECT_TRUE(ticks->poll(noop).is_pending());

  // Input, a theme change and a close request pass by; each marker is a Tick
  // of the editor's own type, which its update takes.
  events.send(ui::RuntimeEvent{1, ui::Event(ui::input::CursorMoved{4, 5})});
  events.send(ui::RuntimeEvent{1, ui::SystemThemeChanged{ui::ThemeMode::Dark}});
  events.send(ui::RuntimeEvent{1, ui::CloseRequested{}});
  EXPECT_TRUE(ticks->poll(noop).is_pending());
  for (int marker = 0; marker < 3; ++marker) {
    events.send(ui::RuntimeEvent{1, ui::RefreshMarker{}});
    ui::Poll<ui::AnyMessage> p = ticks->poll(noop);
    ASSERT_TRUE(p.is_item()) << "marker " << marker;
    ASSERT_TRUE(p.item->holds<SkeletonMessage>());
    EXPECT_TRUE(std::holds_alternative<Tick>(std::move(*p.item).take<SkeletonMessage>()));
    EXPECT_TRUE(program->update(std::move(*p.item)).is_none());
  }
  EXPECT_TRUE(ticks->poll(noop).is_pending());
  // The window's events end: so do the ticks.
  events = ui::Sender<ui::RuntimeEvent>();
  EXPECT_TRUE(ticks->poll(noop).is_end());
}

TEST(EffectEditorTicks, AnEditorThatDoesNotTickListensToNothing) {
  auto program = window::erase_program(SkeletonProgram<false>{});
  EXPECT_TRUE(program->subscription().empty());
}

}  // namespace
}  // namespace orvane::editor
