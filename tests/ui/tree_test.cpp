// The widget tree driven by replayed gestures: routing (topmost first, a
// captured event stops, an open overlay first), state kept across rebuilds
// and relayouts by position and tag, update results, operations and the
// canvas host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/layout_widgets.h"
#include "ui/user_interface.h"

namespace orvane::ui {
namespace {

using Msg = std::string;
namespace in = ui::input;

struct PadState {
  bool dragging = false;
  int presses = 0;
  std::vector<Cursor::Kind> seen;  // the cursor kinds of the moves it saw
};

// A box that takes presses over it (capturing them), follows the drag they
// start wherever the pointer goes and reports everything it sees.
class Pad : public Widget<Msg> {
 public:
  Pad(std::string name, float w, float h) : name_(std::move(name)), w_(w), h_(h) {}
  LengthSize size() const override { return {Length::fixed(w_), Length::fixed(h_)}; }
  Node layout(Tree&, Renderer&, const Limits& l) override { return atomic(l, size().width, size().height); }
  // Green while the pointer is over it, else red.
  void draw(const Tree&, Renderer& r, const Theme&, const Style&, Layout layout, Cursor cursor,
            const Rectangle&) const override {
    r.fill_quad(Quad{layout.bounds(), cursor.is_over(layout.bounds()) ? kHover : kIdle, {}});
  }
  static constexpr Color kHover{0, 1, 0, 1};
  static constexpr Color kIdle{1, 0, 0, 1};
  Tag tag() const override { return Tag::of<PadState>(); }
  std::any state() const override { return PadState{}; }
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&, Clipboard&, Shell<Msg>& shell,
              const Rectangle&) override {
    auto& s = tree.state_as<PadState>();
    if (const auto* p = std::get_if<in::ButtonPressed>(&event)) {
      if (p->button.kind == Button::Kind::Left && cursor.is_over(layout.bounds())) {
        s.dragging = true;
        ++s.presses;
        shell.publish("press " + name_ + " " + std::to_string(s.presses));
        shell.capture_event();
      }
    } else if (const auto* m = std::get_if<in::CursorMoved>(&event)) {
      s.seen.push_back(cursor.kind());
      if (s.dragging) shell.publish("drag " + name_ + " " + std::to_string(static_cast<int>(m->x)));
    } else if (std::holds_alternative<in::ButtonReleased>(event)) {
      if (s.dragging) {
        s.dragging = false;
        shell.publish("release " + name_);
        shell.capture_event();
      }
    } else if (const auto* w = std::get_if<in::WheelScrolled>(&event)) {
      if (cursor.is_over(layout.bounds())) {
        shell.publish("wheel " + name_ + " " + std::to_string(static_cast<int>(w->y)));
        shell.capture_event();
      }
    } else if (const auto* k = std::get_if<in::KeyPressed>(&event)) {
      if (s.dragging)
        shell.publish("key " + name_ + " " + k->text.value_or("") + " mods " + std::to_string(k->modifiers));
    }
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle&,
                                     Renderer&) const override {
    if (tree.state_as<PadState>().dragging) return MouseInteraction::Grabbing;
    return cursor.is_over(layout.bounds()) ? MouseInteraction::Pointer : MouseInteraction::None;
  }

 private:
  std::string name_;
  float w_, h_;
};

// Children laid over one another at the same place (the last on top).
class Stack : public detail::MultiChild<Msg> {
 public:
  explicit Stack(std::vector<Element<Msg>> children) { children_ = std::move(children); }
  LengthSize size() const override { return {Length::shrink(), Length::shrink()}; }
  Node layout(Tree& tree, Renderer& r, const Limits& limits) override {
    std::vector<Node> nodes;
    Size size;
    for (size_t i = 0; i < children_.size(); ++i) {
      nodes.push_back(children_[i]->layout(tree.children[i], r, limits.loose()));
      size = size.max(nodes.back().size());
    }
    return Node::with_children(size, std::move(nodes));
  }
};

// A widget whose state type differs from the pad's.
struct OtherState {
  int value = 7;
};
class Other : public Widget<Msg> {
 public:
  LengthSize size() const override { return {Length::fixed(10), Length::fixed(10)}; }
  Node layout(Tree&, Renderer&, const Limits& l) override { return atomic(l, size().width, size().height); }
  void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor, const Rectangle&) const override {}
  Tag tag() const override { return Tag::of<OtherState>(); }
  std::any state() const override { return OtherState{}; }
};

