// The sample player's zone list: sections and order, row texts, names that
// are not text, rename against Delete, and a zone dragged to another group
// and back with Undo, through the editor's update and a real instance.
#include <gtest/gtest.h>

#include "common/base/utf8.h"
#include "sampler_keymap_fixture.h"

namespace orvane::sampler::editor::testing {
namespace {

SamplerZone listed(const std::string& group, uint64_t lo, uint64_t hi, uint8_t vlo, uint8_t vhi) {
  SamplerZone z;
  z.group = group;
  z.start_note = lo;
  z.end_note = hi;
  z.vel_low = vlo;
  z.vel_high = vhi;
  return z;
}

GroupList groups_named(const std::vector<std::string>& names) {
  GroupList out;
  for (const std::string& n : names) {
    SamplerGroup g;
    g.name = n;
    out.push_back(g);
  }
  return out;
}

// Each section as "title: i, j, ...".
std::vector<std::string> layout_of(const std::vector<ZoneSection>& sections) {
  std::vector<std::string> out;
  for (const ZoneSection& s : sections) {
    std::string line = s.title + ":";
    for (const auto& e : s.entries) line += " " + std::to_string(e.first);
    out.push_back(line);
  }
  return out;
}

TEST(SamplerZoneList, SectionsFollowTheGroupsThenTheNamesOnlyZonesCarry) {
  struct Case {
    const char* what;
    ZoneList zones;
    std::vector<std::string> groups;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"groups without zones", {}, {"A", "B"}, {"A:", "B:"}},
      {"a group no record names, twice",
       {listed("C", 0, 1, 0, 127), listed("A", 0, 1, 0, 127), listed("C", 5, 6, 0, 127)},
       {"A", "B"},
       {"A: 1", "B:", "C: 0 2"}},
      {"an empty group name", {listed("", 0, 1, 0, 127)}, {"A"}, {"A:", ": 0"}},
      {"sorted by keys, then velocities",
       {listed("A", 48, 60, 0, 127), listed("A", 36, 47, 64, 127), listed("A", 36, 47, 0, 63)},
       {"A"},
       {"A: 2 1 0"}},
      {"equal ranges by position",
       {listed("A", 36, 47, 0, 127), listed("A", 10, 12, 0, 127), listed("A", 36, 47, 0, 127)},
       {"A"},
       {"A: 1 0 2"}},
      {"names compared byte for byte",
       {listed("a", 0, 1, 0, 127), listed("A ", 0, 1, 0, 127)},
       {"A"},
       {"A:", "a: 0", "A : 1"}},
  };
  for (const Case& c : cases) {
    const GroupList groups = groups_named(c.groups);
    EXPECT_EQ(layout_of(zone_sections(c.zones, groups)), c.want) << c.what;
  }
}

TEST(SamplerZoneList, RowTextsAreShownSafely) {
  SamplerZone z = listed("A", 36, 48, 0, 127);
  EXPECT_EQ(zone_range_label(z), "36-48 | Vel 0-127");
  struct FileCase {
    std::vector<std::string> files;
    std::string want;
  };
  const std::vector<FileCase> files = {
      {{}, ""},
      {{"/x/kick.wav"}, "kick.wav"},
      {{"/x/"}, ""},
      {{"/x/k\xffick\n.wav"}, "k\uFFFDick\uFFFD.wav"},
      {{"a.wav", "b.wav", "c.wav"}, "3 files"},
  };
  for (const FileCase& c : files) {
    z.files = c.files;
    EXPECT_EQ(zone_file_label(z), c.want);
  }
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"Kick 1", "Kick 1"},
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},
      {"a\x01"
       "b\x7f",
       "a\uFFFDb\uFFFD"},
      {"line\nbreak\ttab\r", "line\uFFFDbreak\uFFFDtab\uFFFD"},
      {"\xc2\x85next", "\uFFFDnext"},
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {"\xe2\x80\xa8", "\uFFFD"},
      {"cut \xe2\x82", "cut \uFFFD"},
  };
  for (const auto& [in, want] : texts) EXPECT_EQ(display_text(in), want) << in;
}

TEST_F(SamplerPanels, AThousandZonesNamedWithBytesThatAreNotTextAreListedSafely) {
  std::vector<ZoneSpec> specs;
  for (int i = 0; i < 1000; ++i) {
    std::string name = "z" + std::to_string(i);
    name += (i % 3 == 0) ? "\xff\xc0\x80" : (i % 3 == 1) ? "\n\x1b[31m\t" : "\xed\xa0\x80\x7f";
    specs.push_back(ZoneSpec{static_cast<uint8_t>(i % 128), static_cast<uint8_t>(i % 128), 0, 127,
                             i % 2 ? std::string("odd\x01") : std::string("even\xfe"), name});
  }
  install_zones(specs, {"odd\x01"});
  open();
  const std::vector<std::string> shown = shown_texts();
  std::size_t names = 0;
  for (const std::string& t : shown) {
    EXPECT_TRUE(is_valid_utf8(t)) << t;
    for (unsigned char c : t) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << t;
    if (t.rfind("z", 0) == 0) ++names;
  }
  EXPECT_GT(names, 5u) << "the first rows are shown";
  cairo_surface_destroy(render(1.0f));
  // Narrowed to a sliver and back: laid out and drawn again.
  open({1, 1});
  cairo_surface_destroy(render(1.0f));
  open({1100, 790});
  EXPECT_TRUE(find_text("+ Zone"));
}

