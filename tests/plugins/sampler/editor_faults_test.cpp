// Small faults of the sample player's editor, one table row each, every row
// driving the editor as its window does and checking what the user hears or
// sees.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "formats/fixtures.h"
#include "page_fixture.h"
#include "plugins/sampler/editor/view.h"
#include "plugins/sampler/editor/zone_page.h"
#include "plugins/sampler/formats/sfz_export.h"

namespace orvane::sampler::editor::testing {
namespace {

namespace fx = orvane::sampler::fixtures;

// Zero crossings per second of the part of `x` after `from`.
double crossings_per_second(const std::vector<float>& x, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t i = from + 1; i < x.size(); ++i) n += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
  return static_cast<double>(n) * kRate / static_cast<double>(x.size() - from);
}

class EditorFaults : public PageFixture {
 protected:
  // One zone on every key playing a 440 Hz sine at key 60, its page open.
  void open_one_zone() {
    install_zones({{{0, 127}, {0, 127}}});
    ZoneList zones = *shared().zone_list();
    zones[0].root_key = 60;
    sampler_install_lists(shared(), zones, *shared().group_list());
    send(msg::ZoneSelected{0});
  }

  // A sound font whose presets come in this file order: "Gun Shot" (bank 0,
  // program 127), "Drums" (bank 128, program 0), "Piano" (bank 0, program 0).
  static fs::path write_font(const fs::path& dir) {
    fx::Sf2Font f = fx::looping_font();
    const std::vector<fx::Sf2Zone> zones = {fx::Sf2Zone{{{fx::kGenInstrument, 1}}, {}}};
    f.presets = {fx::Sf2Preset{"Gun Shot", 127, 0, zones}, fx::Sf2Preset{"Drums", 0, 128, zones},
                 fx::Sf2Preset{"Piano", 0, 0, zones}};
    const fs::path path = dir / "gm.sf2";
    fx::write_file(path, f.bytes());
    return path;
  }
};

TEST_F(EditorFaults, EachSmallFaultStaysMended) {
  struct Case {
    const char* fault;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"a tune route of depth 600 c sounds 600 c",
       [this] {
         auto& t = *this;
         t.open_one_zone();
         t.take_instrument();
         const double plain = crossings_per_second(t.play(60, 8), kBlock);
         t.send(msg::ModRouteAdded{});
         t.send(msg::ModRouteSourceSelected{1, 0});  // velocity: 1 at full velocity
         t.send(msg::ModRouteTargetSelected{2, 0});  // Tune
         t.send(msg::ModRouteDepthChanged{600, 0});
         t.take_instrument();
         EXPECT_NEAR(crossings_per_second(t.play(60, 8, 1.0), kBlock) / plain, std::exp2(600.0 / 1200.0), 0.02);
       }},
      {"the SF2 preset picker loads the preset it lists, and a font opens on its first melodic preset",
       [this] {
         auto& t = *this;
         TempDir dir("font");
         load_instrument(t.shared(), write_font(dir.path).string());
         t.settle();
         EXPECT_EQ(t.shared().report.sf2_preset(), 2u);
         EXPECT_EQ(t.shared().report.load_status().name, "Piano");
         const std::vector<Sf2PresetChoice> listed = sf2_presets_in_order(t.shared().report.sf2_presets());
         ASSERT_EQ(listed.size(), 3u);
         EXPECT_EQ(sf2_preset_label(listed[0]), "0:0 Piano");
         EXPECT_EQ(sf2_preset_label(listed[1]), "0:127 Gun Shot");
         EXPECT_EQ(sf2_preset_label(listed[2]), "128:0 Drums");
         t.editor();
         t.send(msg::Sf2PresetSelected{listed[2]});
         t.settle();
         EXPECT_EQ(t.shared().report.sf2_preset(), 1u);
         EXPECT_EQ(t.shared().report.load_status().name, "Drums");
       }},
      {"the log keeps its last lines, not every line ever",
       [this] {
         auto& t = *this;
         for (int i = 0; i < 2000; ++i) t.shared().report.append_message("line " + std::to_string(i));
         const std::vector<std::string> log = t.shared().report.messages();
         ASSERT_EQ(log.size(), LoadReport::kMaxMessages);
         EXPECT_EQ(log.back(), "line 1999");
         EXPECT_EQ(log.front(), "line " + std::to_string(2000 - LoadReport::kMaxMessages));
       }},
      {"a zone rename keeps the name as typed",
       [this] {
         auto& t = *this;
         t.install_zones({{{0, 127}, {0, 127}}});
         t.send(msg::ZoneRenameStarted{0});
         t.send(msg::ZoneRenameInput{"  Pad  "});
         t.send(msg::ZoneRenameCommitted{});
         EXPECT_EQ(t.zone(0).name, "  Pad  ");
         t.send(msg::ZoneRenameStarted{0});
         t.send(msg::ZoneRenameInput{"   "});
         t.send(msg::ZoneRenameCommitted{});
         EXPECT_EQ(t.zone(0).name, "  Pad  ") << "a blank name is refused";
       }},
      {"the zone page's bend is in cents: 100 c bends a semitone",
       [this] {
         auto& t = *this;
         t.open_one_zone();
         t.send(msg::ZoneRangeChanged{kRangePitchBend, 100, 100});
         EXPECT_FLOAT_EQ(t.zone(0).pitch_bend_up, 1.0f);
         EXPECT_FLOAT_EQ(t.zone(0).pitch_bend_down, 1.0f);
       }},
      {"an open sample editor shows the sample once the zone's rebuild lands",
       [this] {
         auto& t = *this;
         TempDir dir("late");
         const fs::path wav = dir.path / "late.wav";
         fx::write_file(wav, fx::sine_wav(440.0, 4800, 48000));
         t.install_zones({});
         // The zone is listed before its files are decoded, and opened then.
         sampler_publish_lists(
             t.shared(),
             std::make_shared<const ZoneList>(ZoneList{new_zone("late", {wav.string()}, 0, 127, 0, 127, "g")}), nullptr,
             false);
         t.send(msg::ZoneSelected{0});
         ASSERT_TRUE(t.editor().sample_editor);
         EXPECT_FALSE(t.editor().sample_editor->editor.document);
         sampler_rebuild(t.shared(), false);
         t.settle();
         t.send(msg::Tick{});
         ASSERT_TRUE(t.editor().sample_editor);
         ASSERT_TRUE(t.editor().sample_editor->editor.document);
         EXPECT_EQ(t.editor().sample_editor->editor.document->frames(), 4800u);
       }},
      {"the SFZ export keeps routes whose source is not a controller",
       [this] {
         auto& t = *this;
         TempDir dir("routes");
         t.open_one_zone();
         // (source, target choice): velocity to tune, LFO 1 to cutoff, the
         // amplitude envelope to volume.
         const std::vector<std::pair<uint8_t, uint8_t>> routes = {{1, 2}, {7, 3}, {13, 0}};
         for (std::size_t i = 0; i < routes.size(); ++i) {
           t.send(msg::ModRouteAdded{});
           t.send(msg::ModRouteSourceSelected{routes[i].first, i});
           t.send(msg::ModRouteTargetSelected{routes[i].second, i});
           t.send(msg::ModRouteDepthChanged{50, i});
         }
         t.settle();
         const ModRouteTable before = t.zone(0).mod_routes;
         const fs::path path = dir.path / "routes.sfz";
         ASSERT_TRUE(formats::export_sfz(path, instrument_for_export(t.shared())));
         load_instrument(t.shared(), path.string());
         t.settle();
         ASSERT_EQ(t.shared().zone_list()->size(), 1u);
         const ModRouteTable after = t.zone(0).mod_routes;
         for (std::size_t i = 0; i < routes.size(); ++i) {
           SCOPED_TRACE(i);
           EXPECT_TRUE(after[i].active);
           EXPECT_EQ(after[i].source, before[i].source);
           EXPECT_EQ(after[i].target, before[i].target);
           EXPECT_FLOAT_EQ(after[i].depth, before[i].depth);
         }
         EXPECT_TRUE(t.zone(0).extra_sfz_opcodes.empty()) << "read as routes, not kept as text";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    c.check();
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(allocations_, 0u);
}

}  // namespace
}  // namespace orvane::sampler::editor::testing
