// The envelope editor: point positions, the hit test, the drag mapping on the
// logarithmic time curve and the linear level, the graph's gestures, the
// value cells and their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>

#include "test_harness.h"
#include "widgets/adsr.h"

namespace orvane::widgets {
// Messages as a reader of a failed test wants them.
void PrintTo(const AdsrMessage& m, std::ostream* os) {
  *os << "{kind " << static_cast<int>(m.kind) << ", stage " << m.stage << ", value " << m.value << ", text \"" << m.text
      << "\"}";
}
}  // namespace orvane::widgets

namespace orvane::widgets::test {
namespace {

using Kind = AdsrMessage::Kind;

AdsrGraph graph(std::array<float, 4> values) {
  AdsrGraph g;
  g.values = values;
  g.ranges = {{{0, 10}, {0, 10}, {0, 1}, {0, 10}}};
  g.steps = {0.001f, 0.001f, 0.01f, 0.001f};
  return g;
}

TEST(AdsrGraph, PointsAtTheEndsOfTheRanges) {
  using P = ui::Point;
  const auto lo = adsr_points(graph({0, 0, 0, 0}));
  EXPECT_EQ(lo, (std::array<P, 5>{P{12, 94}, P{12, 22}, P{24, 94}, P{60, 94}, P{72, 94}}));
  const auto hi = adsr_points(graph({10, 10, 1, 10}));
  EXPECT_EQ(hi, (std::array<P, 5>{P{12, 94}, P{40, 22}, P{80, 22}, P{116, 22}, P{156, 94}}));
  // Out of range or not a number: drawn at the nearer end, never NaN.
  const auto bad = adsr_points(graph({-5, std::numeric_limits<float>::quiet_NaN(), 7, 1e30f}));
  EXPECT_EQ(bad, (std::array<P, 5>{P{12, 94}, P{12, 22}, P{24, 22}, P{60, 22}, P{100, 94}}));
}

TEST(AdsrGraph, HitTestReaches9PixelsAndPrefersTheEarlierStage) {
  const AdsrGraph g = graph({0, 0, 1, 0});  // attack (12, 22), decay (24, 22): 12 apart
  struct Case {
    ui::Point p;
    std::optional<size_t> stage;
  };
  for (const auto& c : std::vector<Case>{{{12, 31}, kAttack},
                                         {{12, 31.01f}, std::nullopt},
                                         {{18, 22}, kAttack},
                                         {{33, 22}, kDecay},
                                         {{60, 13}, kSustain},
                                         {{72, 94}, kRelease},
                                         {{12, 94}, std::nullopt}}) {
    EXPECT_EQ(adsr_hit_test(g, c.p), c.stage) << c.p.x << ", " << c.p.y;
  }
}

TEST(AdsrGraph, DragsMapOnTheTimeCurveAndTheLevelFromThePress) {
  struct Case {
    size_t stage;
    float value_at_press;
    float dx, dy;
    float expected;
  };
  const std::vector<Case> cases = {
      {kAttack, 0, 28, 0, 10},       {kAttack, 0, 14, 0, 0.905f}, {kAttack, 0, -10, 0, 0},
      {kAttack, 0, 0, 50, 0},        {kSustain, 0.5f, 0, -36, 1}, {kSustain, 0.5f, 0, 72, 0},
      {kSustain, 0.5f, 40, 0, 0.5f}, {kRelease, 10, -28, 0, 0},
  };
  const AdsrGraph g = graph({0, 0, 0.5f, 0});
  for (const auto& c : cases) {
    const AdsrDrag d{c.stage, 100, 50, c.value_at_press};
    EXPECT_NEAR(adsr_drag_value(g, d, {100 + c.dx, 50 + c.dy}), c.expected, 1e-6f)
        << c.stage << " " << c.dx << " " << c.dy;
  }
  // An empty range: the drag gives its minimum.
  AdsrGraph empty = g;
  empty.ranges[kDecay] = {2, 2};
  empty.steps[kDecay] = 0;
  EXPECT_EQ(adsr_drag_value(empty, {kDecay, 0, 0, 2}, {30, 0}), 2.0f);
}

struct Step {
  ui::Event event;
  float x, y;
  std::vector<AdsrMessage> expected;
  bool captured;
  std::chrono::milliseconds wait{0};
};

void replay(const std::vector<Step>& steps, std::array<float, 4> values = {0, 0, 0.5f, 0}) {
  Harness<AdsrMessage> h({300, 200});
  TestClock clock;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    clock.advance(steps[i].wait);
    h.build(adsr_editor_with_new_id(values, graph(values).ranges, graph(values).steps, {}));
    EXPECT_EQ(h.send(steps[i].event, steps[i].x, steps[i].y), steps[i].captured);
    const auto got = h.take();
    ASSERT_EQ(got.size(), steps[i].expected.size());
    for (size_t j = 0; j < got.size(); ++j) {
      EXPECT_EQ(got[j].kind, steps[i].expected[j].kind);
      EXPECT_EQ(got[j].stage, steps[i].expected[j].stage);
      EXPECT_NEAR(got[j].value, steps[i].expected[j].value, 1e-6f);
    }
  }
}

TEST(AdsrEditor, GraphGestures) {
  // Points with these values: attack (12, 22), decay (24, 58), sustain (60,
  // 58), release (72, 94).
  replay({{press(), 72, 94, {}, true}, {release(), 72, 94, {{Kind::StageReleased, kRelease}}, true}});
  replay({{press(), 100, 40, {}, false}, {press(ui::Button::Kind::Right), 100, 40, {}, false}});
  replay({{press(ui::Button::Kind::Right), 60, 58, {{Kind::StageRightPressed, kSustain}}, true},
          {moved(60, 0), 60, 0, {}, false}});
  replay({{press(), 12, 22, {}, true},
          {moved(26, 22), 26, 22, {{Kind::StageChanged, kAttack, 0.905f}}, true},
          {moved(26, 150), 26, 150, {{Kind::StageChanged, kAttack, 0.905f}}, true},
          {release(), 290, 190, {{Kind::StageReleased, kAttack}}, true},
          {moved(40, 22), 40, 22, {}, false}});
  // The window losing the focus mid-drag ends the drag as a release would
  // (the release then goes to another window); without a drag it is nothing.
  replay({{press(), 12, 22, {}, true},
          {moved(26, 22), 26, 22, {{Kind::StageChanged, kAttack, 0.905f}}, true},
          {ui::WindowUnfocused{}, 26, 22, {{Kind::StageReleased, kAttack}}, true},
          {moved(40, 22), 40, 22, {}, false},
          {release(), 40, 22, {}, false},
          {ui::WindowUnfocused{}, 40, 22, {}, false}});
}

TEST(AdsrEditor, CellsReportPressesAndDoubleClicksAndShowTheirValues) {
  // The cells lie under the graph (96 high) and 3 pixels of spacing.
  replay({{press(), 50, 110, {{Kind::CellPressed, kDecay}}, true},
          {release(), 50, 110, {}, false},
          {press(), 50, 110, {{Kind::CellPressed, kDecay}, {Kind::CellDoubleClicked, kDecay}}, true, 200ms}});
  struct Case {
    size_t stage;
    float value;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{kAttack, 0.25f, "0.25s"},
                                         {kRelease, 1.005f, "1.00s"},
                                         {kDecay, 12, "12.00s"},
                                         {kSustain, 0.7f, "70%"},
                                         {kSustain, 0.125f, "12.5%"},
                                         {kSustain, 0, "0%"}}) {
    EXPECT_EQ(adsr_cell_text(c.stage, c.value), c.text);
  }
}

