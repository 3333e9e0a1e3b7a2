// The built-in widgets driven by replayed gestures: typing, selecting and
// pasting in a focused input (and what key listeners hear meanwhile), a long
// pick list opened, scrolled and chosen from, a scrollable's offset across
// rebuilds, nested mouse areas, a tooltip at the window's edge, and the
// clickable controls' messages and pointer feedback.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/interaction.h"
#include "ui/map.h"
#include "ui/menu_bar.h"
#include "ui/pick_list.h"
#include "ui/subscription.h"
#include "ui/task.h"
#include "ui/text_input.h"
#include "ui/user_interface.h"

namespace orvane::ui {
namespace {

using Msg = std::string;

Event moved(float x, float y) { return in::CursorMoved{x, y}; }
Event pressed() { return in::ButtonPressed{Button{}, {}}; }
Event released() { return in::ButtonReleased{Button{}}; }
Event wheel(float lines) { return in::WheelScrolled{0, lines}; }
Event typed(const std::string& ch, ModifierSet m = 0) {
  in::KeyPressed k;
  k.key = ch;
  k.modified_key = ch;
  k.modifiers = m;
  if (!(m & mods::kControl)) k.text = ch;
  return k;
}
Event named(ui::NamedKey key, ModifierSet m = 0) {
  in::KeyPressed k;
  k.key = key;
  k.modified_key = key;
  k.modifiers = m;
  return k;
}

class MemoryClipboard : public Clipboard {
 public:
  std::optional<std::string> read() override { return text; }
  void write(std::string t) override { text = std::move(t); }
  std::optional<std::string> text;
};

struct Harness {
  Renderer renderer;
  MemoryClipboard clipboard;
  std::vector<Msg> messages;
  std::vector<Status> statuses;
  Cursor cursor = Cursor::unavailable();

