// The sample player's window headless: the instrument page's pictures at
// scales 1 and 2 and its frame geometry at several sizes, the status, log and
// preset texts, the parameter controls' gestures as the host hears them, the
// dividers, and what a tick compares.
#include "plugins/sampler/editor/view.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "headless_editor.h"
#include "plugins/sampler/records.h"
#include "plugins/sampler/shared_state.h"
#include "support/pictures.h"

namespace orvane::sampler::editor {
namespace {

namespace fs = std::filesystem;
namespace in = ui::input;
using testeditor::ShownText;

constexpr ui::Size kWindow{1100, 790};

// The editor in a headless window (headless_window.h): published messages
// are applied as the runtime applies them (update, then a rebuilt view).
struct SamplerParts {
  std::shared_ptr<SamplerSharedState> shared = std::make_shared<SamplerSharedState>();
  SamplerEditor editor{shared, StateOptions{fs::path("/nonexistent-sampler-view-test"), std::nullopt}};
};
struct SamplerWindow : SamplerParts, testsupport::HeadlessWindow<Message> {
  SamplerWindow() : HeadlessWindow(editor, kWindow) {}
  State& state() { return editor.state(); }

  void resize(ui::Size s) {
    size = s;
    tree.emplace(std::move(*tree).relayout(size, renderer));
  }
  std::vector<std::string> text_strings() {
    std::vector<std::string> out;
    for (const ShownText& t : texts()) out.push_back(t.text);
    return out;
  }
  std::optional<ui::Rectangle> find_text(const std::string& s) { return text_bounds(s); }
  bool shows(const std::string& s) { return find_text(s).has_value(); }
  // The centre of the knob under the label `s`.
  ui::Point knob_under(const std::string& s) {
    const std::optional<ui::Rectangle> b = find_text(s);
    EXPECT_TRUE(b) << s;
    if (!b) return {};
    return {b->x + b->width / 2, b->y + b->height + 22.5f};
  }
  // The quads filled with the dividers' colour, left to right.
  std::vector<ui::Rectangle> dividers() {
    std::vector<ui::Rectangle> out;
    for (const ui::Primitive& p : draw().primitives)
      if (const auto* q = std::get_if<ui::Quad>(&p))
        if (std::abs(q->background.r - 0.18f) < 1e-3f && std::abs(q->background.g - 0.18f) < 1e-3f &&
            std::abs(q->background.b - 0.22f) < 1e-3f)
          out.push_back(q->bounds);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    return out;
  }
  // Where the output meter is drawn (its geometry, 14 wide).
  std::optional<ui::Rectangle> meter() {
    for (const ui::Primitive& p : draw().primitives)
      if (const auto* g = std::get_if<ui::GeometryPrimitive>(&p))
        if (g->geometry && g->geometry->size.width == 14.0f && g->geometry->size.height > 100.0f)
          return ui::Rectangle{g->translation.x, g->translation.y, g->geometry->size.width, g->geometry->size.height};
    return std::nullopt;
  }
  std::string drain() { return testeditor::drain(shared->params); }
};

void set_zones(SamplerSharedState& shared, ZoneList zones, GroupList groups) {
  shared.lists.publish(std::make_shared<const ZoneList>(std::move(zones)),
                       std::make_shared<const GroupList>(std::move(groups)));
}
void set_buses(SamplerSharedState& shared, BusNames names) {
  shared.lists.set_bus_names(std::make_shared<const BusNames>(std::move(names)));
}
void set_status(SamplerSharedState& shared, LoadStatus status) { shared.report.replace_load_status(std::move(status)); }
// Log lines "Log line 1".."Log line {lines}" after those there are.
void add_log(SamplerSharedState& shared, int lines) {
  for (int i = 1; i <= lines; ++i) shared.report.append_message("Log line " + std::to_string(i));
}
void set_presets(SamplerSharedState& shared, std::vector<Sf2PresetChoice> presets, std::optional<uint64_t> chosen) {
  shared.report.set_sf2_presets(std::move(presets), chosen);
}

SamplerGroup group(std::string name) {
  SamplerGroup g;
  g.name = std::move(name);
  return g;
}

// Two groups, five zones (the third marked), three buses, eleven log lines,
// two SF2 presets, a loaded instrument and a file held over the key map.
void populate(SamplerWindow& w) {
  ZoneList zones;
  zones.push_back(new_zone("Kick", {}, 36, 36, 0, 127, "Drums"));
  zones.push_back(new_zone("Snare", {}, 38, 40, 0, 100, "Drums"));
  zones.push_back(new_zone("Pad Low", {}, 48, 59, 0, 127, "Keys"));
  zones.push_back(new_zone("Pad High", {}, 60, 71, 0, 127, "Keys"));
  zones.push_back(new_zone("Bell", {}, 72, 84, 64, 127, "Keys"));
  const uint64_t marked = zones[2].zone_id;
  set_zones(*w.shared, std::move(zones), {group("Drums"), group("Keys")});
  set_buses(*w.shared, {"Main", "Drums Out", "Keys Out"});
  LoadStatus ready;
  ready.kind = LoadStatus::Kind::Ready;
  ready.name = "Studio Kit";
  ready.samples = 5;
  ready.zones = 5;
  set_status(*w.shared, ready);
  w.shared->report.set_instrument("/home/user/kits/studio.sf2", std::nullopt);
  add_log(*w.shared, 11);
  set_presets(*w.shared, {{"Piano", 0, 0, 0}, {"Strings", 1, 0, 5}}, 1);
  State& s = w.state();
  s.page = ZonePage{marked};
  s.dragged_file = fs::path("/home/user/samples/hat.wav");
  s.hover_key = 64;
  s.hover_velocity = 100;
  s.hover_y = 300.0f;
  w.rebuild();
}

// ---- pictures and geometry ------------------------------------------------------------------

TEST(SamplerView, InstrumentPageMatchesItsPicturesAtBothScales) {
  SamplerWindow w;
  populate(w);
  testeditor::expect_window_matches_goldens(w, "sampler_instrument_page");
}

// The frame at several window sizes: zone list 220 and browser 138 wide,
// dividers 6 with the row's spacing 8 around them, the meter 14 wide beside
// the right divider, inside the 16 px padding.
TEST(SamplerView, FrameKeepsItsGeometryAtEverySize) {
  SamplerWindow w;
  populate(w);
  for (const ui::Size size : {ui::Size{1100, 790}, ui::Size{1400, 900}, ui::Size{700, 500}}) {
    SCOPED_TRACE(size.width);
    w.resize(size);
    const std::vector<ui::Rectangle> d = w.dividers();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[0].x, 16 + 220 + 8);
    EXPECT_FLOAT_EQ(d[0].width, 6);
    EXPECT_FLOAT_EQ(d[0].y, 16);
    EXPECT_FLOAT_EQ(d[0].height, size.height - 32);
    EXPECT_FLOAT_EQ(d[1].x, size.width - 16 - 138 - 8 - 6);
    EXPECT_FLOAT_EQ(d[1].width, 6);
    const std::optional<ui::Rectangle> m = w.meter();
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->x, d[1].x - 8 - 14);
    EXPECT_FLOAT_EQ(m->y, 16);
    EXPECT_FLOAT_EQ(m->height, size.height - 32);
    // The instrument page's panels are drawn inside the centre.
    const std::optional<ui::Rectangle> load = w.find_text("Load");
    ASSERT_TRUE(load);
    EXPECT_GT(load->x, d[0].x + 6);
    EXPECT_TRUE(w.shows("Outputs"));
  }
}

