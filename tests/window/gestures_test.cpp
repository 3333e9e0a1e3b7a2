// Editor gesture records that open one host gesture per drag and end what the editor
// opened, and a test editor keeping them whose window closes in the middle
// of a drag.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "action_harness.h"
#include "clap/events.h"
#include "common/framework/param_store.h"
#include "common/framework/params_ext.h"
#include "host/event_queues.h"
#include "editor/gestures.h"

namespace orvane::window {
namespace {

// Three rows with sparse ids: 3 and 4 hold values but no row.
constexpr ParamSpec kRows[] = {
    {"Drive", "", 0.0, 1.0, 0.5, 0.0, kParamAutomatable, 0},
    {"Tone", "", 0.0, 1.0, 0.5, 0.0, kParamAutomatable, 2},
    {"Mix", "", 0.0, 1.0, 1.0, 0.0, kParamAutomatable, 5},
};

struct TestShared {
  ParamStore params{ParamTable(kRows)};
};

// Host gesture events the store sends at a flush (so each call sees only
// what happened since the last).
struct HostGestures {
  std::set<uint32_t> begun, ended;
};
HostGestures take_host_gestures(ParamStore& store) {
  HostGestures g;
  testhost::OutputQueue out;
  push_pending_param_events(store, clap::OutputEvents(out.clap()));
  for (size_t i = 0; i < out.size(); ++i) {
    if (out.header(i).type == CLAP_EVENT_PARAM_GESTURE_BEGIN) g.begun.insert(out.gesture(i)->param_id);
    if (out.header(i).type == CLAP_EVENT_PARAM_GESTURE_END) g.ended.insert(out.gesture(i)->param_id);
  }
  return g;
}

TEST(EditorGestures, OpenOneHostGesturePerDragAndEndOnlyWhatTheyOpened) {
  enum class Op { Begin, End, EndAll };
  struct Step {
    Op op;
    uint32_t id = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t begins;  // host gesture begins over all steps
    size_t ends;
    std::vector<uint32_t> open_after;
  };
  const Case cases[] = {
      {"a drag's every move asks, one gesture opens",
       {{Op::Begin, 0}, {Op::Begin, 0}, {Op::Begin, 0}, {Op::End, 0}},
       1,
       1,
       {}},
      {"an end without a begin tells the host nothing", {{Op::End, 2}}, 0, 0, {}},
      {"an id without a row opens nothing", {{Op::Begin, 3}, {Op::End, 3}}, 0, 0, {}},
      {"an id past the flags opens nothing", {{Op::Begin, 99}, {Op::End, 99}}, 0, 0, {}},
      {"two gestures at once end apart", {{Op::Begin, 0}, {Op::Begin, 2}, {Op::End, 2}}, 2, 1, {0}},
      {"ending all ends only the open ones", {{Op::Begin, 0}, {Op::Begin, 5}, {Op::End, 0}, {Op::EndAll}}, 2, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestShared shared;
    editor::Gestures flags(shared.params);
    size_t begins = 0, ends = 0;
    for (const Step& s : c.steps) {
      if (s.op == Op::Begin) flags.begin(shared.params, s.id);
      if (s.op == Op::End) flags.end(shared.params, s.id);
      if (s.op == Op::EndAll) flags.end_all(shared.params);
      const HostGestures g = take_host_gestures(shared.params);
      begins += g.begun.size();
      ends += g.ended.size();
    }
    EXPECT_EQ(begins, c.begins);
    EXPECT_EQ(ends, c.ends);
    std::vector<uint32_t> open;
    for (uint32_t id = 0; id < flags.size(); ++id)
      if (flags.is_open(id)) open.push_back(id);
    EXPECT_EQ(open, c.open_after);
    EXPECT_EQ(flags.any_open(), !c.open_after.empty());
    for (uint32_t id : c.open_after) EXPECT_TRUE(shared.params.gesture_active().test(id));
  }
}

// A test editor keeping its gestures: a drag area over the window
// that begins a gesture on the "Mix" row at the press, sets it at every
// move and ends it at the release.
namespace drag {
struct Begin {};
struct Move {
  double value;
};
struct End {};
using Msg = std::variant<Begin, Move, End>;
constexpr uint32_t kMix = 5;

class Area : public ui::Widget<Msg> {
 public:
  ui::LengthSize size() const override { return {ui::Length::fill(), ui::Length::fill()}; }
  ui::Node layout(ui::Tree&, ui::Renderer&, const ui::Limits& l) override { return ui::Node::leaf(l.max); }
  void draw(const ui::Tree&, ui::Renderer&, const ui::Theme&, const ui::Style&, ui::Layout, ui::Cursor,
            const ui::Rectangle&) const override {}
  void update(ui::Tree&, const ui::Event& event, ui::Layout layout, ui::Cursor, ui::Renderer&, ui::Clipboard&,
              ui::Shell<Msg>& shell, const ui::Rectangle&) override {
    if (std::holds_alternative<input::ButtonPressed>(event)) {
      dragging_ = true;
      shell.publish(Begin{});
    } else if (const auto* m = std::get_if<input::CursorMoved>(&event); m && dragging_) {
      shell.publish(Move{m->x / layout.bounds().width});
    } else if (std::holds_alternative<input::ButtonReleased>(event)) {
      dragging_ = false;
      shell.publish(End{});
    }
  }

 private:
  bool dragging_ = false;  // per tree: a rebuild makes a new area, fine for one drag per test
};

struct Program {
  using Message = Msg;
  std::shared_ptr<TestShared> shared;
  editor::Gestures gestures;

  ui::Task<Msg> update(Msg m) {
    ParamStore& params = shared->params;
    if (std::holds_alternative<Begin>(m)) gestures.begin(params, kMix);
    if (const auto* mv = std::get_if<Move>(&m)) set_param(params, kMix, mv->value, true);
    if (std::holds_alternative<End>(m)) gestures.end(params, kMix);
    return ui::Task<Msg>::none();
  }
  ui::Element<Msg> view() const { return std::make_unique<Area>(); }
  ui::Subscription<Msg> subscription() const { return {}; }
  std::string title() const { return "Drag"; }
  void end_gestures() {
    gestures.end_all(shared->params);
    end_editor_gestures(shared->params);
  }
};
}  // namespace drag

TEST(EditorGestureFlags, ClosingAWindowMidDragEndsTheGestureItsEditorOpened) {
  struct Case {
    const char* name;
    bool idle_before_close;  // the editor saw the press
    size_t ends;
  };
  const Case cases[] = {
      {"the press reached the editor: its gesture ends", true, 1},
      {"the press was still queued: nothing opened, nothing ends", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = std::make_shared<TestShared>();
    using H = testing::InstanceHarness<drag::Program>;
    H h(drag::Program{shared, editor::Gestures(shared->params)});
    h.tick();
    h.window(H::moved(10, 10));
    h.window(H::pressed());
    h.window(H::moved(200, 10));
    if (c.idle_before_close) {
      h.tick();
      EXPECT_TRUE(shared->params.editor_gestures().test(drag::kMix)) << "the drag holds the gesture open";
    }
    const HostGestures opened = take_host_gestures(shared->params);
    h.events.send(ShellClose{});
    EXPECT_TRUE(h.instance->poll());
    const HostGestures closed = take_host_gestures(shared->params);
    EXPECT_EQ(opened.begun.size() + closed.begun.size(), c.ends) << "one gesture per drag";
    EXPECT_EQ(closed.ended.size(), c.ends);
    EXPECT_FALSE(shared->params.editor_gestures().any());
    EXPECT_FALSE(shared->params.gesture_active().any()) << "host automation is not left blocked";
  }
}

}  // namespace
}  // namespace orvane::window
