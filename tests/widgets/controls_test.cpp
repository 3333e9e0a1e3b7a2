// The editors' controls with replayed gestures: knobs and range knobs, the
// gain fader and the horizontal slider, the segmented selector; their drawn
// geometry; bad ranges and values; and the palette's smooth curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <variant>

#include "test_harness.h"
#include "ui/layout_widgets.h"
#include "widgets/fader.h"
#include "widgets/knob.h"
#include "widgets/palette.h"
#include "widgets/selector.h"

namespace orvane::widgets::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An editor's message: a change with one or two values, a release or a right
// click.
struct Msg {
  enum Kind { Change, Range, Release, Right } kind = Change;
  float a = 0.0f;
  float b = 0.0f;
  // Values within float rounding of the step arithmetic count as equal.
  bool operator==(const Msg& o) const { return kind == o.kind && close(a, o.a) && close(b, o.b); }
  static bool close(float x, float y) { return x == y || std::fabs(x - y) <= 1e-6f * std::max(1.0f, std::fabs(x)); }
};
std::ostream& operator<<(std::ostream& os, const Msg& m) {
  return os << "{" << int(m.kind) << ", " << m.a << ", " << m.b << "}";
}
Msg change(float v) { return {Msg::Change, v, 0}; }
Msg range(float lo, float hi) { return {Msg::Range, lo, hi}; }
const Msg kRelease{Msg::Release, 0, 0};

ui::Element<Msg> knob(float value, float min, float max, float def, std::optional<float> step) {
  return ui::element(
      Knob<Msg>(value, min, max, def, [](float v) { return change(v); }).step(step).on_release(kRelease));
}

// One gesture step: an event at a point, and what the widget publishes for it.
struct Step {
  ui::Event event;
  float x, y;
  std::vector<Msg> expected;
  std::chrono::milliseconds wait{0};  // clock advance before the event
};

template <typename Build>
void replay(Harness<Msg>& h, Build&& build, const std::vector<Step>& steps) {
  TestClock clock;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    clock.advance(steps[i].wait);
    h.build(build());
    h.send(steps[i].event, steps[i].x, steps[i].y);
    EXPECT_EQ(h.take(), steps[i].expected);
  }
}