TEST(SamplerView, HiddenSidePanelsTakeTheirDividersWithThem) {
  SamplerWindow w;
  w.state().zone_list_shown = false;
  w.rebuild();
  std::vector<ui::Rectangle> d = w.dividers();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].x, 1100 - 16 - 138 - 8 - 6);
  w.state().browser_shown = false;
  w.rebuild();
  EXPECT_TRUE(w.dividers().empty());
  const std::optional<ui::Rectangle> m = w.meter();
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ(m->x, 1100 - 16 - 14);
}

// A window shrunk to one pixel and opened up again draws nothing wrong in
// between and everything afterwards.
TEST(SamplerView, SurvivesATinyWindowAndComesBack) {
  SamplerWindow w;
  populate(w);
  w.resize({1, 1});
  (void)w.texts();
  (void)w.move(0.5f, 0.5f);
  (void)w.press(0.5f, 0.5f);
  (void)w.release(0.5f, 0.5f);
  w.resize(kWindow);
  EXPECT_TRUE(w.shows("Studio Kit"));
  EXPECT_EQ(w.dividers().size(), 2u);
  EXPECT_EQ(w.drain(), "");
}

// ---- texts ------------------------------------------------------------------------------------

TEST(SamplerView, StatusRowTellsEachLoadState) {
  using K = LoadStatus::Kind;
  struct Case {
    K kind;
    std::optional<std::string> path;
    std::string title, detail;
    bool busy, error;
  };
  const std::vector<Case> cases = {
      {K::NoInstrument, std::nullopt, "No instrument", "Load an SFZ or SF2 file", false, false},
      {K::Parsing, "/a/b/piano.sfz", "Parsing", "piano.sfz", true, false},
      {K::Parsing, std::nullopt, "Parsing", "Instrument", true, false},
      {K::Resampling, "/a/b/piano.sfz", "Resampling", "piano.sfz", true, false},
      {K::Resampling, "/", "Resampling", "Instrument", true, false},
      {K::LoadingSamples, std::nullopt, "Loading samples", "3/10 samples", true, false},
      {K::Ready, std::nullopt, "Kit", "120 samples / 40 zones", false, false},
      {K::Failed, std::nullopt, "Load error", "bad header", false, true},
      {K::Failed, "/a/b/piano.sfz", "Load error", "/a/b/piano.sfz: bad header", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " " + c.detail);
    LoadStatus st;
    st.kind = c.kind;
    st.done = 3, st.total = 10, st.name = "Kit", st.samples = 120, st.zones = 40, st.message = "bad header";
    const StatusLine line = status_line(st, c.path);
    EXPECT_EQ(line.title, c.title);
    EXPECT_EQ(line.detail, c.detail);
    EXPECT_EQ(line.busy, c.busy);
    EXPECT_EQ(line.error, c.error);

    SamplerWindow w;
    set_status(*w.shared, st);
    w.shared->report.set_instrument(c.path, std::nullopt);
    w.rebuild();
    EXPECT_TRUE(w.shows(c.title));
    EXPECT_TRUE(w.shows(c.detail));
    EXPECT_EQ(w.shows("Loading..."), c.busy);
  }
  // A file name that is not UTF-8 is shown with replacement characters.
  EXPECT_EQ(instrument_file_label(std::string("/x/bad\xff.sfz")), "bad\xEF\xBF\xBD.sfz");
}