ui::Event typed(const std::string& ch) {
  in::KeyPressed k;
  k.key = ch;
  k.modified_key = ch;
  k.text = ch;
  return k;
}
ui::Event key(ui::NamedKey named) {
  in::KeyPressed k;
  k.key = named;
  k.modified_key = named;
  return k;
}
ui::Event enter() { return key(ui::NamedKey::Enter); }

std::vector<std::string> drawn_texts(const ui::RecordedFrame& f) {
  std::vector<std::string> out;
  for (const auto& p : f.primitives)
    if (const auto* t = std::get_if<ui::TextPrimitive>(&p)) out.emplace_back(f.text(*t));
  return out;
}

// An editor that keeps the typed text as the synthesizer's does: every
// EditInput becomes the buffer of the next view.
TEST(AdsrEditor, TheEditedCellIsATextInputThatReportsItsWholeTextAndEnter) {
  const std::array<float, 4> values{0.25f, 1, 0.7f, 2};
  const AdsrGraph g = graph(values);
  const ui::Id field("sustain input");
  std::string buffer = "7";
  Harness<AdsrMessage> h({300, 200});
  TestClock clock;
  auto rebuild = [&] { h.build(adsr_editor(values, g.ranges, g.steps, {}, kSustain, buffer, field)); };
  rebuild();

  // The input shows the buffer instead of the label and value; the other
  // cells stay as they are.
  const auto texts = drawn_texts(h.draw());
  for (const char* shown : {"Attack", "0.25s", "Decay", "1.00s", "Release", "2.00s", "7"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end()) << shown;
  }
  for (const char* hidden : {"Sustain", "70%"}) {
    EXPECT_EQ(std::find(texts.begin(), texts.end(), hidden), texts.end()) << hidden;
  }

  // The caller focuses the input by its identity, then the user types.
  h.ui->operate(h.renderer, *ui::focus(field));
  struct Step {
    ui::Event event;
    std::vector<AdsrMessage> expected;
  };
  const std::vector<Step> steps = {
      {key(ui::NamedKey::End), {}},
      {typed("5"), {{Kind::EditInput, kSustain, 0, "75"}}},
      {typed("."), {{Kind::EditInput, kSustain, 0, "75."}}},
      {typed("5"), {{Kind::EditInput, kSustain, 0, "75.5"}}},
      {enter(), {{Kind::EditSubmitted, kSustain}}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(h.send(steps[i].event, 0, 0));
    const auto got = h.take();
    EXPECT_EQ(got, steps[i].expected);
    for (const auto& m : got)
      if (m.kind == Kind::EditInput) buffer = m.text;
    rebuild();
  }

  // A press on another cell is still that cell's.
  EXPECT_TRUE(h.send(press(), 5, 110));
  EXPECT_EQ(h.take(), (std::vector<AdsrMessage>{{Kind::CellPressed, kAttack}}));
}

TEST(AdsrEditor, WithoutEditingNoCellTakesKeys) {
  const std::array<float, 4> values{0.25f, 1, 0.7f, 2};
  const AdsrGraph g = graph(values);
  const ui::Id field("unused");
  Harness<AdsrMessage> h({300, 200});
  for (bool with_new_id : {false, true}) {
    SCOPED_TRACE(with_new_id);
    h.build(with_new_id ? adsr_editor_with_new_id(values, g.ranges, g.steps, {})
                        : adsr_editor(values, g.ranges, g.steps, {}, std::nullopt, "12", field));
    h.ui->operate(h.renderer, *ui::focus(field));
    EXPECT_FALSE(h.send(typed("5"), 0, 0));
    EXPECT_FALSE(h.send(enter(), 0, 0));
    EXPECT_TRUE(h.take().empty());
    const auto texts = drawn_texts(h.draw());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Sustain"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "12"), texts.end());
  }
}

}  // namespace
}  // namespace orvane::widgets::test
