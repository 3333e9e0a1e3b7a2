// The sample player's zone page (with the zone's sample editor below it) and
// group page laid out alone in a 1100 x 790 headless window: pointer
// gestures on the real controls, the texts they show, and their pictures at
// scales 1 and 2.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "headless_editor.h"
#include "plugins/sampler/editor/choices.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/editor/group_page.h"
#include "plugins/sampler/editor/pages.h"
#include "plugins/sampler/editor/zone_page.h"
#include "plugins/sampler/editor_ops.h"
#include "plugins/sampler/instrument_build.h"
#include "ui/executor.h"

namespace orvane::sampler::editor {
namespace {

using testeditor::HeadlessEditor;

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

// The open page's body alone, as the window's main view places it: the group
// page while a group is open, else the zone page over the zone's sample
// editor.
struct PagesOnly {
  using Message = editor::Message;
  explicit PagesOnly(std::shared_ptr<SamplerSharedState> shared) {
    StateOptions options;
    options.browser_dir = "/";
    state = std::make_unique<State>(std::move(shared), std::move(options));
  }
  ui::Element<Message> view() {
    std::vector<ui::Element<Message>> col;
    if (state->open_group) {
      for (const SamplerGroup& g : *state->shared->group_list())
        if (g.name == *state->open_group) col.push_back(group_editor_view(*state, g));
    } else if (state->open_zone) {
      const auto zones = state->shared->zone_list();
      if (const auto i = zone_position(*zones, *state->open_zone)) {
        const SampleRef sample = zone_sample(*state->shared, *state->open_zone);
        col.push_back(zone_editor_page(*state, (*zones)[*i], sample ? sample->frames : 0));
        col.push_back(zone_sample_editor(*state));
      }
    }
    return ui::element(ui::Container<Message>(ui::element(ui::Column<Message>(std::move(col)).spacing(6)
                                                              .width(ui::Length::fill())
                                                              .height(ui::Length::fill())))
                           .padding(ui::Padding::all(8))
                           .width(ui::Length::fill())
                           .height(ui::Length::fill()));
  }
  void update(Message m) {
    std::vector<Message> queue;
    queue.push_back(std::move(m));
    for (std::size_t i = 0; i < queue.size() && i < 64; ++i)
      for (Message& next : run_task(sampler_update(*state, std::move(queue[i])))) queue.push_back(std::move(next));
  }
  std::unique_ptr<State> state;
};

using Window = HeadlessEditor<PagesOnly, SamplerSharedState>;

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
  {
    std::lock_guard<std::mutex> guard(shared.lists_lock);
    shared.output_bus_names = std::make_shared<const BusNames>(BusNames{"Main", "Bus 1"});
  }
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

TEST(SamplerPages, TheZonePageShowsItsZoneAndMatchesItsPicture) {
  Home home;
  Window w("sampler_pages", {1100, 790});
  install(*w.shared);
  w.apply(msg::ZoneSelected{0});
  for (const char* title : {"Range", "Playback", "Conditions", "Advanced", "Velocity", "Tune", "Mod Matrix", "SFZ"})
    EXPECT_TRUE(shows(w, title)) << title;
  EXPECT_TRUE(shows(w, "full")) << "End 0 is the sample's end";
  EXPECT_TRUE(shows(w, "off")) << "absent fades";
  EXPECT_TRUE(shows(w, "5: Bus 5")) << "the zone's bus beyond the two named ones";
  EXPECT_TRUE(shows(w, "Log")) << "a square-root route curve";
  EXPECT_TRUE(shows(w, "Velocity")) << "the route's source";
  EXPECT_TRUE(shows(w, "No CC conditions"));
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    cairo_surface_t* drawn = w.render(static_cast<float>(scale));
    testeditor::expect_matches_golden(drawn, "sampler_zone_page", scale);
    cairo_surface_destroy(drawn);
  }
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

}  // namespace
}  // namespace orvane::sampler::editor