  // Sends the events one by one, the cursor following the moves.
  UpdateResult send(UiTree<Msg>& ui, const std::vector<Event>& events) {
    UpdateResult last;
    std::vector<Status> all;
    for (const auto& e : events) {
      if (const auto* m = std::get_if<in::CursorMoved>(&e)) cursor = Cursor::available({m->x, m->y});
      last = ui.update(std::span(&e, 1), cursor, renderer, clipboard, messages, statuses);
      all.push_back(statuses[0]);
    }
    statuses = all;
    return last;
  }
  // The bounds of the first drawn text with this content.
  std::optional<Rectangle> find_text(UiTree<Msg>& ui, std::string_view content) {
    ui.draw(renderer, Theme::editor(), Style{}, cursor);
    const auto& f = renderer.frame();
    for (const auto& p : f.primitives)
      if (const auto* t = std::get_if<TextPrimitive>(&p); t && f.text(*t) == content) return t->bounds;
    return std::nullopt;
  }
};

std::optional<int> key_code(const ui::Key& key, ModifierSet) {
  if (const auto* n = std::get_if<ui::NamedKey>(&key)) return static_cast<int>(*n);
  return static_cast<int>(std::get<std::string>(key)[0]);
}

TEST(TextInputWidget, TypingSelectingAndPastingGiveWholeTextsAndKeepTheKeys) {
  Harness h;
  const Id field("name");
  std::string value;
  auto view = [&] {
    return element(TextInput<Msg>("Preset name", value)
                       .id(field)
                       .on_input([](std::string t) { return "input " + t; })
                       .on_submit("submit"));
  };
  auto ui = UiTree<Msg>::build(view(), {300, 40}, UiCache{}, h.renderer);
  // Keys before the focus are not the input's.
  h.send(ui, {typed("z")});
  EXPECT_TRUE(h.messages.empty());
  EXPECT_EQ(h.statuses, std::vector<Status>{Status::Ignored});

  // The focus given by a task, as an update would return it.
  {
    Executor executor;
    Executor::Enter enter(executor);
    std::vector<Action<Msg>> ready;
    EXPECT_EQ(take_ready(Task<Msg>::focus(field).into_stream(), ready), nullptr);
    ASSERT_EQ(ready.size(), 1u);
    ui.operate(h.renderer, *std::get<OperationAction>(ready[0]).operation);
  }
  const std::vector<Event> typing = {
      typed("a"),
      typed("b"),
      typed("c"),
      named(ui::NamedKey::ArrowLeft, mods::kShift),
      named(ui::NamedKey::ArrowLeft, mods::kShift),  // "bc" selected
      typed("c", mods::kControl),                    // copied
  };
  h.send(ui, typing);
  EXPECT_EQ(h.clipboard.text, "bc");
  std::vector<Status> statuses = h.statuses;
  h.clipboard.text = "XY\nZ";
  const std::vector<Event> pasting = {
      typed("v", mods::kControl),  // pasted over the selection, on one line
      named(ui::NamedKey::Backspace),
      named(ui::NamedKey::Enter),
      named(ui::NamedKey::Escape),
      typed("q"),  // after Escape the input no longer has the keys
  };
  h.send(ui, pasting);
  statuses.insert(statuses.end(), h.statuses.begin(), h.statuses.end());
  std::vector<Event> gesture = typing;
  gesture.insert(gesture.end(), pasting.begin(), pasting.end());
  EXPECT_EQ(h.messages, (std::vector<Msg>{"input a", "input ab", "input abc", "input aXY Z", "input aXY ", "submit"}));
  std::vector<Status> want(gesture.size(), Status::Captured);
  want[gesture.size() - 2] = want[gesture.size() - 1] = Status::Ignored;
  EXPECT_EQ(statuses, want);
  h.statuses = statuses;

  // What a listener of uncaptured keys hears of the same events.
  Executor executor;
  auto [tx, rx] = channel<int>();
  Tracker<int> tracker(executor, [tx = tx](int k) { return tx.send(k); });
  tracker.update(on_key_press<int>(&key_code));
  for (size_t i = 0; i < gesture.size(); ++i) tracker.broadcast({1, gesture[i], h.statuses[i]});
  std::vector<int> heard;
  for (int n = 0; n < 2; ++n) {
    auto p = block_on_next(rx);
    ASSERT_TRUE(p.is_item());
    heard.push_back(*p.item);
  }
  EXPECT_EQ(heard, (std::vector<int>{static_cast<int>(ui::NamedKey::Escape), 'q'}));
}

TEST(TextInputWidget, CutTakesTheSelectionAndAPressPlacesTheCaret) {
  Harness h;
  auto ui = UiTree<Msg>::build(element(TextInput<Msg>("", "hello world").on_input([](std::string t) { return t; })),
                               {300, 40}, UiCache{}, h.renderer);
  // A press at the far left focuses with the caret at 0; select all, cut.
  h.send(ui, {moved(2, 10), pressed(), released(), named(ui::NamedKey::End, mods::kShift), typed("x", mods::kControl)});
  EXPECT_EQ(h.clipboard.text, "hello world");
  EXPECT_EQ(h.messages, std::vector<Msg>{""});
  // A press outside gives the focus up.
  h.send(ui, {moved(2, 39.5f), pressed(), typed("k")});
  EXPECT_EQ(h.messages.size(), 1u);
}

TEST(PickListWidget, LongListOpensScrollsAndSelectsAnEntryFarDown) {
  Harness h;
  std::vector<int> notes(128);
  for (int i = 0; i < 128; ++i) notes[i] = i;
  auto view = [&] {
    std::vector<Element<Msg>> col;
    col.push_back(element(PickList<Msg, int>(
                              notes, std::nullopt, [](int n) { return "picked " + std::to_string(n); },
                              [](const int& n) { return "Note " + std::to_string(n); })
                              .placeholder("Note")
                              .width(Length::fixed(60))));
    return element(Column<Msg>(std::move(col)).padding(Padding::all(10)));
  };
  auto ui = UiTree<Msg>::build(view(), {400, 300}, UiCache{}, h.renderer);
  h.send(ui, {moved(20, 15), pressed(), released()});
  ASSERT_TRUE(h.find_text(ui, "Note 0")) << "the menu did not open";
  EXPECT_FALSE(h.find_text(ui, "Note 100")) << "128 entries cannot all fit";
  auto first = h.find_text(ui, "Note 0");
  const Rectangle menu_row = *first;
  EXPECT_GT(menu_row.width, 60.0f - 20.0f) << "the menu is as wide as its widest option, wider than the field";
  // A wheel measured in pixels scrolls the menu by those pixels.
  h.send(ui, {moved(menu_row.x + 5, 200), WheelScrolledPixels{0, -7}});
  const auto nudged = h.find_text(ui, "Note 0");
  ASSERT_TRUE(nudged);
  EXPECT_FLOAT_EQ(menu_row.y - nudged->y, 7.0f);
  for (int i = 0; i < 40 && !h.find_text(ui, "Note 100"); ++i) h.send(ui, {moved(menu_row.x + 5, 200), wheel(-1)});
  auto target = h.find_text(ui, "Note 100");
  ASSERT_TRUE(target) << "scrolling never reached entry 100";
  const float y = std::clamp(target->y + target->height / 2, 0.0f, 299.0f);
  h.send(ui, {moved(target->x + 5, y), pressed(), released()});
  EXPECT_EQ(h.messages, std::vector<Msg>{"picked 100"});
  EXPECT_FALSE(h.find_text(ui, "Note 0")) << "the menu stayed open";
}

// Reads the offset of every scrollable it passes.
class ReadOffsets : public Operation {
 public:
  void scrollable(std::any& state, const Id*, const Rectangle&, const Rectangle&) override {
    if (auto** s = std::any_cast<ScrollableState*>(&state)) offsets.push_back((*s)->offset);
  }
  std::vector<float> offsets;
};

TEST(ScrollableWidget, OffsetSurvivesRebuildsAndTheThumbDrags) {
  Harness h;
  auto view = [] {
    std::vector<Element<Msg>> rows;
    for (int i = 0; i < 50; ++i) rows.push_back(element(Space<Msg>(Length::fill(), Length::fixed(20))));
    return element(Scrollable<Msg>(element(Column<Msg>(std::move(rows)))).height(Length::fixed(100)));
  };
  auto ui = UiTree<Msg>::build(view(), {200, 100}, UiCache{}, h.renderer);
  h.send(ui, {moved(50, 50), wheel(-2)});
  ReadOffsets read;
  ui.operate(h.renderer, read);
  ASSERT_EQ(read.offsets, std::vector<float>{120.0f});
  ui = UiTree<Msg>::build(view(), {200, 100}, std::move(ui).into_cache(), h.renderer);
  ReadOffsets again;
  ui.operate(h.renderer, again);
  EXPECT_EQ(again.offsets, std::vector<float>{120.0f}) << "a rebuild lost the offset";

  // The thumb dragged to the bottom of its rail: the end of the content.
  h.send(ui, {moved(195, 11), pressed(), moved(195, 500), released()});
  ReadOffsets dragged;
  ui.operate(h.renderer, dragged);
  EXPECT_EQ(dragged.offsets, std::vector<float>{900.0f});
  h.send(ui, {moved(50, 50), wheel(5)});
  ReadOffsets top;
  ui.operate(h.renderer, top);
  EXPECT_EQ(top.offsets, std::vector<float>{600.0f});

  // A wheel measured in pixels moves the content by those pixels.
  h.send(ui, {moved(50, 50), WheelScrolledPixels{0, 25}, WheelScrolledPixels{0, -40.5f}});
  ReadOffsets smooth;
  ui.operate(h.renderer, smooth);
  EXPECT_EQ(smooth.offsets, std::vector<float>{615.5f});
}

// Scrolled content takes the press where it is drawn: after the wheel moved
// it up by 120 px, a press 10 px below the top lands on the seventh row, and
// the pointer shape over it is the one that row asks for.
TEST(ScrollableWidget, APressAfterScrollingReachesTheRowDrawnUnderThePointer) {
  Harness h;
  auto view = [] {
    std::vector<Element<Msg>> rows;
    for (int i = 0; i < 50; ++i)
      rows.push_back(element(MouseArea<Msg>(element(Space<Msg>(Length::fixed(180), Length::fixed(20))))
                                 .on_press("row " + std::to_string(i))
                                 .interaction(i == 6 ? MouseInteraction::Pointer : MouseInteraction::Idle)));
    return element(Scrollable<Msg>(element(Column<Msg>(std::move(rows)))).height(Length::fixed(100)));
  };
  auto ui = UiTree<Msg>::build(view(), {200, 100}, UiCache{}, h.renderer);
  h.send(ui, {moved(50, 50), wheel(-2)});
  EXPECT_EQ(h.send(ui, {moved(50, 10)}).interaction, MouseInteraction::Pointer);
  h.send(ui, {pressed(), released()});
  EXPECT_EQ(h.messages, std::vector<Msg>{"row 6"});
}

TEST(MouseAreaWidget, NestedAreasReportAGestureOnce) {
  Harness h;
  auto inner = MouseArea<Msg>(element(Space<Msg>(Length::fixed(50), Length::fixed(50))))
                   .on_press("inner press")
                   .on_release("inner release");
  auto outer = MouseArea<Msg>(element(Container<Msg>(element(std::move(inner))).padding(Padding::all(25))))
                   .on_release("outer release")
                   .on_right_press("outer right")
                   .on_enter("outer enter")
                   .on_exit("outer exit");
  auto ui = UiTree<Msg>::build(element(std::move(outer)), {200, 200}, UiCache{}, h.renderer);
  h.send(ui, {moved(40, 40), pressed(), released()});
  EXPECT_EQ(h.messages, (std::vector<Msg>{"outer enter", "inner press", "inner release"}));
  h.messages.clear();
  // Outside the inner area the outer one reports; leaving, it says so.
  h.send(ui, {moved(5, 5), pressed(), released(), Event(in::ButtonPressed{Button{Button::Kind::Right, 0}, {}}),
              moved(150, 150)});
  EXPECT_EQ(h.messages, (std::vector<Msg>{"outer release", "outer right", "outer exit"}));
}

TEST(TooltipWidget, NearTheEdgesTheTipStaysInsideTheWindow) {
  struct Case {
    const char* name;
    Point content;  // top-left of a 20 x 20 content
  };
  const Case cases[] = {
      {"right edge", {180, 10}}, {"bottom edge", {10, 80}}, {"corner", {180, 80}}, {"room", {10, 10}}};
  for (const auto& c : cases) {
    Harness h;
    const std::string tip = "a tip wider than the content";
    auto view = [&] {
      auto t =
          Tooltip<Msg>(element(Space<Msg>(Length::fixed(20), Length::fixed(20))), tip).delay(Clock::duration::zero());
      return element(Container<Msg>(element(std::move(t))).padding(Padding{c.content.y, 0, 0, c.content.x}));
    };
    auto ui = UiTree<Msg>::build(view(), {200, 100}, UiCache{}, h.renderer);
    EXPECT_FALSE(h.find_text(ui, tip)) << c.name;
    h.send(ui, {moved(c.content.x + 10, c.content.y + 10)});
    auto b = h.find_text(ui, tip);
    ASSERT_TRUE(b) << c.name;
    EXPECT_GE(b->x, 0.0f) << c.name;
    EXPECT_GE(b->y, 0.0f) << c.name;
    EXPECT_LE(b->x + b->width, 200.0f) << c.name;
    EXPECT_LE(b->y + b->height, 100.0f) << c.name;
    if (std::string_view(c.name) == "room") {
      EXPECT_GE(b->y, c.content.y + 20 + 4) << "below the content, past the gap";
    }
  }
}

TEST(Controls, ClicksGiveTheirMessagesAndPointerFeedback) {
  struct Case {
    const char* name;
    std::function<Element<Msg>()> make;
    std::vector<Msg> messages;
    MouseInteraction over;
  };
  const Case cases[] = {
      {"button", [] { return element(button<Msg>("Go").on_press("go")); }, {"go"}, MouseInteraction::Pointer},
      {"button without on_press", [] { return element(button<Msg>("Go")); }, {}, MouseInteraction::None},
      {"checkbox unticked",
       [] { return element(checkbox<Msg>("Pre", false, [](bool b) { return b ? "on" : "off"; })); },
       {"on"},
       MouseInteraction::Pointer},
      {"checkbox ticked",
       [] { return element(checkbox<Msg>("Pre", true, [](bool b) { return b ? "on" : "off"; })); },
       {"off"},
       MouseInteraction::Pointer},
      {"toggler",
       [] { return element(toggler<Msg>("", false, [](bool b) { return b ? "on" : "off"; })); },
       {"on"},
       MouseInteraction::Pointer},
      {"radio",
       [] { return element(radio<Msg, int>("Two", 2, 1, [](int v) { return "chose " + std::to_string(v); })); },
       {"chose 2"},
       MouseInteraction::Pointer},
      {"disabled checkbox", [] { return element(checkbox<Msg>("Pre", false)); }, {}, MouseInteraction::NotAllowed},
      {"slider",
       [] {
         return element(Slider<Msg>(0, 10, 0, [](float v) { return "v " + std::to_string(static_cast<int>(v)); })
                            .step(1)
                            .width(Length::fixed(100))
                            .on_release("done"));
       },
       {"v 0"},
       MouseInteraction::Grab},
  };
  for (const auto& c : cases) {
    Harness h;
    auto ui = UiTree<Msg>::build(c.make(), {300, 100}, UiCache{}, h.renderer);
    auto r = h.send(ui, {moved(4, 8)});
    EXPECT_EQ(r.interaction, c.over) << c.name;
    h.send(ui, {pressed(), released()});
    // The slider pressed at x = 4 of 100 stays at 0 (no message), then the release closes.
    if (std::string_view(c.name) == "slider") {
      EXPECT_EQ(h.messages, std::vector<Msg>{"done"}) << c.name;
      h.messages.clear();
      h.send(ui, {moved(4, 8), pressed(), moved(96, 8), released()});
      EXPECT_EQ(h.messages, (std::vector<Msg>{"v 10", "done"})) << c.name;
      continue;
    }
    EXPECT_EQ(h.messages, c.messages) << c.name;
  }
}

TEST(MenuBarWidget, TitleOpensItsMenuAnEntryChoosesAndClosesAPressOutsideCloses) {
  Harness h;
  auto entry = [](const char* label, Msg m) {
    return element(button<Msg>(label).on_press(std::move(m)).width(Length::fill()).style(menu_entry_style));
  };
  auto view = [&] {
    std::vector<MenuBar<Msg>::Menu> menus;
    MenuBar<Msg>::Menu file{element(button<Msg>("File").on_press("noop").style(menu_entry_style)), {}};
    file.entries.push_back(entry("Open", "open"));
    file.entries.push_back(entry("Save", "save"));
    menus.push_back(std::move(file));
    MenuBar<Msg>::Menu edit{element(button<Msg>("Edit").on_press("noop").style(menu_entry_style)), {}};
    edit.entries.push_back(entry("Undo", "undo"));
    menus.push_back(std::move(edit));
    std::vector<Element<Msg>> col;
    col.push_back(element(MenuBar<Msg>(std::move(menus))));
    col.push_back(element(button<Msg>("Below").on_press("below").width(Length::fixed(300))));
    return element(Column<Msg>(std::move(col)));
  };
  auto ui = UiTree<Msg>::build(view(), {400, 300}, UiCache{}, h.renderer);
  EXPECT_FALSE(h.find_text(ui, "Save"));
  auto file = h.find_text(ui, "File");
  ASSERT_TRUE(file);
  h.send(ui, {moved(file->x + 2, file->y + 2), pressed(), released()});
  auto save = h.find_text(ui, "Save");
  ASSERT_TRUE(save) << "the title did not open its menu";
  EXPECT_FALSE(h.find_text(ui, "Undo"));
  h.send(ui, {moved(save->x + 2, save->y + 2), pressed(), released()});
  EXPECT_EQ(h.messages, (std::vector<Msg>{"noop", "save"})) << "the title's own message, then the entry's";
  EXPECT_FALSE(h.find_text(ui, "Save")) << "choosing an entry closes the menu";

  // Open again, then a press elsewhere closes it without reaching what is there.
  h.messages.clear();
  h.send(ui, {moved(file->x + 2, file->y + 2), pressed(), released()});
  ASSERT_TRUE(h.find_text(ui, "Open"));
  h.messages.clear();
  auto below = h.find_text(ui, "Below");
  ASSERT_TRUE(below);
  h.send(ui, {moved(below->x + below->width - 2, below->y + 2), pressed(), released()});
  EXPECT_FALSE(h.find_text(ui, "Open"));
  EXPECT_TRUE(h.messages.empty()) << "the closing press reached the button below";
}

// The pointer moving onto, within and off each control: an update asks for a
// redraw exactly when the frame drawn under the new pointer differs from the
// one drawn under the old (the runtime draws only on request, so a look that
// changes without one never shows).
TEST(HoverLooks, PointerOntoAndOffEachControlAsksForARedrawExactlyWhenItsLookChanges) {
  auto toggled = [](bool b) { return Msg(b ? "on" : "off"); };
  auto scroll_list = [] {
    std::vector<Element<Msg>> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(element(Text<Msg>("Row " + std::to_string(i))));
    return element(Scrollable<Msg>(element(Column<Msg>(std::move(rows)))).height(Length::fixed(80)));
  };
  auto menu = [] {
    std::vector<MenuBar<Msg>::Menu> menus;
    MenuBar<Msg>::Menu file{element(button<Msg>("File").on_press("noop").style(menu_entry_style)), {}};
    file.entries.push_back(element(button<Msg>("Open").on_press("open").width(Length::fill()).style(menu_entry_style)));
    menus.push_back(std::move(file));
    return element(MenuBar<Msg>(std::move(menus)));
  };
  struct Case {
    const char* name;
    std::function<Element<Msg>()> make;
    std::vector<Event> setup;  // brings the control into the state the case is about
    std::vector<Point> path;   // the pointer's stops; a negative x: the pointer leaves the window
    std::vector<bool> redraw;  // whether the look changed at each stop
  };
  const Point off{250, 90}, on{6, 8}, on2{10, 10}, gone{-1, -1};
  const std::vector<Case> cases = {
      {"button",
       [] { return element(button<Msg>("Go").on_press("go")); },
       {},
       {off, on, on2, off, on, gone},
       {false, true, false, true, true, true}},
      {"disabled button",
       [] { return element(button<Msg>("Go")); },
       {},
       {off, on, off, on, gone},
       {false, false, false, false, false}},
      {"checkbox",
       [&] { return element(checkbox<Msg>("Pre", false, toggled)); },
       {},
       {off, on, on2, off, on, gone},
       {false, true, false, true, true, true}},
      {"ticked checkbox", [&] { return element(checkbox<Msg>("Pre", true, toggled)); }, {}, {on, off}, {true, true}},
      {"disabled checkbox", [] { return element(checkbox<Msg>("Pre", false)); }, {}, {on, off}, {false, false}},
      {"toggler",
       [&] { return element(toggler<Msg>("Sync", false, toggled)); },
       {},
       {on, on2, off},
       {true, false, true}},
      {"radio",
       [] { return element(radio<Msg, int>("Two", 2, 1, [](int v) { return std::to_string(v); })); },
       {},
       {on, off, on, gone},
       {true, true, true, true}},
      {"slider",
       [] { return element(Slider<Msg>(0, 10, 5, [](float) { return Msg("v"); }).width(Length::fixed(100))); },
       {},
       {on, on2, off},
       {true, false, true}},
      {"pick list field",
       [] {
         return element(pick_list<Msg>({"A", "B"}, std::string("A"), [](std::string s) { return s; }));
       },
       {},
       {on, on2, off, on, gone},
       {true, false, true, true, true}},
      {"text input",
       [] { return element(TextInput<Msg>("name", "").width(Length::fixed(120))); },
       {},
       {on, on2, off, gone},
       {true, false, true, false}},
      // Focused, the border keeps the focus colour wherever the pointer is.
      {"focused text input",
       [] { return element(TextInput<Msg>("name", "").width(Length::fixed(120))); },
       {moved(6, 8), pressed(), released()},
       {off, on, off},
       {false, false, false}},
      // The rows are plain texts; only the scrollbar's thumb (x 290..300,
      // y 0..20 of the 300-wide window) follows the pointer.
      {"scrollable",
       scroll_list,
       {},
       {{100, 10}, {295, 10}, {295, 12}, {295, 60}, {100, 10}},
       {false, true, false, true, false}},
      // An open menu: its entry's look follows the pointer (and the title's
      // outside the menu), and the bar asks for no redraw of its own on
      // other moves.
      {"menu bar entry",
       menu,
       {moved(6, 8), pressed(), released()},
       {{200, 95}, {20, 60}, {22, 61}, {200, 95}, {210, 95}},
       {true, true, false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    auto ui = UiTree<Msg>::build(c.make(), {300, 100}, UiCache{}, h.renderer);
    h.send(ui, c.setup);
    ui.draw(h.renderer, Theme::editor(), Style{}, h.cursor);
    RecordedFrame before = h.renderer.frame();
    ASSERT_EQ(c.path.size(), c.redraw.size());
    for (size_t i = 0; i < c.path.size(); ++i) {
      SCOPED_TRACE(i);
      const Point p = c.path[i];
      UpdateResult r;
      if (p.x < 0) {
        h.cursor = Cursor::unavailable();
        r = h.send(ui, {Event(in::CursorLeft{})});
      } else {
        r = h.send(ui, {moved(p.x, p.y)});
      }
      ui.draw(h.renderer, Theme::editor(), Style{}, h.cursor);
      const bool changed = !damage(before, h.renderer.frame()).empty();
      EXPECT_EQ(changed, c.redraw[i]) << "the case's expectation of the look";
      EXPECT_EQ(r.redraw == RedrawRequest::next_frame(), changed) << "redraw request against the drawn look";
      before = h.renderer.frame();
    }
  }
}

// A subtree written for its own messages inside a view of another type: its
// widgets and the popups it opens (a pick list's menu, a tooltip, a menu
// bar's list) work as at the root, and every message arrives mapped.
TEST(MapWidget, MappedSubtreeOpensEachPopupAndItsMessagesArriveMapped) {
  struct Inner {
    int code;
  };
  auto inner_view = []() -> Element<Inner> {
    std::vector<Element<Inner>> col;
    col.push_back(element(PickList<Inner, int>(
                              {1, 2, 3}, std::nullopt, [](int n) { return Inner{n}; },
                              [](const int& n) { return "Pick " + std::to_string(n); })
                              .placeholder("Choose")
                              .width(Length::fixed(100))));
    col.push_back(element(Tooltip<Inner>(element(button<Inner>("Hint").on_press(Inner{10})), "a helpful tip")
                              .delay(Clock::duration::zero())));
    std::vector<MenuBar<Inner>::Menu> menus;
    MenuBar<Inner>::Menu file{element(button<Inner>("File").on_press(Inner{20}).style(menu_entry_style)), {}};
    file.entries.push_back(
        element(button<Inner>("Save").on_press(Inner{21}).width(Length::fill()).style(menu_entry_style)));
    menus.push_back(std::move(file));
    col.push_back(element(MenuBar<Inner>(std::move(menus))));
    return element(Column<Inner>(std::move(col)).spacing(10));
  };
  auto view = [&] {
    std::vector<Element<Msg>> col;
    col.push_back(element(button<Msg>("Outer").on_press("outer")));
    col.push_back(map<Msg>(inner_view(), [](Inner i) { return "inner " + std::to_string(i.code); }));
    return element(Column<Msg>(std::move(col)));
  };
  Harness h;
  auto ui = UiTree<Msg>::build(view(), {400, 300}, UiCache{}, h.renderer);
  auto click = [&](std::string_view label) {
    auto b = h.find_text(ui, label);
    ASSERT_TRUE(b) << label;
    h.send(ui, {moved(b->x + 2, b->y + b->height / 2), pressed(), released()});
  };

  click("Choose");
  ASSERT_TRUE(h.find_text(ui, "Pick 2")) << "the pick list's menu did not open";
  click("Pick 2");
  EXPECT_EQ(h.messages, std::vector<Msg>{"inner 2"});
  EXPECT_FALSE(h.find_text(ui, "Pick 3")) << "choosing closes the menu";

  h.messages.clear();
  auto hint = h.find_text(ui, "Hint");
  ASSERT_TRUE(hint);
  const auto r = h.send(ui, {moved(hint->x + 2, hint->y + 2)});
  EXPECT_NE(r.redraw, RedrawRequest::wait()) << "the tooltip's timed redraw did not come through";
  EXPECT_TRUE(h.find_text(ui, "a helpful tip")) << "the tooltip did not show";
  click("Hint");
  EXPECT_EQ(h.messages, std::vector<Msg>{"inner 10"});

  h.messages.clear();
  click("File");
  ASSERT_TRUE(h.find_text(ui, "Save")) << "the menu bar's list did not open";
  click("Save");
  EXPECT_EQ(h.messages, (std::vector<Msg>{"inner 20", "inner 21"}));
  EXPECT_FALSE(h.find_text(ui, "Save"));

  h.messages.clear();
  click("Outer");
  EXPECT_EQ(h.messages, std::vector<Msg>{"outer"}) << "the outer tree's own messages stay as they are";
}

TEST(Indicators, ProgressBarAndImageStayInsideTheirBounds) {
  struct Case {
    const char* name;
    float min, max, value;
    float filled;  // the bar's drawn width of 200
  };
  const Case cases[] = {
      {"half", 0, 100, 50, 100},   {"over", 0, 100, 150, 200},
      {"under", 0, 100, -5, 0},    {"not a number", 0, 100, std::numeric_limits<float>::quiet_NaN(), 0},
      {"empty range", 5, 5, 5, 0},
  };
  for (const auto& c : cases) {
    Harness h;
    auto ui = UiTree<Msg>::build(element(ProgressBar<Msg>(c.min, c.max, c.value).width(Length::fixed(200))), {300, 50},
                                 UiCache{}, h.renderer);
    ui.draw(h.renderer, Theme::editor(), Style{}, Cursor::unavailable());
    std::vector<Quad> quads;
    for (const auto& p : h.renderer.frame().primitives)
      if (const auto* q = std::get_if<Quad>(&p)) quads.push_back(*q);
    ASSERT_FALSE(quads.empty()) << c.name;
    EXPECT_EQ(quads[0].bounds.width, 200.0f) << c.name << ": the track";
    EXPECT_FLOAT_EQ(quads.size() > 1 ? quads[1].bounds.width : 0.0f, c.filled) << c.name << ": the bar";
  }
  // A 40 x 20 picture in a 100 x 100 box: scaled to 100 x 50, centred.
  Harness h;
  auto image = std::make_shared<ImageData>();
  image->width = 40;
  image->height = 20;
  image->pixels.assign(800, 0xFF00FF00u);
  auto ui = UiTree<Msg>::build(element(ImageWidget<Msg>(image).width(Length::fixed(100)).height(Length::fixed(100))),
                               {300, 300}, UiCache{}, h.renderer);
  ui.draw(h.renderer, Theme::editor(), Style{}, Cursor::unavailable());
  ASSERT_EQ(h.renderer.frame().primitives.size(), 1u);
  EXPECT_EQ(std::get<ImagePrimitive>(h.renderer.frame().primitives[0]).bounds, (Rectangle{0, 25, 100, 50}));
}

TEST(Theme, EditorPaletteBaseStyleAndDerivedShades) {
  const Theme t = Theme::editor();
  EXPECT_EQ(t.mode(), ThemeMode::Dark);
  // One blue and one body text for the toolkit's controls and the editors' own.
  EXPECT_EQ(t.base_style(), (BaseStyle{editor_colors::background, editor_colors::text}));
  EXPECT_EQ(t.palette.primary, editor_colors::accent);
  EXPECT_EQ(t.palette.danger, Color::rgb8(247, 118, 142));
  EXPECT_EQ(Theme::light().mode(), ThemeMode::Light);
  EXPECT_EQ(Theme::default_for(ThemeMode::None).mode(), ThemeMode::Light);
  EXPECT_EQ(Theme::default_for(ThemeMode::Dark).palette, editor_palette());
  // On a dark theme the strong shade stands out lighter, the weak one sinks
  // toward the background.
  for (const Shades* s : {&t.extended.primary, &t.extended.success, &t.extended.danger}) {
    auto lum = [](Color c) { return c.r + c.g + c.b; };
    EXPECT_GT(lum(s->strong.color), lum(s->base.color));
    EXPECT_LT(lum(s->weak.color), lum(s->base.color));
  }
}

// Quiet and selected texts read: at least 4.5:1 against what they are drawn
// on, in both themes (the placeholder of a text input and a pick list, the
// selection of a text input, the chosen row of a pick list's menu, a
// primary button's label).
TEST(Theme, PlaceholderAndSelectedTextsReadAgainstTheirBackgrounds) {
  for (const Theme& t : {Theme::editor(), Theme::light()}) {
    SCOPED_TRACE(t.mode() == ThemeMode::Dark ? "editor" : "light");
    const auto& e = t.extended;
    struct Pairing {
      const char* what;
      Color text, background;
    };
    const Pairing pairs[] = {
        {"placeholder in a text input", e.placeholder, e.background.base.color},
        {"placeholder in a pick list", e.placeholder, e.background.weak.color},
        {"selected text in a text input", t.palette.text, e.primary.weak.color},
        {"hovered row of a menu", e.primary.base.text, e.primary.base.color},
        {"primary button", e.primary.base.text, e.primary.base.color},
        {"hovered primary button", e.primary.strong.text, e.primary.strong.color},
        {"body text", t.palette.text, t.palette.background},
    };
    for (const auto& p : pairs) EXPECT_GE(contrast(p.text, p.background), 4.5f) << p.what;
  }
  EXPECT_NEAR(contrast(Color{0, 0, 0, 1}, Color{1, 1, 1, 1}), 21.0f, 1e-3f);
}

}  // namespace
}  // namespace orvane::ui
