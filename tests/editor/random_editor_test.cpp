// The random-note generator's editor: its lists as the host hears them, the
// notes they offer, and its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_editor.h"
#include "plugins/random/editor/editor.h"

namespace orvane::random {
namespace {

using Window = testeditor::HeadlessEditor<RandomEditor, RandomShared>;
constexpr ui::Size kSize{460, 280};

// Opens the list showing `selected` and returns its menu rows that the frame
// shows, after the wheel moved the menu by `lines`
// (positive: toward the top).
std::vector<testeditor::ShownText> open_menu(Window& w, const std::string& selected, float lines) {
  const size_t closed = w.texts().size();
  const auto field = w.find_text(selected);
  EXPECT_TRUE(field) << selected;
  if (!field) return {};
  w.click(*field);
  const auto menu = w.texts();
  EXPECT_GT(menu.size(), closed) << "the menu opened";
  if (lines != 0) {
    const ui::Rectangle row = menu[closed].bounds;
    w.send(ui::input::WheelScrolled{0, lines}, row.x + 4, row.y + row.height / 2);
  }
  const auto now = w.texts();
  return std::vector<testeditor::ShownText>(now.begin() + static_cast<std::ptrdiff_t>(std::min(closed, now.size())),
                                            now.end());
}

TEST(RandomEditor, LengthChoicesAreOneWholeGestureEach) {
  Window w("random_editor", kSize);
  struct Choice {
    const char* shown;   // the list's field before the choice
    const char* choose;  // the menu row
    const char* heard;
  };
  const std::vector<Choice> choices = {
      {"1 bar", "4 bars", "b0 v0=7.00 e0"},
      {"4 bars", "1/16 note", "b0 v0=0.00 e0"},
      {"1/16 note", "1 bar", "b0 v0=5.00 e0"},
  };
  w.drain();
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.choose);
    std::optional<ui::Point> row;
    // The menu opens at the selection: scroll to its top, then to its end,
    // until the row is in view.
    for (float lines : {0.0f, 100.0f, -100.0f}) {
      for (const auto& t : open_menu(w, c.shown, lines))
        if (t.text == c.choose) row = ui::Point{t.bounds.x + 4, t.bounds.y + t.bounds.height / 2};
      if (row) break;
      w.click(*w.find_text(c.shown));  // closes it
    }
    ASSERT_TRUE(row);
    w.click(*row);
    EXPECT_EQ(w.drain(), c.heard);
  }
  // Pause length is its own parameter; a name that is none of the eight sets nothing.
  w.apply(LengthSelected{1, "2 bars"});
  EXPECT_EQ(w.drain(), "b1 v1=6.00 e1");
  w.apply(LengthSelected{1, "3 bars"});
  EXPECT_EQ(w.drain(), "");
  EXPECT_EQ(w.shared->params.get(1), 6.0);
}

TEST(RandomEditor, NoteListsOfferOnlyNotesThatKeepTheLowestAtOrBelowTheHighest) {
  struct Case {
    double lo, hi;
    size_t lowest_count, highest_count;
    const char* lowest_last;
    const char* highest_first;
  };
  const std::vector<Case> cases = {
      {48, 72, 73, 80, "C5", "C3"},    // the defaults: C-1..C5 and C3..G9
      {127, 127, 128, 1, "G9", "G9"},  // the highest list holds G9 alone
      {0, 0, 1, 128, "C-1", "C-1"},    // the lowest list holds C-1 alone
      {80, 60, 61, 48, "C4", "G#5"},   // crossed by the host: each list still starts or stops at the other's note
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    const auto lowest = note_options(0, static_cast<unsigned>(c.hi));
    const auto highest = note_options(static_cast<unsigned>(c.lo), 127);
    ASSERT_EQ(lowest.size(), c.lowest_count);
    ASSERT_EQ(highest.size(), c.highest_count);
    EXPECT_EQ(note_name(lowest.front()), "C-1");
    EXPECT_EQ(note_name(lowest.back()), c.lowest_last);
    EXPECT_EQ(note_name(highest.front()), c.highest_first);
    EXPECT_EQ(note_name(highest.back()), "G9");
    for (size_t i = 1; i < highest.size(); ++i) ASSERT_EQ(highest[i], highest[i - 1] + 1);

    // The window shows both stored notes as chosen, even when crossed.
    Window w("random_editor", kSize);
    w.shared->params.store_raw(kLowestNote, c.lo);
    w.shared->params.store_raw(kHighestNote, c.hi);
    w.rebuild();
    EXPECT_TRUE(w.find_text(note_name(c.lo))) << note_name(c.lo);
    EXPECT_TRUE(w.find_text(note_name(c.hi))) << note_name(c.hi);
  }
}

TEST(RandomEditor, TheNoteMenusRunFromTheirFirstToTheirLastNoteAndAChoiceIsOneGesture) {
  struct Case {
    const char* field;  // the list's field at the defaults
    const char* first;
    const char* last;
    uint16_t id;
    const char* heard_first;  // choosing the first row
  };
  const std::vector<Case> cases = {
      {"C3", "C-1", "C5", kLowestNote, "b2 v2=0.00 e2"},
      {"C5", "C3", "G9", kHighestNote, "b3 v3=48.00 e3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Window w("random_editor", kSize);
    const auto top = open_menu(w, c.field, 100);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front().text, c.first);
    w.click(*w.find_text(c.field));  // closes it
    const auto bottom = open_menu(w, c.field, -100);
    ASSERT_FALSE(bottom.empty());
    EXPECT_EQ(bottom.back().text, c.last);
    w.click(*w.find_text(c.field));

    w.drain();
    std::optional<ui::Point> row;
    for (const auto& t : open_menu(w, c.field, 100))
      if (t.text == c.first) row = ui::Point{t.bounds.x + 4, t.bounds.y + t.bounds.height / 2};
    ASSERT_TRUE(row);
    w.click(*row);
    EXPECT_EQ(w.drain(), c.heard_first);
  }
}

TEST(RandomEditor, TheWindowMatchesItsPictures) {
  Window w("random_editor", kSize);
  testeditor::expect_window_matches_goldens(w, "random");
}

}  // namespace
}  // namespace orvane::random