TEST_F(SamplerPanels, DeleteTypedWhileRenamingAZoneDeletesNothing) {
  install_zones({{36, 47, 0, 127, "g", "Kick"}, {48, 59, 0, 127, "g", "Snare"}});
  open();
  // Snare marked from its row, then its pencil pressed: the input has the
  // keyboard.
  const ui::Point snare = *find_text("Snare");
  press(snare.x, snare.y);
  release(snare.x, snare.y);
  ASSERT_TRUE(state().page);
  const ui::Point pencil = *find_text("\u270E");  // Kick's row comes first
  const auto pencils = [&] {
    std::vector<ui::Point> out;
    const ui::Theme theme = ui::Theme::editor();
    tree_->draw(renderer_, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    const ui::RecordedFrame& f = renderer_.frame();
    for (const ui::Primitive& p : f.primitives)
      if (const auto* t = std::get_if<ui::TextPrimitive>(&p); t && f.text(*t) == "\u270E")
        out.push_back({t->bounds.x + t->bounds.width / 2, t->bounds.y + t->bounds.height / 2});
    return out;
  }();
  ASSERT_EQ(pencils.size(), 2u);
  EXPECT_EQ(pencils[0].y, pencil.y);
  press(pencils[1].x, pencils[1].y);
  EXPECT_EQ(describe(release(pencils[1].x, pencils[1].y)), std::vector<std::string>{"rename 1"});
  ASSERT_TRUE(state().zone_rename);

  in::KeyPressed del{.key = ui::NamedKey::Delete, .modified_key = {}, .text = {}};
  in::KeyPressed home{.key = ui::NamedKey::Home, .modified_key = {}, .text = {}};
  in::KeyPressed enter{.key = ui::NamedKey::Enter, .modified_key = {}, .text = {}};
  key(home);
  EXPECT_EQ(describe(key(del)), std::vector<std::string>{"rename input nare"});
  EXPECT_EQ(shared().zone_list()->size(), 2u) << "Delete went to the name, not to the zone";
  EXPECT_EQ(describe(key(enter)), std::vector<std::string>{"rename commit"});
  EXPECT_EQ(shared().zone_list()->at(1).name, "nare");

  // Without a rename the key map takes Delete: the marked zone goes.
  EXPECT_EQ(describe(key(del)), std::vector<std::string>{"delete"});
  ASSERT_EQ(shared().zone_list()->size(), 1u);
  EXPECT_EQ(shared().zone_list()->front().name, "Kick");
}

TEST_F(SamplerPanels, AZoneRowDraggedOntoAnotherGroupMovesAndUndoRestoresIt) {
  install_zones({{36, 47, 0, 127, "Drums", "Kick"}, {60, 72, 0, 127, "Keys", "Piano"}}, {"Drums", "Keys"});
  open();
  const ui::Point kick = *find_text("Kick");
  const ui::Point keys = *find_text("Keys");
  move(kick.x, kick.y);
  EXPECT_EQ(describe(press(kick.x, kick.y)), std::vector<std::string>{"drag 0"});
  // Out of Drums, into Keys, released over Keys' title.
  const auto over = describe(move(keys.x, keys.y));
  EXPECT_NE(std::find(over.begin(), over.end(), "over Keys"), over.end());
  EXPECT_EQ(describe(release(keys.x, keys.y)), std::vector<std::string>{"zone dropped"});
  EXPECT_EQ(shared().zone_list()->at(0).group, "Keys");
  EXPECT_FALSE(state().dragging_zone);
  apply(msg::Undo{});
  EXPECT_EQ(shared().zone_list()->at(0).group, "Drums");

  // Dragged out of every group and released on the key map: nothing moves.
  const ui::Point piano = *find_text("Piano");
  press(piano.x, piano.y);
  move(keys.x, keys.y);
  const ui::Rectangle c = canvas_bounds(size_);
  move(c.x + 300, c.y + 200);
  EXPECT_FALSE(state().drop_target_group);
  const auto released = describe(release(c.x + 300, c.y + 200));
  EXPECT_NE(std::find(released.begin(), released.end(), "released"), released.end());
  EXPECT_EQ(shared().zone_list()->at(1).group, "Keys");
  EXPECT_FALSE(state().dragging_zone);
}

}  // namespace
}  // namespace orvane::sampler::editor::testing