TEST(Knob, DragsFollowTheDistanceFromThePressSnappedAndClamped) {
  struct Case {
    const char* name;
    float value;
    std::optional<float> step;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"stepped from 0.2",
       0.2f,
       0.01f,
       {{press(), 20, 20, {}},
        {moved(20, -30), 20, -30, {change(0.45f)}},
        {moved(20, -280), 20, -280, {change(1.0f)}},
        {moved(20, 50), 20, 50, {change(0.05f)}},
        {moved(90, 20), 90, 20, {change(0.2f)}},
        {release(), 300, 300, {kRelease}},
        {moved(20, -30), 20, -30, {}}}},
      {"continuous from 0", 0.0f, std::nullopt, {{press(), 20, 20, {}}, {moved(20, -80), 20, -80, {change(0.5f)}}}},
      {"press and release only", 0.3f, 0.01f, {{press(), 20, 20, {}}, {release(), 20, 20, {kRelease}}}},
      {"press outside", 0.3f, 0.01f, {{press(), 41, 20, {}}, {moved(20, 0), 20, 0, {}}, {release(), 20, 0, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness<Msg> h({41, 41});
    replay(
        h, [&] { return knob(c.value, 0, 1, 0.5f, c.step); }, c.steps);
  }
}

TEST(Knob, DoubleClickWithin350MsRestoresTheDefaultStartsNoDragAndItsReleaseClosesTheGesture) {
  // The default 1.5 lies outside the range: clamped, never snapped. The
  // reset opens a gesture in the host; its release must close it.
  struct Case {
    std::chrono::milliseconds gap;
    std::vector<Msg> second_press, then_move, second_release;
  };
  const std::vector<Case> cases = {
      {350ms, {change(1.0f)}, {}, {kRelease}},
      {351ms, {}, {change(0.75f)}, {kRelease}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap.count());
    Harness<Msg> h({41, 41});
    replay(h, [] { return knob(0.5f, 0, 1, 1.5f, 0.25f); },
           {{press(), 20, 20, {}},
            {release(), 20, 20, {kRelease}},
            {press(), 20, 20, c.second_press, c.gap},
            {moved(20, -30), 20, -30, c.then_move},
            {release(), 20, 20, c.second_release}});
  }
  // A third press within 350 ms of the second resets again.
  Harness<Msg> h({41, 41});
  replay(h, [] { return knob(0.5f, 0, 1, 0.0f, 0.25f); },
         {{press(), 20, 20, {}},
          {release(), 20, 20, {kRelease}},
          {press(), 20, 20, {change(0)}, 300ms},
          {release(), 20, 20, {kRelease}},
          {press(), 20, 20, {change(0)}, 300ms},
          {release(), 20, 20, {kRelease}},
          {release(), 20, 20, {}}});
}

// A gesture whose release goes to another client (the window lost the focus
// or the pointer grab) ends with one release, whatever opened it.
TEST(Controls, FocusLostMidGestureEndsItWithOneRelease) {
  const ui::Event lost = ui::WindowUnfocused{};
  struct Case {
    const char* name;
    ui::Size size;
    std::function<ui::Element<Msg>()> build;
    std::vector<Step> steps;
  };
  auto range_knob = [] {
    return ui::element(RangeKnob<Msg>(0.25f, 0.75f, 0, 1, [](float a, float b) { return range(a, b); })
                           .step(std::nullopt)
                           .on_release(kRelease));
  };
  auto fader = [] {
    return ui::element(Fader<Msg>(0.5f, 0, 1, 0.25f, [](float v) { return change(v); })
                           .on_release(kRelease)
                           .size(ui::Length::fixed(14), ui::Length::fixed(100)));
  };
  auto slider = [] {
    return ui::element(
        HorizontalSlider<Msg>(0.5f, 0, 1, 0.25f, [](float v) { return change(v); }).on_release(kRelease).size(100, 12));
  };
  const std::vector<Case> cases = {
      {"knob drag",
       {41, 41},
       [] { return knob(0.5f, 0, 1, 0, std::nullopt); },
       {{press(), 20, 20, {}},
        {moved(20, 0), 20, 0, {change(0.6f)}},
        {lost, 20, 0, {kRelease}},
        {moved(20, -20), 20, -20, {}},
        {release(), 20, 0, {}}}},
      {"knob reset",
       {41, 41},
       [] { return knob(0.5f, 0, 1, 0, std::nullopt); },
       {{press(), 20, 20, {}},
        {release(), 20, 20, {kRelease}},
        {press(), 20, 20, {change(0)}, 100ms},
        {lost, 20, 20, {kRelease}},
        {release(), 20, 20, {}}}},
      {"range knob drag",
       {41, 41},
       range_knob,
       {{press(), 20, 20, {}},
        {moved(20, 0), 20, 0, {range(0.25f, 0.85f)}},
        {lost, 20, 0, {kRelease}},
        {release(), 20, 0, {}}}},
      {"range knob reset",
       {41, 41},
       range_knob,
       {{press(), 20, 20, {}},
        {release(), 20, 20, {kRelease}},
        {press(), 20, 20, {range(0, 1)}, 100ms},
        {release(), 20, 20, {kRelease}},
        {release(), 20, 20, {}}}},
      {"fader drag",
       {14, 100},
       fader,
       {{press(), 7, 50, {}}, {lost, 7, 50, {kRelease}}, {moved(7, 10), 7, 10, {}}, {release(), 7, 10, {}}}},
      {"slider reset",
       {100, 12},
       slider,
       {{press(), 50, 6, {}},
        {release(), 50, 6, {kRelease}},
        {press(), 50, 6, {change(0.25f)}, 100ms},
        {release(), 50, 6, {kRelease}},
        {release(), 50, 6, {}}}},
      {"slider drag", {100, 12}, slider, {{press(), 50, 6, {}}, {lost, 50, 6, {kRelease}}, {release(), 50, 6, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness<Msg> h(c.size);
    replay(h, c.build, c.steps);
  }
}

ui::Element<Msg> two_knobs() {
  std::vector<ui::Element<Msg>> row;
  row.push_back(ui::element(Knob<Msg>(0.5f, 0, 1, 0, [](float v) { return change(v); }).on_release(kRelease)));
  row.push_back(ui::element(Knob<Msg>(0.5f, 0, 1, 0, [](float v) { return change(-v); }).on_release(kRelease)));
  return ui::element(ui::Row<Msg>(std::move(row)));
}

TEST(Knob, PressOnASecondKnobEndsTheFirstDragSilently) {
  Harness<Msg> h({82, 41});
  // The first knob publishes positive values, the second negative ones.
  replay(h, two_knobs,
         {{press(), 20, 20, {}},
          {moved(20, 0), 20, 0, {change(0.6f)}},
          {press(), 60, 20, {}},
          {moved(60, 0), 60, 0, {change(-0.6f)}},
          {release(), 60, 0, {kRelease}}});
}

TEST(Knob, RightClickPublishesItsMessageOnlyWhenGivenAndKeepsTheDrag) {
  for (bool with : {false, true}) {
    SCOPED_TRACE(with);
    Harness<Msg> h({41, 41});
    auto build = [&] {
      Knob<Msg> k(0.5f, 0, 1, 0, [](float v) { return change(v); });
      if (with) k = std::move(k).on_right_click(Msg{Msg::Right, 0, 0});
      return ui::element(std::move(k));
    };
    std::vector<Msg> right;
    if (with) right.push_back(Msg{Msg::Right, 0, 0});
    replay(h, build,
           {{press(), 20, 20, {}},
            {press(ui::Button::Kind::Right), 20, 20, right},
            {moved(20, 0), 20, 0, {change(0.6f)}}});
  }
}

TEST(RangeKnob, DragsMoveOneEndThatStopsAtTheOtherAndADoubleClickTakesTheWholeRange) {
  auto build = [] {
    return ui::element(RangeKnob<Msg>(20, 60, 0, 127, [](float lo, float hi) { return range(lo, hi); }).step(1.0f));
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"high end down", {{press(), 20, 20, {}}, {moved(20, 120), 20, 120, {range(20, 20)}}}},
      {"high end up", {{press(), 20, 20, {}}, {moved(20, 0), 20, 0, {range(20, 73)}}}},
      {"low end with shift",
       {{modifiers(ui::mods::kShift), 0, 0, {}}, {press(), 20, 20, {}}, {moved(20, -80), 20, -80, {range(60, 60)}}}},
      {"double click",
       {{press(), 20, 20, {}},
        {release(), 20, 20, {}},
        {press(), 20, 20, {range(0, 127)}, 200ms},
        {moved(20, 0), 20, 0, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness<Msg> h({41, 41});
    replay(h, build, c.steps);
  }
}

// Without a test clock, a double click is timed by when the presses happened
// (the window system's stamps), not by when the tree got to them: a window
// thread busy for half a second between them still pairs them, and two
// presses a second apart handled at once stay two.
TEST(Knob, DoubleClicksAreTimedByThePressesOwnTimes) {
  struct Case {
    const char* name;
    std::chrono::milliseconds stamped_apart, handled_apart;
    bool resets;
  };
  const Case cases[] = {
      {"quick clicks read late", 100ms, 450ms, true},
      {"slow clicks read at once", 1000ms, 0ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness<Msg> h({41, 41});
    auto build = [] { return knob(0.5f, 0, 1, 0.25f, std::nullopt); };
    const ui::Instant t0 = ui::Clock::now();
    auto stamped = [](ui::Instant at) { return ui::Event(in::ButtonPressed{{ui::Button::Kind::Left, 0}, at}); };
    h.build(build());
    h.send(stamped(t0), 20, 20);
    h.send(release(), 20, 20);
    h.take();
    std::this_thread::sleep_for(c.handled_apart);
    h.build(build());
    h.send(stamped(t0 + c.stamped_apart), 20, 20);
    const std::vector<Msg> got = h.take();
    EXPECT_EQ(!got.empty() && got.front() == change(0.25f), c.resets) << ::testing::PrintToString(got);
  }
}

TEST(RangeKnob, ValuesOfADraggedEndNeverPassTheOther) {
  struct Case {
    bool high;
    float moved, other;
    std::pair<float, float> expected;
  };
  const std::vector<Case> cases = {
      {true, 100.4f, 20, {20, 100}}, {true, 5, 20, {20, 20}},    {false, 30.6f, 60, {31, 60}},
      {false, 90, 60, {60, 60}},     {true, kNaN, 20, {20, 20}}, {false, -50, 60, {0, 60}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(range_knob_values(c.high, 1.0f, c.moved, c.other, 0, 127), c.expected) << c.moved;
  }
}

// The radius of the first arc a knob draws.
float first_arc_radius(const ui::GeometryData& g) {
  for (const auto& c : g.commands)
    if (c.kind == ui::PathCommand::Kind::Arc) return c.v[2];
  return -1;
}
// The arcs a knob strokes, not its handle (radius 4): (start, end) of each.
std::vector<std::pair<float, float>> arcs(const ui::GeometryData& g) {
  std::vector<std::pair<float, float>> out;
  for (const auto& c : g.commands)
    if (c.kind == ui::PathCommand::Kind::Arc && c.v[2] != 4.0f) out.emplace_back(c.v[3], c.v[4]);
  return out;
}

TEST(Knob, DialRadiusValueArcAndHandleFollowSizeValueAndPolarity) {
  struct Case {
    const char* name;
    float w, h, value;
    bool bipolar;
    float radius;
    std::vector<std::pair<float, float>> arcs;  // border and track first
  };
  const float end = kDialStart + kDialSweep;
  const std::vector<Case> cases = {
      {"at min", 41, 41, 0, false, 14.5f, {{kDialStart, end}}},
      {"at max", 41, 41, 1, false, 14.5f, {{kDialStart, end}, {kDialStart, end}}},
      {"bipolar middle", 41, 41, 0.5f, true, 14.5f, {{kDialStart, end}}},
      {"bipolar low", 41, 41, 0.25f, true, 14.5f, {{kDialStart, end}, {kDialStart + kDialSweep / 4, kDialTop}}},
      {"tiny", 8, 8, 0.5f, false, 1.0f, {{kDialStart, end}, {kDialStart, kDialTop}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness<Msg> h({c.w, c.h});
    h.build(
        ui::element(Knob<Msg>(c.value, 0, 1, 0, [](float v) { return change(v); }).bipolar(c.bipolar).size(c.w, c.h)));
    // The track (kept between frames), then the value arc and the handle.
    const auto g = geometries(h.draw());
    ASSERT_EQ(g.size(), 2u);
    EXPECT_FLOAT_EQ(first_arc_radius(*g[0]), c.radius);
    auto got = arcs(*g[0]);
    for (auto a : arcs(*g[1])) got.push_back(a);
    h.build(ui::element(Knob<Msg>(1 - c.value, 0, 1, 0, [](float v) { return change(v); }).size(c.w, c.h)));
    EXPECT_EQ(geometries(h.draw())[0].get(), g[0].get());
    ASSERT_EQ(got.size(), c.arcs.size() + 1);  // the border ring and the track are one arc each
    got.erase(got.begin());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].first, c.arcs[i].first);
      EXPECT_FLOAT_EQ(got[i].second, c.arcs[i].second);
    }
  }
}

// Bad ranges and values: every control draws finite geometry, drops nothing,
// and a drag publishes a value inside the range (the minimum when the range is
// empty or the value not a number).
TEST(Controls, EmptyRangesAndNonFiniteValuesDrawFiniteGeometryAndDragToTheMinimum) {
  struct Case {
    float value, min, max;
    float dragged;  // what a small drag publishes
  };
  const std::vector<Case> cases = {{0.5f, 1, 1, 1}, {1, 1, 1, 1}, {kNaN, 0, 1, 0}, {kInf, 0, 1, 1}, {-kInf, 0, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " in " << c.min << ".." << c.max);
    auto on = [](float v) { return change(v); };
    std::vector<std::pair<const char*, std::function<ui::Element<Msg>()>>> widgets = {
        {"knob", [&] { return ui::element(Knob<Msg>(c.value, c.min, c.max, c.min, on).step(0.01f)); }},
        {"range knob",
         [&] {
           return ui::element(RangeKnob<Msg>(c.value, c.value, c.min, c.max, [](float a, float) { return change(a); }));
         }},
        {"fader",
         [&] {
           return ui::element(
               Fader<Msg>(c.value, c.min, c.max, c.min, on).size(ui::Length::fixed(14), ui::Length::fixed(41)));
         }},
        {"slider",
         [&] {
           return ui::element(
               HorizontalSlider<Msg>(c.value, c.min, c.max, c.min, on).size(41, 12).fill_from_start(false));
         }},
    };
    for (auto& [name, build] : widgets) {
      SCOPED_TRACE(name);
      Harness<Msg> h({41, 41});
      h.build(build());
      const auto& frame = h.draw();
      EXPECT_EQ(h.renderer.dropped(), 0u);
      for (const auto& g : geometries(frame)) EXPECT_TRUE(all_finite(*g));
      for (const auto& q : quads(frame)) EXPECT_TRUE(q.bounds.finite());
      h.send(press(), 5, 5);
      h.move(6, 4);
      const auto m = h.take();
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(m[0].a, c.dragged);
    }
  }
}

ui::Element<Msg> fader(float value, float h = 300) {
  return ui::element(Fader<Msg>(value, -90, 20, 0, [](float v) { return change(v); })
                         .step(0.1f)
                         .on_release(kRelease)
                         .size(ui::Length::fixed(14), ui::Length::fixed(h)));
}

TEST(Fader, FullHeightDragCoversTheRangeAndADoubleClickResetsAndContinuesTheDrag) {
  Harness<Msg> h({14, 300});
  replay(h, [] { return fader(0); },
         {{press(), 7, 150, {}},
          {moved(7, 120), 7, 120, {change(11.0f)}},
          {moved(12, 150), 12, 150, {change(0.0f)}},
          {moved(7, -500), 7, -500, {change(20.0f)}},
          {release(), 90, 90, {kRelease}},
          {release(), 7, 7, {}}});
  // The second press of a double click publishes the default, captured; a move
  // before its release goes on from the first press (cursor 150, value -30).
  Harness<Msg> d({14, 300});
  TestClock clock;
  d.build(fader(-30));
  EXPECT_FALSE(d.send(press(), 7, 150));
  d.send(release(), 7, 150);
  d.take();
  clock.advance(350ms);
  d.build(fader(-12));
  EXPECT_TRUE(d.send(press(), 7, 200));
  d.move(7, 120);
  EXPECT_EQ(d.take(), (std::vector<Msg>{change(0), change(-19)}));
}

TEST(Fader, HandleAndFillRowsAtTheEndsOfTheRange) {
  struct Case {
    float value;
    ui::Rectangle handle;
    std::optional<ui::Rectangle> fill;
  };
  const std::vector<Case> cases = {
      {20, {0, 1, 14, 4}, ui::Rectangle{0, 4, 14, 296}},
      {-90, {0, 297, 14, 4}, std::nullopt},
  };
  for (const auto& c : cases) {
    Harness<Msg> h({14, 300});
    h.build(fader(c.value));
    const auto q = quads(h.draw());
    ASSERT_EQ(q.size(), c.fill ? 3u : 2u);
    EXPECT_EQ(q[0].bounds, (ui::Rectangle{0, 0, 14, 300}));
    EXPECT_EQ(q[0].border.color, palette::surface_dark);
    if (c.fill) {
      EXPECT_EQ(q[1].bounds, *c.fill);
      EXPECT_EQ(q[1].background, palette::accent);
    }
    EXPECT_EQ(q.back().bounds, c.handle);
    EXPECT_EQ(q.back().background, palette::highlight);
  }
}

TEST(HorizontalSlider, CentredFillRunsBetweenHandleAndCentre) {
  struct Case {
    float value;
    std::optional<ui::Rectangle> fill;
  };
  // 100 wide: the handle sits at round(1 + t·96); the fill ends at its middle.
  const std::vector<Case> cases = {
      {0, std::nullopt}, {-1, ui::Rectangle{2, 0, 48, 12}}, {0.5f, ui::Rectangle{50, 0, 24, 12}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Harness<Msg> h({100, 12});
    h.build(ui::element(HorizontalSlider<Msg>(c.value, -1, 1, 0, [](float v) { return change(v); })
                            .size(100, 12)
                            .fill_from_start(false)));
    const auto q = quads(h.draw());
    ASSERT_EQ(q.size(), c.fill ? 3u : 2u);
    if (c.fill) {
      EXPECT_EQ(q[1].bounds, *c.fill);
    }
  }
}

TEST(HorizontalSlider, DoubleClickResetsWithoutStartingADrag) {
  Harness<Msg> h({100, 12});
  auto build = [] {
    return ui::element(
        HorizontalSlider<Msg>(0.5f, -1, 1, 0, [](float v) { return change(v); }).step(0.01f).size(100, 12));
  };
  replay(h, build,
         {{press(), 50, 6, {}},
          {moved(99, 6), 99, 6, {change(1.0f)}},
          {release(), 99, 6, {}},
          {press(), 50, 6, {change(0.0f)}, 100ms},
          {moved(10, 6), 10, 6, {}},
          {release(), 10, 6, {}}});
}

ui::Element<Msg> selector(size_t n, size_t selected, LabelPosition pos = LabelPosition::Above) {
  std::vector<std::string> labels;
  for (size_t i = 0; i < n; ++i) labels.push_back("Option " + std::to_string(i));
  return ui::element(SegmentedSelector<Msg>(labels, selected, [](size_t i) {
                       return change(static_cast<float>(i));
                     }).label_position(pos));
}

TEST(SegmentedSelector, PressesAndDragsPublishEachNewCellOnce) {
  struct Press {
    ui::Event event;
    float x, y;
    std::vector<Msg> expected;
    bool captured;
  };
  struct Case {
    const char* name;
    size_t n, selected;
    std::vector<Press> steps;
  };
  // Caption above: the strip lies from y 24.8 to 40.8, 16 per cell.
  const std::vector<Case> cases = {
      {"another cell", 2, 0, {{press(), 16, 30, {change(1)}, true}}},
      {"right edge is off the strip", 2, 0, {{press(), 32, 30, {}, false}}},
      {"on the caption", 2, 0, {{press(), 10, 5, {}, false}}},
      {"the current cell", 2, 1, {{press(), 20, 30, {}, true}}},
      {"past the last option", 3, 5, {{press(), 40, 30, {}, true}}},
      {"no options", 0, 0, {{press(), 5, 30, {}, false}, {moved(6, 30), 6, 30, {}, false}}},
      {"drag across three cells",
       3,
       0,
       {{press(), 4, 30, {}, true},
        {moved(20, 30), 20, 30, {change(1)}, true},
        {moved(25, 30), 25, 30, {}, true},
        {moved(40, 30), 40, 30, {change(2)}, true},
        {moved(40, 5), 40, 5, {}, false},
        {moved(4, 30), 4, 30, {change(0)}, true},
        {release(), 4, 30, {}, false},
        {moved(40, 30), 40, 30, {}, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness<Msg> h({72, 40.8f});
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      h.build(selector(c.n, c.selected));
      EXPECT_EQ(h.send(c.steps[i].event, c.steps[i].x, c.steps[i].y), c.steps[i].captured);
      EXPECT_EQ(h.take(), c.steps[i].expected);
    }
  }
}

TEST(SegmentedSelector, DrawsAPillStripADotInTheShownCellAndItsCaption) {
  Harness<Msg> h({100, 50});
  h.build(selector(3, 5, LabelPosition::Below));
  const auto& f = h.draw();
  const auto q = quads(f);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].bounds, (ui::Rectangle{0, 0, 48, 16}));
  EXPECT_EQ(q[0].border.radius, ui::Radius::all(8));
  EXPECT_EQ(q[1].bounds, (ui::Rectangle{34, 2, 12, 12}));  // the third cell's dot
  ASSERT_EQ(f.primitives.size(), 3u);
  const auto& text = std::get<ui::TextPrimitive>(f.primitives[2]);
  EXPECT_EQ(f.text(text), "Option 2");
  EXPECT_EQ(text.bounds, (ui::Rectangle{0, 24, 72, 16.8f}));
}

TEST(SmoothCurve, ControlPointsOfTheSplineThroughThePoints) {
  using P = ui::Point;
  struct Case {
    std::vector<P> points;
    std::vector<ui::PathCommand::Kind> kinds;
    std::vector<P> controls;  // c1, c2, end of each cubic
  };
  using K = ui::PathCommand::Kind;
  const std::vector<Case> cases = {
      {{}, {}, {}},
      {{{3, 4}}, {K::MoveTo}, {}},
      {{{0, 0}, {5, 5}}, {K::MoveTo, K::LineTo}, {}},
      {{{0, 0}, {6, 0}, {12, 0}},
       {K::MoveTo, K::CubicTo, K::CubicTo},
       {{1, 0}, {4, 0}, {6, 0}, {8, 0}, {11, 0}, {12, 0}}},
      {{{0, 0}, {6, 6}, {12, 0}},
       {K::MoveTo, K::CubicTo, K::CubicTo},
       {{1, 1}, {4, 6}, {6, 6}, {8, 6}, {11, 1}, {12, 0}}},
  };
  for (const auto& c : cases) {
    ui::PathBuilder b;
    append_smooth_curve(c.points, b);
    const ui::Path path = std::move(b).build();
    std::vector<K> kinds;
    std::vector<P> controls;
    for (const auto& cmd : path.commands()) {
      kinds.push_back(cmd.kind);
      if (cmd.kind == K::CubicTo)
        for (int i = 0; i < 6; i += 2) controls.push_back({cmd.v[i], cmd.v[i + 1]});
    }
    EXPECT_EQ(kinds, c.kinds);
    ASSERT_EQ(controls.size(), c.controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
      EXPECT_FLOAT_EQ(controls[i].x, c.controls[i].x) << i;
      EXPECT_FLOAT_EQ(controls[i].y, c.controls[i].y) << i;
    }
  }
}

TEST(Palette, KnobFrameIsInvisibleUnlessHighlighted) {
  const auto off = knob_frame_style(false), on = knob_frame_style(true);
  EXPECT_EQ(off.background.a, 0.0f);
  EXPECT_EQ(off.border.width, 0.0f);
  EXPECT_EQ(off.border.radius, ui::Radius::all(3));
  EXPECT_EQ(on.background, (ui::Color{1.0f, 0.83f, 0.1f, 0.1f}));
  EXPECT_EQ(on.border.color, palette::amber);
  EXPECT_EQ(on.border.width, 1.0f);
}

}  // namespace
}  // namespace orvane::widgets::test