Event moved(float x, float y) { return in::CursorMoved{x, y}; }
Event pressed() { return in::ButtonPressed{Button{}, {}}; }
Event released() { return in::ButtonReleased{Button{}}; }

struct Harness {
  Renderer renderer;
  Clipboard clipboard;
  std::vector<Msg> messages;
  std::vector<Status> statuses;

  template <typename Tree>
  UpdateResult send(Tree& ui, std::vector<Event> events, Cursor cursor) {
    return ui.update(events, cursor, renderer, clipboard, messages, statuses);
  }
};

Element<Msg> two_pads_view() {
  std::vector<Element<Msg>> row;
  row.push_back(element(Pad("a", 50, 50)));
  row.push_back(element(Pad("b", 50, 50)));
  return element(Row<Msg>(std::move(row)).spacing(10));
}

TEST(Tree, ReplayedDragFollowsThePressedWidgetOutOfBoundsAndEndsWhereverReleased) {
  Harness h;
  auto ui = UiTree<Msg>::build(two_pads_view(), {200, 100}, UiCache{}, h.renderer);
  // Press on b, drag out of the window, wheel over a, a key with Shift held,
  // release over a.
  const std::vector<Event> gesture = {moved(70, 10),
                                      pressed(),
                                      moved(300, 10),
                                      in::WheelScrolled{0, 1},
                                      in::KeyPressed{std::string("x"), std::string("x"), ui::Code::KeyX,
                                                     ui::KeyLocation::Standard, mods::kShift, std::string("x")},
                                      released()};
  // The pointer stands over a for the wheel (the cursor is given per update).
  auto r1 = h.send(ui, {gesture[0], gesture[1], gesture[2]}, Cursor::available({70, 10}));
  EXPECT_EQ(h.statuses, (std::vector<Status>{Status::Ignored, Status::Captured, Status::Ignored}));
  EXPECT_EQ(r1.interaction, MouseInteraction::Grabbing);
  auto r2 = h.send(ui, {gesture[3], gesture[4], gesture[5]}, Cursor::available({10, 10}));
  EXPECT_EQ(h.statuses, (std::vector<Status>{Status::Captured, Status::Ignored, Status::Captured}));
  EXPECT_EQ(r2.interaction, MouseInteraction::Pointer);  // over a, nothing dragged any more
  EXPECT_EQ(h.messages, (std::vector<Msg>{"press b 1", "drag b 300", "wheel a 1", "key b x mods 1", "release b"}));
}

TEST(Tree, TopmostWidgetTakesThePressAndACapturedEventStops) {
  Harness h;
  std::vector<Element<Msg>> layers;
  layers.push_back(element(Pad("below", 50, 50)));
  layers.push_back(element(Pad("above", 30, 30)));
  auto ui = UiTree<Msg>::build(element(Stack(std::move(layers))), {100, 100}, UiCache{}, h.renderer);
  h.send(ui, {pressed(), released()}, Cursor::available({10, 10}));
  EXPECT_EQ(h.messages, (std::vector<Msg>{"press above 1", "release above"}));
  h.messages.clear();
  // Outside the upper pad but over the lower one: the lower one gets it.
  h.send(ui, {pressed()}, Cursor::available({40, 40}));
  EXPECT_EQ(h.messages, (std::vector<Msg>{"press below 1"}));
}

TEST(Tree, StateSurvivesRebuildAndRelayoutAndResetsWhenThePositionsTagChanges) {
  Harness h;
  auto ui = UiTree<Msg>::build(two_pads_view(), {200, 100}, UiCache{}, h.renderer);
  h.send(ui, {pressed(), released(), pressed(), released()}, Cursor::available({10, 10}));
  ui = std::move(ui).relayout({300, 100}, h.renderer);
  ui = UiTree<Msg>::build(two_pads_view(), {300, 100}, std::move(ui).into_cache(), h.renderer);
  h.messages.clear();
  h.send(ui, {pressed(), released()}, Cursor::available({10, 10}));
  EXPECT_EQ(h.messages.front(), "press a 3");

  // The first position now holds a widget of another kind: fresh state there,
  // and a pad that comes back to it starts from zero.
  std::vector<Element<Msg>> row;
  row.push_back(element(Other()));
  row.push_back(element(Pad("b", 50, 50)));
  ui = UiTree<Msg>::build(element(Row<Msg>(std::move(row)).spacing(10)), {300, 100}, std::move(ui).into_cache(),
                          h.renderer);
  ui = UiTree<Msg>::build(two_pads_view(), {300, 100}, std::move(ui).into_cache(), h.renderer);
  h.messages.clear();
  h.send(ui, {pressed(), released()}, Cursor::available({10, 10}));
  EXPECT_EQ(h.messages.front(), "press a 1");
}

