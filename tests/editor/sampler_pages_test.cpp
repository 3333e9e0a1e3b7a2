// The sample player's zone page (with the zone's sample editor below it) and
// group page laid out alone in a 1100 x 790 headless window: pointer
// gestures on the real controls, the texts they show, and their pictures at
// scales 1 and 2.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "headless_editor.h"
#include "plugins/sampler/editor/choices.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/editor/group_page.h"
#include "plugins/sampler/editor/pages.h"
#include "plugins/sampler/editor/view.h"
#include "plugins/sampler/editor/zone_page.h"
#include "plugins/sampler/editor_ops.h"
#include "plugins/sampler/instrument_build.h"
#include "ui/executor.h"
#include "widgets/palette.h"

namespace orvane::sampler::editor {
namespace {

using testeditor::HeadlessEditor;
namespace in = ui::input;

// Runs a task to its end and gives its messages.
std::vector<Message> run_task(ui::Task<Message> task) {
  std::vector<Message> out;
  auto stream = std::move(task).into_stream();
  if (!stream) return out;
  ui::Executor executor(1);
  ui::Executor::Enter enter(executor);
  for (;;) {
    ui::Poll<ui::Action<Message>> p = ui::block_on_next(*stream);
    if (!p.is_item()) break;
    if (auto* o = std::get_if<ui::OutputAction<Message>>(&*p.item)) out.push_back(std::move(o->message));
  }
  return out;
}

// The editor the window runs, drawn through its own view (frame, zone list,
// page, meter, browser); every task a message starts runs to its end and its
// messages are applied in turn, as the runtime does. The browser starts in a
// directory that does not exist, so the pictures do not depend on where the
// tests run.
struct RealEditor {
  using Message = editor::Message;
  explicit RealEditor(std::shared_ptr<SamplerSharedState> shared)
      : editor(std::move(shared), StateOptions{"/nonexistent-sampler-pages", std::nullopt}) {}
  ui::Element<Message> view() const { return editor.view(); }
  void update(Message m) {
    std::vector<Message> queue;
    queue.push_back(std::move(m));
    for (std::size_t i = 0; i < queue.size() && i < 64; ++i)
      for (Message& next : run_task(editor.update(std::move(queue[i])))) queue.push_back(std::move(next));
  }
  State& state() { return editor.state(); }
  SamplerEditor editor;
};

using Window = HeadlessEditor<RealEditor, SamplerSharedState>;

// One zone on a two-bus instrument: keys 40..70, root 60, on bus 5, a 0.5 s
// decaying tone, with a velocity route on tune (square-root curve).
void install(SamplerSharedState& shared) {
  std::vector<float> l(24000);
  for (std::size_t i = 0; i < l.size(); ++i)
    l[i] = 0.8f * std::exp(-static_cast<float>(i) / 6000.0f) *
           std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * static_cast<float>(i) / 48000.0f);
  std::vector<float> r = l;
  const SampleRef sample = make_sample(std::move(l), std::move(r), 48000.0f);
  SamplerInstrument inst = default_instrument();
  InstrumentGroup g;
  g.name = "Strings";
  EngineZone z = new_engine_zone("Cello C3", sample, 60, 40, 70, 0, 127, {});
  SamplerZone record = new_zone("Cello C3", {"/samples/cello_c3.wav"}, 40, 70, 0, 127, "Strings");
  record.zone_id = z.zone_id;
  record.root_key = 60;
  record.output = 5;
  record.mod_routes[0] = ModRoute{velocity_curve_table(2), 0.06f, 0, 1, 2, true};
  g.zones.push_back(std::move(z));
  inst.layers.front().groups.push_back(std::move(g));
  SamplerGroup group;
  group.name = "Strings";
  sampler_install_instrument(shared, std::move(inst), {record}, {group});
  { shared.lists.set_bus_names(std::make_shared<const BusNames>(BusNames{"Main", "Bus 1"})); }
}

struct Home {
  testeditor::fs::path dir =
      testeditor::fs::path(::testing::TempDir()) / ("sampler_pages_home_" + std::to_string(::getpid()));
  Home() {
    testeditor::fs::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
  }
  ~Home() {
    std::error_code ec;
    testeditor::fs::remove_all(dir, ec);
  }
};

bool shows(Window& w, const std::string& s) { return w.find_text(s).has_value(); }

// ---- what a frame draws, for its geometry ----------------------------------------------------

struct DrawnText {
  std::string text;
  ui::Rectangle bounds;
  float size = 0;
  ui::Rectangle seen;  // the clip it is drawn under: the window, or a scrolled area's part on show
};
struct Drawn {
  std::vector<DrawnText> texts;
  std::vector<ui::Quad> quads;
  std::vector<ui::Rectangle> shapes;  // where each geometry is drawn, at its own size
};

Drawn draw(Window& w) {
  const ui::Theme theme = ui::Theme::editor();
  w.tree->draw(w.renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
  const ui::RecordedFrame& f = w.renderer.frame();
  Drawn d;
  for (std::size_t i = 0; i < f.primitives.size(); ++i) {
    ui::Rectangle seen = f.bounds;
    for (const ui::Segment& s : f.segments)
      if (i >= s.first && i < s.first + s.count) seen = s.clip;
    const ui::Primitive& p = f.primitives[i];
    if (const auto* t = std::get_if<ui::TextPrimitive>(&p))
      d.texts.push_back({std::string(f.text(*t)), t->bounds, t->size, seen});
    if (const auto* q = std::get_if<ui::Quad>(&p)) d.quads.push_back(*q);
    if (const auto* g = std::get_if<ui::GeometryPrimitive>(&p))
      if (g->geometry)
        d.shapes.push_back({g->translation.x, g->translation.y, g->geometry->size.width, g->geometry->size.height});
  }
  return d;
}

// The first text reading `s` drawn at `size`.
const DrawnText* text_at(const Drawn& d, const std::string& s, float size) {
  for (const DrawnText& t : d.texts)
    if (t.text == s && t.size == size) return &t;
  return nullptr;
}

bool same(ui::Color a, ui::Color b) {
  return std::abs(a.r - b.r) < 1e-3f && std::abs(a.g - b.g) < 1e-3f && std::abs(a.b - b.b) < 1e-3f;
}
bool inside(const ui::Rectangle& inner, const ui::Rectangle& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}
bool overlap(const ui::Rectangle& a, const ui::Rectangle& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The smallest quad around `r`: panels (the shared panel fill) or the others.
std::optional<ui::Rectangle> quad_around(const Drawn& d, const ui::Rectangle& r, bool panel) {
  std::optional<ui::Rectangle> best;
  for (const ui::Quad& q : d.quads) {
    if (same(q.background, widgets::palette::panel_fill) != panel || !inside(r, q.bounds)) continue;
    if (!best || q.bounds.width * q.bounds.height < best->width * best->height) best = q.bounds;
  }
  return best;
}

// The centre of the frame: right of the zone list's divider and its spacing,
// left of the meter's spacing, inside the frame's padding of 16.
ui::Rectangle centre(const Drawn& d, ui::Size window) {
  float left = 16, right = window.width - 16;
  for (const ui::Quad& q : d.quads)
    if (same(q.background, ui::Color{0.18f, 0.18f, 0.22f, 1.0f}) && q.bounds.x < window.width / 2)
      left = q.bounds.x + q.bounds.width + 8;
  for (const ui::Rectangle& g : d.shapes)
    if (g.width == 14.0f && g.height > 100.0f) right = g.x - 8;
  return {left, 16, right - left, window.height - 32};
}

// A knob cell under `label` (text 11): the label fills the cell's 50 less
// its padding of 2 each side, and the 41 x 41 knob sits centred 2 below it.
void expect_knob_cell(const Drawn& d, const std::string& label) {
  SCOPED_TRACE(label);
  const DrawnText* t = text_at(d, label, 11);
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->bounds.width, 46);
  const ui::Rectangle want{t->bounds.x + 2.5f, t->bounds.y + t->bounds.height + 2, 41, 41};
  bool found = false;
  for (const ui::Rectangle& g : d.shapes) found = found || g == want;
  EXPECT_TRUE(found) << "no 41 x 41 knob at " << want.x << "," << want.y;
}

// The value text `value` (text 10) is the one under the knob of `label`.
void expect_value_under(const Drawn& d, const std::string& label, const std::string& value) {
  SCOPED_TRACE(label + " " + value);
  const DrawnText* l = text_at(d, label, 11);
  ASSERT_NE(l, nullptr);
  bool found = false;
  for (const DrawnText& t : d.texts)
    found = found || (t.text == value && t.size == 10 && t.bounds.x == l->bounds.x &&
                      t.bounds.y == l->bounds.y + l->bounds.height + 2 + 41 + 2);
  EXPECT_TRUE(found);
}

// The pick list showing `shown` (in the lists' default text size) is `width` wide.
void expect_list_width(const Drawn& d, const std::string& shown, float width) {
  SCOPED_TRACE(shown);
  const DrawnText* t = text_at(d, shown, 16);
  ASSERT_NE(t, nullptr);
  const std::optional<ui::Rectangle> list = quad_around(d, t->bounds, false);
  ASSERT_TRUE(list);
  EXPECT_FLOAT_EQ(list->width, width);
}

// The panel around `text` (drawn at `size`), within the centre's width.
ui::Rectangle panel_of(const Drawn& d, const ui::Rectangle& middle, const std::string& text, float size) {
  SCOPED_TRACE(text);
  const DrawnText* t = text_at(d, text, size);
  EXPECT_NE(t, nullptr);
  if (!t) return {};
  const std::optional<ui::Rectangle> panel = quad_around(d, t->bounds, true);
  EXPECT_TRUE(panel);
  if (!panel) return {};
  EXPECT_GE(panel->x, middle.x);
  EXPECT_LE(panel->x + panel->width, middle.x + middle.width) << "cut off at the right";
  return *panel;
}

// The panel around `text` is whole in sight: inside the clip its text is
// drawn under (the window, or the part of a scrolled area on show) and above
// the bottom of the centre.
void expect_panel_in_sight(const Drawn& d, const ui::Rectangle& middle, const std::string& text, float size) {
  SCOPED_TRACE(text);
  const DrawnText* t = text_at(d, text, size);
  ASSERT_NE(t, nullptr);
  const std::optional<ui::Rectangle> panel = quad_around(d, t->bounds, true);
  ASSERT_TRUE(panel);
  EXPECT_TRUE(inside(*panel, t->seen.intersection(middle)))
      << "panel " << panel->x << "," << panel->y << " " << panel->width << " x " << panel->height
      << " not whole in sight " << t->seen.x << "," << t->seen.y << " " << t->seen.width << " x " << t->seen.height;
}

void expect_apart(const std::vector<ui::Rectangle>& panels) {
  for (std::size_t i = 0; i < panels.size(); ++i)
    for (std::size_t j = i + 1; j < panels.size(); ++j) EXPECT_FALSE(overlap(panels[i], panels[j])) << i << " " << j;
}

// Scrolls the zone page's panels to their end with the wheel.
void scroll_panels_down(Window& w) {
  const std::optional<ui::Point> range = w.find_text("Range");
  ASSERT_TRUE(range);
  w.send(in::WheelScrolled{0, -20}, range->x, range->y);
}

TEST(SamplerPages, TheZonePageShowsItsZoneAndMatchesItsPicture) {
  Home home;
  Window w("sampler_pages", {1100, 790});
  install(*w.shared);
  w.apply(msg::ZoneSelected{0});
  for (const char* title : {"Range", "Playback", "Conditions", "Advanced", "Velocity", "Tune"})
    EXPECT_TRUE(shows(w, title)) << title;
  EXPECT_TRUE(shows(w, "full")) << "End 0 is the sample's end";
  EXPECT_TRUE(shows(w, "off")) << "absent fades";
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    cairo_surface_t* drawn = w.render(static_cast<float>(scale));
    testeditor::expect_matches_golden(drawn, "sampler_zone_page", scale);
    cairo_surface_destroy(drawn);
  }
  // The second row of panels, scrolled into sight.
  scroll_panels_down(w);
  for (const char* title : {"Mod Matrix", "SFZ"}) EXPECT_TRUE(shows(w, title)) << title;
  EXPECT_TRUE(shows(w, "5: Bus 5")) << "the zone's bus beyond the two named ones";
  EXPECT_TRUE(shows(w, "Log")) << "a square-root route curve";
  EXPECT_TRUE(shows(w, "Velocity")) << "the route's source";
  EXPECT_TRUE(shows(w, "No CC conditions"));
}

// In the window as it opens (zone list and browser shown) the four panels
// wrap into two rows within the centre's width; the first row is in sight,
// and the wheel brings the second whole into sight. Every knob is a 41 x 41
// knob in a 50-wide cell; the output list is 120 and the route's source list
// 110 wide; absent fades read "off", End 0 reads "full", and the zone's bus 5
// beyond the two named ones is the list's choice.
TEST(SamplerPages, TheZonePageKeepsItsGeometryInsideTheWindow) {
  Home home;
  Window w("sampler_pages", {1100, 790});
  install(*w.shared);
  w.apply(msg::ZoneSelected{0});
  ASSERT_TRUE(w.editor.state().zone_list_shown && w.editor.state().browser_shown);
  Drawn d = draw(w);
  const ui::Rectangle middle = centre(d, w.size);
  EXPECT_FLOAT_EQ(middle.x, 16 + 220 + 8 + 6 + 8);
  EXPECT_FLOAT_EQ(middle.x + middle.width, 1100 - 16 - 138 - 8 - 6 - 8 - 14 - 8);
  std::vector<ui::Rectangle> panels;
  for (const char* title : {"Range", "Playback", "Conditions", "Advanced"})
    panels.push_back(panel_of(d, middle, title, 13));
  expect_apart(panels);
  for (const char* title : {"Range", "Playback"}) expect_panel_in_sight(d, middle, title, 13);
  for (const char* label : {"Velocity", "Root", "Key Trk", "Bend", "Key In", "Vel Out", "Gain", "Pan", "Width",
                            "Position", "Tune", "Offset", "End"})
    expect_knob_cell(d, label);
  for (const char* fade : {"Key In", "Key Out", "Vel In", "Vel Out"}) expect_value_under(d, fade, "off");
  expect_value_under(d, "End", "full");

  scroll_panels_down(w);
  d = draw(w);
  for (const char* title : {"Conditions", "Advanced"}) expect_panel_in_sight(d, middle, title, 13);
  for (const char* label : {"Channel", "Bend In", "Random", "Seq Len", "Seq Pos", "Off By", "Count", "Depth"})
    expect_knob_cell(d, label);
  expect_list_width(d, "5: Bus 5", 120);
  expect_list_width(d, "Velocity", 110);
  const DrawnText* bus = text_at(d, "5: Bus 5", 16);
  ASSERT_NE(bus, nullptr);
  EXPECT_TRUE(inside(bus->bounds, bus->seen)) << "the chosen bus in sight";
}

TEST(SamplerPages, KnobGesturesOnTheZonePageStoreTheirValues) {
  Home home;
  Window w("sampler_pages", {1100, 790});
  install(*w.shared);
  w.apply(msg::ZoneSelected{0});
  // Tune dragged up 100 px: half its range, +1200 cents.
  const auto tune = w.knob_under("Tune");
  ASSERT_TRUE(tune.has_value());
  w.move(tune->x, tune->y);
  w.press(tune->x, tune->y);
  w.move(tune->x, tune->y - 50);
  w.move(tune->x, tune->y - 100);
  w.release(tune->x, tune->y - 100);
  EXPECT_FLOAT_EQ(w.shared->zone_list()->front().pitch_offset, 1200.0f);
  EXPECT_TRUE(shows(w, "1200 c"));
}

TEST(SamplerPages, TheGroupPageShowsItsGroupAndMatchesItsPicture) {
  Home home;
  Window w("sampler_pages", {1100, 790});
  install(*w.shared);
  w.apply(msg::GroupOpened{"Strings"});
  for (const char* title : {"Poly", "Keyswitches", "Lo - Hi", "LFO 1", "Sine", "LP 24", "Clean", "Cut"})
    EXPECT_TRUE(shows(w, title)) << title;
  EXPECT_TRUE(shows(w, "off")) << "key switches off";
  // A double click on Cut stores its minimum, 20 Hz.
  const auto cut = w.knob_under("Cut");
  ASSERT_TRUE(cut.has_value());
  w.click(*cut);
  w.click(*cut);
  ASSERT_TRUE(w.shared->group_list()->front().filter_params.has_value());
  EXPECT_FLOAT_EQ(w.shared->group_list()->front().filter_params->cutoff, 20.0f);
  w.apply(msg::GroupValueChanged{kGroupSwLast, 36});
  w.apply(msg::GroupEnvChanged{1, 0.5f});
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    cairo_surface_t* drawn = w.render(static_cast<float>(scale));
    testeditor::expect_matches_golden(drawn, "sampler_group_page", scale);
    cairo_surface_destroy(drawn);
  }
}

// The group page in the window as it opens: both panels whole inside the
// centre and apart, 41 x 41 knobs in 50-wide cells, key switches "off", and
// the output list 120 wide on the main bus.
TEST(SamplerPages, TheGroupPageKeepsItsGeometryInsideTheWindow) {
  Home home;
  Window w("sampler_pages", {1100, 790});
  install(*w.shared);
  w.apply(msg::GroupOpened{"Strings"});
  const Drawn d = draw(w);
  const ui::Rectangle middle = centre(d, w.size);
  expect_apart({panel_of(d, middle, "Poly", 11), panel_of(d, middle, "Cut", 11)});
  expect_panel_in_sight(d, middle, "Poly", 11);
  expect_panel_in_sight(d, middle, "Cut", 11);
  for (const char* label : {"Poly", "Excl", "Gain", "Pan", "Last", "Down", "Up", "Lo - Hi", "Default", "Rate", "Amt",
                            "Cut", "Res", "Key", "Vel"})
    expect_knob_cell(d, label);
  for (const char* keyswitch : {"Last", "Down", "Up", "Lo - Hi", "Default"}) expect_value_under(d, keyswitch, "off");
  expect_list_width(d, "Main", 120);
}

}  // namespace
}  // namespace orvane::sampler::editor
