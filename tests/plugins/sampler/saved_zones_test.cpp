// The zone list a state saves over its instrument file: only the changes
// (each zone named by its place in the file), so deleting or adding a zone
// of a kit cut from one WAV changes no other zone, an unedited instrument
// saves nothing of its zones and an edited one only its edits; the editor's
// rebuild and the export keep every group with the levels and tunes above it.
#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/fixtures.h"
#include "page_fixture.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/formats/sfz_export.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/plugin_state.h"
#include "plugins/sampler/saved_lists.h"
#include "plugins/sampler/state.h"

namespace orvane::sampler::editor::testing {
namespace {

namespace fx = orvane::sampler::fixtures;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A zone's record as a state writes it, identity aside: every setting,
// classes and envelopes included.
std::string record_text(const SamplerZone& z) {
  PluginState record;
  record.sampler_zones.emplace();
  record.sampler_zones->push_back(zone_state_of(z));
  return write_plugin_state(record);
}

class SavedZones : public PageFixture {
 protected:
  void load(const fs::path& path) {
    load_instrument(shared(), path.string());
    settle();
  }
  std::string save() { return sampler_state_save(shared()); }
  bool restore(const std::string& text) {
    const bool ok = sampler_state_load(shared(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    settle();
    return ok;
  }
  std::vector<std::string> zone_records() {
    std::vector<std::string> out;
    for (const SamplerZone& z : *shared().zone_list()) out.push_back(record_text(z));
    return out;
  }
};

// A kit cut from one WAV: kick, closed hat (class 2), open hat (class 1,
// silenced by class 2, its own release), crash (class 3, a 2 s release) and
// a pedal hat (class 2); every region has the same file, group and name.
fs::path write_kit(const fs::path& dir) {
  std::vector<int16_t> wav(5 * 4800);
  for (std::size_t i = 0; i < wav.size(); ++i)
    wav[i] = static_cast<int16_t>(std::lround(9000.0 * std::sin(0.05 * static_cast<double>(i) * (1 + i / 4800))));
  fx::write_file(dir / "kit.wav", fx::wav16(wav, 1, 48000));
  const fs::path sfz = dir / "kit.sfz";
  fx::write_file(sfz,
                 "<group>\n"
                 "<region> sample=kit.wav key=36 offset=0 end=4799\n"
                 "<region> sample=kit.wav key=42 offset=4800 end=9599 group=2 ampeg_release=0.04\n"
                 "<region> sample=kit.wav key=46 offset=9600 end=14399 group=1 off_by=2 ampeg_release=0.5\n"
                 "<region> sample=kit.wav key=49 offset=14400 end=19199 group=3 ampeg_release=2\n"
                 "<region> sample=kit.wav key=44 offset=19200 end=23999 group=2 off_mode=normal\n");
  return sfz;
}

TEST_F(SavedZones, DeletingOrAddingAZoneOfAKitCutFromOneWavChangesNoOther) {
  TempDir dir("kit");
  const fs::path kit = write_kit(dir.path);
  fx::write_file(dir.path / "clap.wav", fx::sine_wav(900.0, 4800, 48000));
  load(kit);
  const std::vector<std::string> file_records = zone_records();
  ASSERT_EQ(file_records.size(), 5u);
  struct Case {
    const char* what;
    int deleted;  // -1: none
    bool add;     // a sample placed on the keyboard as well
  };
  const Case cases[] = {{"the kick deleted", 0, false},     {"the closed hat deleted", 1, false},
                        {"the open hat deleted", 2, false}, {"the last zone deleted", 4, false},
                        {"a zone added", -1, true},         {"the crash deleted and a zone added", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(kit);
    std::vector<std::string> expected = file_records;
    if (c.deleted >= 0) {
      send(msg::ZoneSelected{static_cast<std::size_t>(c.deleted)});
      send(msg::DeletePressed{});
      settle();
      expected.erase(expected.begin() + c.deleted);
    }
    if (c.add) {
      ZoneList zones = *shared().zone_list();
      SamplerZone placed = new_zone("clap", {(dir.path / "clap.wav").string()}, 39, 39, 0, 127, "");
      zones.insert(zones.begin() + 1, placed);
      sampler_install_lists(shared(), std::move(zones), *shared().group_list());
      settle();
      expected.insert(expected.begin() + 1, record_text(placed));
    }
    ASSERT_EQ(zone_records(), expected);
    const std::string saved = save();
    EXPECT_EQ(saved.find("\"name\":\"kit.wav\""), std::string::npos) << "no kit zone is repeated: " << saved;

    // The file alone, then the state over it: every zone as it was, its
    // class, the class that silences it and its envelope included.
    load(kit);
    ASSERT_EQ(zone_records(), file_records);
    ASSERT_TRUE(restore(saved));
    EXPECT_EQ(zone_records(), expected);
    EXPECT_EQ(load_status_text(shared().report.load_status()).find("saved zone"), std::string::npos);
    EXPECT_EQ(save(), saved) << "saved again unchanged";
  }
}

// A sound font's zones as a loader hands them over: `count` zones of one
// sample, each its own key, velocity and start point.
void install_file(SamplerSharedState& shared, std::size_t count) {
  SamplerInstrument inst = default_instrument();
  InstrumentGroup g;
  const SampleRef sample = make_sample(std::vector<float>(48000, 0.25f), {}, 48000.0f);
  for (std::size_t k = 0; k < count; ++k) {
    EngineZone z = new_engine_zone("take", sample, 60, static_cast<uint8_t>(k % 128), static_cast<uint8_t>(k % 128),
                                   static_cast<uint8_t>(k / 128 % 128), static_cast<uint8_t>(k / 128 % 128), {});
    z.start_offset = k;
    z.layered = true;
    g.zones.push_back(std::move(z));
  }
  inst.layers.front().groups.push_back(std::move(g));
  auto zones = std::make_shared<const ZoneList>(zone_list_of(inst));
  auto groups = std::make_shared<const GroupList>(group_list_of(inst));
  shared.lists.set_file_lists(zones, groups);
  sampler_install_instrument(shared, std::make_shared<const SamplerInstrument>(std::move(inst)), zones, groups, false);
  shared.report.set_instrument("/nowhere/take.sf2", std::nullopt);
}

TEST_F(SavedZones, ASaveCostsNoMoreThanTheEditsWhateverTheInstrumentsSize) {
  // Before: 0.23 s for 10,000 regions and 2.1 s for 100,000, every zone
  // written and compared as text; the document held every zone once edited.
  struct Case {
    std::size_t zones;
    bool edited;
  };
  for (const Case c : {Case{10000, false}, Case{100000, false}, Case{100000, true}}) {
    SCOPED_TRACE(std::to_string(c.zones) + (c.edited ? " zones, two edited" : " zones"));
    install_file(shared(), c.zones);
    settle();
    if (c.edited) {
      ZoneList zones = *shared().zone_list();
      zones[c.zones / 2].gain_db = -6.0f;
      zones.erase(zones.begin() + 7);
      sampler_install_lists(shared(), std::move(zones), *shared().group_list());
      settle();
    }
    std::string saved;
    constexpr int kSaves = 5;
    const double start = thread_cpu_seconds();
    for (int i = 0; i < kSaves; ++i) saved = save();
    const double per_save = (thread_cpu_seconds() - start) / kSaves;
    std::printf("%zu zones%s: %.3f ms per save, %zu bytes\n", c.zones, c.edited ? " (two edits)" : "", per_save * 1e3,
                saved.size());
    EXPECT_LT(saved.size(), 8192u) << "the values, the path and the edits";
    if (!c.edited) {
      EXPECT_EQ(saved.find("sampler_zones"), std::string::npos);
      EXPECT_LT(per_save, 0.005);
    } else {
      EXPECT_NE(saved.find("\"sampler_removed_zones\":[7]"), std::string::npos);
      EXPECT_NE(saved.find("\"gain_db\":-6.0"), std::string::npos);
    }
  }
}

// ---- groups and the levels above them -------------------------------------------------------

// Groups of their own levels, envelopes and filters under <global> and
// <master> headers of level, pan and tune.
fs::path write_grouped(const fs::path& dir) {
  fx::write_file(dir / "a.wav", fx::sine_wav(220.0, 48000, 48000));
  fx::write_file(dir / "b.wav", fx::sine_wav(330.0, 48000, 48000));
  fx::write_file(dir / "c.wav", fx::sine_wav(440.0, 48000, 48000));
  const fs::path sfz = dir / "grouped.sfz";
  fx::write_file(sfz,
                 "<global> global_volume=-4 global_tune=-30 global_pan=10\n"
                 "<master> master_volume=-6 master_tune=50 master_pan=-40\n"
                 "<group> group_volume=-12 ampeg_attack=0.001\n"
                 "<region> sample=a.wav key=57\n"
                 "<group> group_volume=3 ampeg_attack=0.3 cutoff=900\n"
                 "<region> sample=b.wav key=64\n"
                 "<master> master_volume=2\n"
                 "<group> ampeg_attack=0.02\n"
                 "<region> sample=c.wav key=69 volume=-3\n"
                 "<region> sample=c.wav key=70 volume=-1\n");
  return sfz;
}

TEST_F(SavedZones, EveryGroupKeepsItsSettingsThroughAnEditAndTheExport) {
  TempDir dir("grouped");
  const fs::path sfz = write_grouped(dir.path);
  load(sfz);
  ASSERT_EQ(shared().group_list()->size(), 3u) << "one record per group of the file";
  EXPECT_NE(group(0).group_id, group(1).group_id);
  EXPECT_EQ(zone(1).group_id, group(1).group_id);
  EXPECT_EQ(zone(3).group_id, group(2).group_id);
  take_instrument();
  const std::vector<int16_t> keys = {57, 64, 69, 70};
  std::vector<std::vector<float>> original;
  for (int16_t key : keys) original.push_back(play(key, 60));

  // One zone's level edited: the engine is rebuilt from the lists; only that
  // zone sounds otherwise.
  ZoneList zones = *shared().zone_list();
  zones[2].gain_db = -9.0f;
  sampler_install_lists(shared(), std::move(zones), *shared().group_list());
  take_instrument();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE(keys[k]);
    const std::vector<float> now = play(keys[k], 60);
    const double change = 20.0 * std::log10(rms(now) / rms(original[k]));
    EXPECT_NEAR(change, k == 2 ? -6.0 : 0.0, 0.01);
  }

  // Exported and loaded again: each key as the original plays it.
  ASSERT_TRUE(formats::export_sfz(dir.path / "out" / "exported.sfz", instrument_for_export(shared())));
  const std::string text = fx::read_file(dir.path / "out" / "exported.sfz");
  EXPECT_NE(text.find("<master> master_volume=-10 master_pan=-30 master_tune=20"), std::string::npos) << text;
  load(dir.path / "out" / "exported.sfz");
  take_instrument();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE(keys[k]);
    const std::vector<float> now = play(keys[k], 60);
    const double change = 20.0 * std::log10(rms(now) / rms(original[k]));
    EXPECT_NEAR(change, k == 2 ? -6.0 : 0.0, 0.1);
  }
}

}  // namespace
}  // namespace orvane::sampler::editor::testing