struct PopupState {
  bool open = true;
};

// An overlay 40 × 40 at (20, 20) that takes presses over it and closes on one.
class PopupOverlay : public OverlayElement<Msg> {
 public:
  explicit PopupOverlay(PopupState& s) : state_(s) {}
  Node layout(Renderer&, Size) override { return Node{Rectangle{20, 20, 40, 40}, {}}; }
  void draw(Renderer& r, const Theme&, const Style&, Layout layout, Cursor) const override {
    r.fill_quad(Quad{layout.bounds(), Color{0, 0, 1, 1}, {}});
  }
  void update(const Event& event, Layout layout, Cursor cursor, Renderer&, Clipboard&, Shell<Msg>& shell) override {
    if (std::holds_alternative<in::ButtonPressed>(event) && cursor.is_over(layout.bounds())) {
      state_.open = false;
      shell.publish("popup pressed");
      shell.capture_event();
    }
  }
  MouseInteraction mouse_interaction(Layout layout, Cursor cursor, Renderer&) const override {
    return cursor.is_over(layout.bounds()) ? MouseInteraction::Pointer : MouseInteraction::None;
  }

 private:
  PopupState& state_;
};

// A pad that opens the popup over itself.
class PadWithPopup : public Pad {
 public:
  PadWithPopup() : Pad("base", 100, 100) {}
  Tag tag() const override { return Tag::of<std::pair<PadState, PopupState>>(); }
  std::any state() const override { return PadState{}; }
  std::vector<Tree> children() const override {
    std::vector<Tree> t(1);
    t[0].state = PopupState{};
    return t;
  }
  void diff(Tree&) const override {}
  // A right press opens the popup again.
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& r, Clipboard& c,
              Shell<Msg>& shell, const Rectangle& viewport) override {
    if (const auto* p = std::get_if<in::ButtonPressed>(&event); p && p->button.kind == Button::Kind::Right) {
      tree.children[0].state_as<PopupState>().open = true;
      shell.capture_event();
      return;
    }
    Pad::update(tree, event, layout, cursor, r, c, shell, viewport);
  }
  std::unique_ptr<OverlayElement<Msg>> overlay(Tree& tree, Layout, Renderer&, Vector) override {
    auto& s = tree.children[0].state_as<PopupState>();
    if (!s.open) return nullptr;
    return std::make_unique<PopupOverlay>(s);
  }
};

TEST(Tree, OpenOverlayComesFirstAndHidesThePointerFromTheWidgetsBelow) {
  Harness h;
  auto ui = UiTree<Msg>::build(element(PadWithPopup()), {200, 200}, UiCache{}, h.renderer);
  // Over the overlay: the base sees a levitating cursor and the interaction
  // is the overlay's.
  auto r = h.send(ui, {moved(30, 30)}, Cursor::available({30, 30}));
  EXPECT_EQ(r.interaction, MouseInteraction::Pointer);
  h.send(ui, {moved(90, 90)}, Cursor::available({90, 90}));
  // The press over the overlay is the overlay's alone; it closes it, and the
  // next press at the same place reaches the base.
  h.send(ui, {pressed(), released(), pressed()}, Cursor::available({30, 30}));
  EXPECT_EQ(h.statuses, (std::vector<Status>{Status::Captured, Status::Ignored, Status::Captured}));
  EXPECT_EQ(h.messages, (std::vector<Msg>{"popup pressed", "press base 1"}));
  // A popup opened by one event of a batch takes the next one.
  h.messages.clear();
  h.send(ui, {released(), in::ButtonPressed{Button{Button::Kind::Right, 0}, {}}, pressed()},
         Cursor::available({30, 30}));
  EXPECT_EQ(h.messages, (std::vector<Msg>{"release base", "popup pressed"}));

  Harness probe;
  auto ui2 = UiTree<Msg>::build(element(PadWithPopup()), {200, 200}, UiCache{}, probe.renderer);
  probe.send(ui2, {moved(30, 30), moved(90, 90)}, Cursor::available({30, 30}));
  probe.send(ui2, {moved(90, 90)}, Cursor::available({90, 90}));
  auto cache = std::move(ui2).into_cache();
  EXPECT_EQ(cache.state.state_as<PadState>().seen,
            (std::vector<Cursor::Kind>{Cursor::Kind::Levitating, Cursor::Kind::Levitating, Cursor::Kind::Available}));
}