TEST(SamplerView, LogShowsTheLastEightLinesOldestFirst) {
  SamplerWindow w;
  add_log(*w.shared, 11);
  w.rebuild();
  std::vector<std::string> shown;
  for (const std::string& t : w.text_strings())
    if (t.rfind("Log line ", 0) == 0) shown.push_back(t);
  EXPECT_EQ(shown, (std::vector<std::string>{"Log line 4", "Log line 5", "Log line 6", "Log line 7", "Log line 8",
                                             "Log line 9", "Log line 10", "Log line 11"}));
  EXPECT_EQ(last_log_lines(*w.shared, 8).size(), 8u);
  SamplerWindow short_log;
  add_log(*short_log.shared, 3);
  EXPECT_EQ(last_log_lines(*short_log.shared, 8), (std::vector<std::string>{"Log line 1", "Log line 2", "Log line 3"}));
}

TEST(SamplerView, PresetPickerNeedsTwoPresetsAndShowsTheChosenOne) {
  struct Case {
    std::vector<Sf2PresetChoice> presets;
    std::optional<uint64_t> chosen;
    bool picker;
    std::string shown;
  };
  // Presets by (name, place in the file, bank, program); the choice is a
  // place in the file, whatever order the picker lists them in.
  const std::vector<Case> cases = {
      {{{"Piano", 0, 0, 0}}, 0, false, ""},
      {{{"Piano", 0, 0, 0}, {"Strings", 1, 0, 5}}, std::nullopt, true, "Preset"},
      {{{"Piano", 0, 0, 0}, {"Strings", 1, 0, 5}}, 7, true, "Preset"},
      {{{"Piano", 0, 0, 0}, {"Strings", 1, 0, 5}}, 1, true, "0:5 Strings"},
      {{{"Piano", 0, 0, 0}, {"Organ", 1, 128, 3}}, 1, true, "128:3 Organ"},
      {{{"Gun Shot", 0, 0, 127}, {"Piano", 1, 0, 0}}, 0, true, "0:127 Gun Shot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    SamplerWindow w;
    set_presets(*w.shared, c.presets, c.chosen);
    w.rebuild();
    if (!c.picker) {
      EXPECT_FALSE(w.shows("Preset"));
      EXPECT_FALSE(w.shows("0:0 Piano"));
    } else {
      EXPECT_TRUE(w.shows(c.shown));
    }
  }
}

TEST(SamplerView, PresetPickerListsByBankAndProgram) {
  SamplerWindow w;
  set_presets(*w.shared, {{"Gun Shot", 0, 0, 127}, {"Kit", 1, 128, 0}, {"Piano", 2, 0, 0}, {"Organ", 3, 0, 16}}, 2);
  w.rebuild();
  const std::optional<ui::Rectangle> field = w.find_text("0:0 Piano");
  ASSERT_TRUE(field);
  w.press(field->x + 4, field->y + field->height / 2);
  w.release(field->x + 4, field->y + field->height / 2);
  std::vector<std::pair<float, std::string>> rows;
  for (const ShownText& t : w.texts())
    for (const char* label : {"0:127 Gun Shot", "128:0 Kit", "0:16 Organ"})
      if (t.text == label) rows.emplace_back(t.bounds.y, t.text);
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].second, "0:16 Organ");
  EXPECT_EQ(rows[1].second, "0:127 Gun Shot");
  EXPECT_EQ(rows[2].second, "128:0 Kit");
}