TEST(Tree, DrawHidesThePointerFromTheBaseWhileTheOverlayWantsItAndDrawsTheOverlayOnTop) {
  Harness h;
  auto ui = UiTree<Msg>::build(element(PadWithPopup()), {200, 200}, UiCache{}, h.renderer);
  struct Case {
    Point cursor;
    Color base;
  };
  // Over the overlay the base draws as if the pointer were away; beside it,
  // the base sees the pointer.
  for (const Case& c : {Case{{30, 30}, Pad::kIdle}, Case{{90, 90}, Pad::kHover}}) {
    ui.draw(h.renderer, Theme{}, Style{}, Cursor::available(c.cursor));
    const RecordedFrame& f = h.renderer.frame();
    ASSERT_EQ(f.primitives.size(), 2u);
    EXPECT_EQ(std::get<Quad>(f.primitives[0]).background, c.base);
    EXPECT_EQ(std::get<Quad>(f.primitives[1]).background, (Color{0, 0, 1, 1}));
    // The overlay is a layer of its own, above the base.
    ASSERT_GE(f.segments.size(), 2u);
    EXPECT_EQ(f.segments[1].first, 1u);
    EXPECT_EQ(f.segments[1].count, 1u);
  }
}

// Asks for redraws and layout changes as told by the events it gets.
class Requester : public Widget<Msg> {
 public:
  LengthSize size() const override { return {Length::fixed(10), Length::fixed(10)}; }
  Node layout(Tree&, Renderer&, const Limits& l) override { return atomic(l, size().width, size().height); }
  void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor, const Rectangle&) const override {}
  void update(Tree&, const Event& event, Layout, Cursor, Renderer&, Clipboard&, Shell<Msg>& shell,
              const Rectangle&) override {
    if (const auto* w = std::get_if<in::WheelScrolled>(&event)) {
      if (w->y == 1) shell.request_redraw_at(Instant{} + std::chrono::seconds(5));
      if (w->y == 2) shell.request_redraw_at(Instant{} + std::chrono::seconds(3));
      if (w->y == 3) shell.request_redraw();
      if (w->y == 4) shell.invalidate_layout();
      if (w->y == 5) shell.invalidate_widgets();
    }
  }
};

TEST(Tree, UpdateResultCarriesTheEarliestRedrawTheLayoutFlagOrOutdated) {
  struct Case {
    std::vector<float> wheels;
    UpdateResult expected;
  };
  const Instant t3 = Instant{} + std::chrono::seconds(3);
  const std::vector<Case> cases = {
      {{}, {false, MouseInteraction::None, RedrawRequest::wait(), false}},
      {{1, 2}, {false, MouseInteraction::None, RedrawRequest::at_instant(t3), false}},
      // The next frame, and the earliest deadline asked for beside it.
      {{2, 3, 1}, {false, MouseInteraction::None, RedrawRequest{RedrawRequest::Kind::NextFrame, t3}, false}},
      {{4}, {false, MouseInteraction::None, RedrawRequest::wait(), true}},
      {{1, 5}, {true, MouseInteraction::None, RedrawRequest::at_instant(Instant{} + std::chrono::seconds(5)), false}},
  };
  for (const auto& c : cases) {
    Harness h;
    auto ui = UiTree<Msg>::build(element(Requester()), {100, 100}, UiCache{}, h.renderer);
    std::vector<Event> events;
    for (float y : c.wheels) events.push_back(in::WheelScrolled{0, y});
    const UpdateResult r = h.send(ui, events, Cursor::unavailable());
    EXPECT_EQ(r.outdated, c.expected.outdated);
    if (!r.outdated) {
      EXPECT_EQ(r.redraw, c.expected.redraw);
      EXPECT_EQ(r.layout_invalidated, c.expected.layout_invalidated);
    }
    EXPECT_EQ(h.statuses.size(), c.wheels.size());
  }
}

// Counts the pads it meets; its follow-up counts them again.
class CountPads : public Operation {
 public:
  CountPads(std::vector<int>& counts, int rounds) : counts_(counts), rounds_(rounds) { counts_.push_back(0); }
  void custom(std::any& state, const Id*) override {
    if (std::any_cast<PadState>(&state)) ++counts_.back();
  }
  std::unique_ptr<Operation> finish() override {
    if (rounds_ <= 1) return nullptr;
    return std::make_unique<CountPads>(counts_, rounds_ - 1);
  }

 private:
  std::vector<int>& counts_;
  int rounds_;
};

class OperablePad : public Pad {
 public:
  using Pad::Pad;
  void operate(Tree& tree, Layout, Renderer&, Operation& op) override { op.custom(tree.state, nullptr); }
};

TEST(Tree, OperationVisitsEveryWidgetAndRunsItsFollowUps) {
  Harness h;
  std::vector<Element<Msg>> col;
  col.push_back(element(OperablePad("a", 5, 5)));
  col.push_back(element(Container<Msg>(element(OperablePad("b", 5, 5)))));
  auto ui = UiTree<Msg>::build(element(Column<Msg>(std::move(col))), {100, 100}, UiCache{}, h.renderer);
  std::vector<int> counts;
  CountPads op(counts, 3);
  ui.operate(h.renderer, op);
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2}));
}

// A canvas program that follows keys and shows a crosshair over itself.
struct KeyProgram {
  struct State {
    int keys = 0;
  };
  std::optional<CanvasAction<Msg>> update(State& s, const Event& event, Rectangle, Cursor) const {
    if (std::holds_alternative<in::KeyPressed>(event)) {
      ++s.keys;
      return CanvasAction<Msg>::publish("key " + std::to_string(s.keys)).and_capture();
    }
    return std::nullopt;
  }
  void draw(const State&, Renderer&, const Theme&, Rectangle, Cursor, CanvasOutput&) const {}
  MouseInteraction mouse_interaction(const State&, Rectangle bounds, Cursor cursor) const {
    return cursor.is_over(bounds) ? MouseInteraction::Crosshair : MouseInteraction::None;
  }
};

TEST(Tree, CanvasProgramKeepsItsStateGetsKeysAndAsksForAFrameWhenItsPointerChanges) {
  Harness h;
  auto view = [] { return element(Canvas<Msg, KeyProgram>(KeyProgram{}, Length::fixed(50), Length::fixed(50))); };
  auto ui = UiTree<Msg>::build(view(), {100, 100}, UiCache{}, h.renderer);
  const Event key = in::KeyPressed{std::string("a"), std::string("a"), ui::Code::KeyA, ui::KeyLocation::Standard, 0,
                                   std::string("a")};
  h.send(ui, {key}, Cursor::unavailable());
  ui = UiTree<Msg>::build(view(), {100, 100}, std::move(ui).into_cache(), h.renderer);
  h.send(ui, {key}, Cursor::unavailable());
  EXPECT_EQ(h.messages, (std::vector<Msg>{"key 1", "key 2"}));
  EXPECT_EQ(h.statuses, (std::vector<Status>{Status::Captured}));

  // The redraw event settles the pointer feedback; a move that changes it
  // asks for the next frame, one that does not asks for nothing.
  h.send(ui, {in::RedrawRequested{}}, Cursor::unavailable());
  auto r = h.send(ui, {moved(10, 10)}, Cursor::available({10, 10}));
  EXPECT_EQ(r.redraw, RedrawRequest::next_frame());
  EXPECT_EQ(r.interaction, MouseInteraction::Crosshair);
  h.send(ui, {in::RedrawRequested{}}, Cursor::available({10, 10}));
  r = h.send(ui, {moved(12, 10)}, Cursor::available({12, 10}));
  EXPECT_EQ(r.redraw, RedrawRequest::wait());
}

}  // namespace
}  // namespace orvane::ui