TEST(SamplerView, ZonePageValuesShowInTheirUnits) {
  struct Case {
    const char* what;
    std::function<void(SamplerZone&)> set;
    std::vector<std::string> shown, not_shown;
  };
  const std::vector<Case> cases = {
      {"a gain just below zero", [](SamplerZone& z) { z.gain_db = -0.04f; }, {"0.0 dB"}, {"-0.0 dB"}},
      {"width in percent", [](SamplerZone& z) { z.width = 1.0f; }, {"100%"}, {}},
      {"bend ranges in semitones",
       [](SamplerZone& z) {
         z.pitch_bend_up = 2.0f;
         z.pitch_bend_down = 12.0f;
       },
       {"12 - 2 st"},
       {"12 - 2 c"}},
      {"a bend of a quarter tone",
       [](SamplerZone& z) {
         z.pitch_bend_up = 0.5f;
         z.pitch_bend_down = 2.0f;
       },
       {"2 - 0.50 st"},
       {}},
      {"key tracking of level in dB",
       [](SamplerZone& z) { z.amp_keytrack_db = -0.0f; },
       {"0.0 dB"},
       {"-0.0", "-0.0 dB"}},
      {"velocity tracking in percent", [](SamplerZone& z) { z.amp_veltrack = 100.0f; }, {"100%"}, {}},
      {"a tune route of depth 3 moves six semitones",
       [](SamplerZone& z) {
         z.mod_routes[0].active = true;
         z.mod_routes[0].source = 31;
         z.mod_routes[0].target = 2;
         z.mod_routes[0].depth = 3.0f;
       },
       {"600 c"},
       {"300 c"}},
      {"a cutoff route of depth 0.5 moves an octave",
       [](SamplerZone& z) {
         z.mod_routes[0].active = true;
         z.mod_routes[0].source = 31;
         z.mod_routes[0].target = 3;
         z.mod_routes[0].depth = 0.5f;
       },
       {"1200 c"},
       {"600 c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SamplerWindow w;
    SamplerZone z = new_zone("Pad", {}, 48, 72, 0, 127, "Keys");
    z.gain_db = 1.0f;
    z.amp_keytrack_db = 1.0f;
    c.set(z);
    set_zones(*w.shared, {z}, {group("Keys")});
    w.state().zone_list_shown = false;
    w.state().open_zone = z.zone_id;
    // Wide enough that the four panels stand in one row and the Advanced
    // panel shows its routes unscrolled.
    w.size = ui::Size{2200, 1200};
    w.rebuild();
    for (const std::string& s : c.shown) EXPECT_TRUE(w.shows(s)) << s;
    for (const std::string& s : c.not_shown) EXPECT_FALSE(w.shows(s)) << s;
  }
}

TEST(SamplerView, InstrumentBendShowsSemitones) {
  SamplerWindow w;
  EXPECT_TRUE(w.shows("2 - 2 st"));
}

TEST(SamplerView, PageChoiceAndPageHeaders) {
  SamplerWindow w;
  populate(w);
  const uint64_t bell = (*w.shared->zone_list())[4].zone_id;
  // The zone list names every zone: hidden, so only the page can show one.
  w.state().zone_list_shown = false;
  // Both set: the group page wins.
  w.state().open_group = "Keys";
  w.state().open_zone = bell;
  w.rebuild();
  EXPECT_TRUE(w.shows("Keys"));
  EXPECT_TRUE(w.shows("\u2190 Back"));
  EXPECT_FALSE(w.shows("Bell"));
  EXPECT_FALSE(w.shows("Load"));
  // A group renamed elsewhere: its page says so.
  w.state().open_group = "Gone";
  w.rebuild();
  EXPECT_TRUE(w.shows("Group not found"));
  // Renaming: the input holds the buffer.
  w.state().group_rename = "Keys 2";
  w.rebuild();
  EXPECT_TRUE(w.shows("Keys 2"));
  // The zone page: back button and the zone's name.
  w.state().open_group.reset();
  w.state().group_rename.reset();
  w.rebuild();
  EXPECT_TRUE(w.shows("Bell"));
  EXPECT_FALSE(w.shows("Load"));
  const std::optional<ui::Rectangle> back = w.find_text("\u2190 Back");
  ASSERT_TRUE(back);
  (void)w.move(back->x + 4, back->y + 4);
  std::vector<Message> out = w.press(back->x + 4, back->y + 4);
  for (Message& m : w.release(back->x + 4, back->y + 4)) out.push_back(std::move(m));
  EXPECT_TRUE(
      std::any_of(out.begin(), out.end(), [](const Message& m) { return std::holds_alternative<msg::ZoneClosed>(m); }));
  EXPECT_TRUE(w.shows("Load"));
}

TEST(SamplerView, OutputsPanelListsEveryBusButTheMainOne) {
  EXPECT_EQ(bus_index_text(1), "01");
  EXPECT_EQ(bus_index_text(12), "12");
  EXPECT_EQ(bus_index_text(100), "100");
  SamplerWindow w;
  EXPECT_TRUE(w.shows("Outputs"));
  EXPECT_FALSE(w.shows("01"));
  set_buses(*w.shared, {"Main", "A", "B"});
  w.rebuild();
  EXPECT_TRUE(w.shows("01"));
  EXPECT_TRUE(w.shows("02"));
  EXPECT_TRUE(w.shows("B"));
  EXPECT_FALSE(w.shows("03"));
}

// 1024 buses: the page still draws, and "+ Output" adds none.
TEST(SamplerView, AtTheBusLimitAddingDoesNothing) {
  SamplerWindow w;
  BusNames names{"Main"};
  for (int i = 1; i < 1024; ++i) names.push_back("Bus " + std::to_string(i));
  set_buses(*w.shared, names);
  w.rebuild();
  const std::optional<ui::Rectangle> add = w.find_text("+ Output");
  ASSERT_TRUE(add);
  (void)w.move(add->x + 2, add->y + 2);
  std::vector<Message> out = w.press(add->x + 2, add->y + 2);
  for (Message& m : w.release(add->x + 2, add->y + 2)) out.push_back(std::move(m));
  EXPECT_TRUE(std::none_of(out.begin(), out.end(),
                           [](const Message& m) { return std::holds_alternative<msg::OutputBusAdded>(m); }));
  EXPECT_EQ(w.shared->bus_names()->size(), 1024u);
  // One below the limit, it adds.
  names.pop_back();
  set_buses(*w.shared, names);
  w.rebuild();
  const std::optional<ui::Rectangle> again = w.find_text("+ Output");
  ASSERT_TRUE(again);
  (void)w.move(again->x + 2, again->y + 2);
  (void)w.press(again->x + 2, again->y + 2);
  (void)w.release(again->x + 2, again->y + 2);
  EXPECT_EQ(w.shared->bus_names()->size(), 1024u);
}

// ---- gestures ------------------------------------------------------------------------------------

// A knob drag is one gesture; a filter-type cell and an LFO shape are one
// whole gesture each; the bend knob moves a semitone per 10 px.
TEST(SamplerView, ControlsReachTheHostAsGestures) {
  SamplerWindow w;
  (void)w.drain();
  // Cutoff: press, two moves, release.
  const ui::Point cut = w.knob_under("Cut");
  (void)w.move(cut.x, cut.y);
  (void)w.press(cut.x, cut.y);
  (void)w.move(cut.x, cut.y + 10);
  (void)w.move(cut.x, cut.y + 20);
  (void)w.release(cut.x, cut.y + 20);
  EXPECT_EQ(w.drain(), "b10 v10=18002.00 e10");

  // The filter-type cells: "Peak" is the fifth cell, 10 px each.
  const std::optional<ui::Rectangle> caption = w.find_text("LP 24");
  ASSERT_TRUE(caption);
  const float cell_y = caption->y + 14.0f + 2.0f + 5.0f;
  (void)w.move(caption->x + 45, cell_y);
  (void)w.press(caption->x + 45, cell_y);
  (void)w.release(caption->x + 45, cell_y);
  EXPECT_EQ(w.drain(), "b8 v8=5.00 e8");
  EXPECT_TRUE(w.shows("Peak"));

  // Bend: 10 px up moves Bend Up from 2 to 3, as whole gestures.
  const ui::Point bend = w.knob_under("Bend");
  (void)w.move(bend.x, bend.y);
  (void)w.press(bend.x, bend.y);
  (void)w.move(bend.x, bend.y - 10);
  (void)w.release(bend.x, bend.y - 10);
  EXPECT_EQ(w.shared->params.get(6), 3.0);
  EXPECT_EQ(w.shared->params.get(7), 2.0);
  EXPECT_TRUE(w.shows("2 - 3 st"));
  const std::string bend_trace = w.drain();
  EXPECT_NE(bend_trace.find("b6 v6=3.00 e6"), std::string::npos) << bend_trace;
  EXPECT_EQ(bend_trace.find("b6 v6=24"), std::string::npos) << bend_trace;
}

TEST(SamplerView, ShapeChoiceIsOneWholeGesture) {
  SamplerWindow w;
  w.state().lfo_tab = 2;
  w.rebuild();
  (void)w.drain();
  // The choice as the list sends it.
  w.editor.update(Message{msg::ParamChosen{56, 9.0f}});
  EXPECT_EQ(w.drain(), "b56 v56=9.00 e56");
  w.rebuild();
  EXPECT_TRUE(w.shows("MSEG"));
  // A code past the list shows the last name.
  set_param(w.shared->params, 56, 9.0, false);
  w.rebuild();
  EXPECT_TRUE(w.shows("MSEG"));
}

// Pointer moves become divider moves only while a divider is held; the
// release anywhere in the window ends the drag.
TEST(SamplerView, DividerDragsOnlyWhileHeld) {
  SamplerWindow w;
  const std::vector<ui::Rectangle> d = w.dividers();
  ASSERT_EQ(d.size(), 2u);
  const auto divider_moves = [](const std::vector<Message>& out) {
    return std::count_if(out.begin(), out.end(),
                         [](const Message& m) { return std::holds_alternative<msg::DividerDragged>(m); });
  };
  EXPECT_EQ(divider_moves(w.move(500, 400)), 0);
  (void)w.move(d[0].x + 3, 300);
  (void)w.press(d[0].x + 3, 300);
  EXPECT_EQ(w.state().divider_drag, std::optional<uint8_t>(0));
  EXPECT_EQ(divider_moves(w.move(d[0].x + 33, 300)), 1);
  EXPECT_EQ(divider_moves(w.move(d[0].x + 53, 300)), 1);
  // The first move takes hold; the width follows the pointer from there.
  EXPECT_FLOAT_EQ(w.state().zone_list_width, 240.0f);
  (void)w.release(700, 600);
  EXPECT_FALSE(w.state().divider_drag);
  EXPECT_EQ(divider_moves(w.move(800, 600)), 0);
  EXPECT_FLOAT_EQ(w.dividers()[0].x, 16 + 240 + 8);
}

TEST(SamplerView, ModulationHighlight) {
  SamplerWindow w;
  struct Case {
    std::optional<uint32_t> armed;
    double source, target, depth;
    uint16_t id;
    bool hot;
  };
  const std::vector<Case> cases = {
      {1, 8, 3, 0.5, 10, true},     {1, 8, 3, 0.5, 92, true},
      {1, 8, 3, 0.0005, 10, false}, {std::nullopt, 8, 3, 0.5, 10, false},
      {1, 8, 3, 0.5, 11, false},    {1, 8, 4, -0.5, 93, true},
      {9, 12, 1, 0.2, 0, true},     {1, 8, 3, 0.5, 14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    set_param(w.shared->params, 104, c.source, false);  // Mod 3
    set_param(w.shared->params, 105, c.target, false);
    set_param(w.shared->params, 106, c.depth, false);
    w.state().mod_assign_source = c.armed;
    EXPECT_EQ(is_mod_target(w.state(), c.id), c.hot);
  }
}

// ---- the tick --------------------------------------------------------------------------------------

TEST(SamplerView, TickStampMovesOnlyWithWhatIsShown) {
  auto shared = std::make_shared<SamplerSharedState>();
  const ShownStamp idle = shown_stamp(*shared);
  EXPECT_EQ(shown_stamp(*shared), idle);
  struct Case {
    const char* what;
    std::function<void(SamplerSharedState&)> change;
  };
  const std::vector<Case> cases = {
      {"log", [](SamplerSharedState& s) { add_log(s, 1); }},
      {"status",
       [](SamplerSharedState& s) {
         LoadStatus st;
         st.kind = LoadStatus::Kind::Parsing;
         set_status(s, st);
       }},
      {"progress",
       [](SamplerSharedState& s) {
         LoadStatus st;
         st.kind = LoadStatus::Kind::LoadingSamples;
         st.done = 1;
         set_status(s, st);
       }},
      {"presets",
       [](SamplerSharedState& s) {
         set_presets(s, {{"A", 1, 0}}, 0);
       }},
      {"zones", [](SamplerSharedState& s) { set_zones(s, {new_zone("Z", {}, 1, 2, 0, 127, "G")}, {}); }},
      {"buses",
       [](SamplerSharedState& s) {
         set_buses(s, {"Main", "B"});
       }},
      {"meter", [](SamplerSharedState& s) { s.output_peak_db[0].store(-12.0f); }},
      {"parameters", [](SamplerSharedState& s) { sampler_set_param(s, 0, 0.5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShownStamp before = shown_stamp(*shared);
    c.change(*shared);
    EXPECT_FALSE(shown_stamp(*shared) == before);
  }
  // A level below the meter's floor is the floor: silence never ticks.
  shared->output_peak_db[0].store(-200.0f);
  const ShownStamp silent = shown_stamp(*shared);
  shared->output_peak_db[0].store(-150.0f);
  EXPECT_EQ(shown_stamp(*shared), silent);
}

}  // namespace
}  // namespace orvane::sampler::editor
