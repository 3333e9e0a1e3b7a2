// The sample player's zone and group edits in its saved state: written only
// when they differ from what the instrument file gives, applied over the
// file's zones when a state is restored (by zone identity when the file
// changed since), kept and saved again while the file is missing; and each
// file that fails to load named once in the host's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/utf8.h"
#include "formats/fixtures.h"
#include "page_fixture.h"
#include "plugins/sampler/editor/choices.h"
#include "plugins/sampler/editor/group_page.h"
#include "plugins/sampler/editor/zone_page.h"
#include "plugins/sampler/formats/sfz_export.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/plugin_state.h"
#include "plugins/sampler/saved_lists.h"
#include "plugins/sampler/state.h"

namespace orvane::sampler::editor::testing {
namespace {

namespace fx = orvane::sampler::fixtures;

class StateLists : public PageFixture {
 protected:
  // Two zones in one group: a 220 Hz tone on keys 0..59 and a 440 Hz tone
  // (in `high`) on keys 60..127.
  static fs::path write_kit(const fs::path& dir, const std::string& high = "high.wav", const std::string& more = "") {
    fx::write_file(dir / "low.wav", fx::sine_wav(220.0, 24000, 48000));
    fx::write_file(dir / high, fx::sine_wav(440.0, 24000, 48000));
    const fs::path sfz = dir / "kit.sfz";
    fx::write_file(sfz, "<group>\n<region> sample=low.wav lokey=0 hikey=59 pitch_keycenter=57\n<region> sample=" +
                            high + " lokey=60 hikey=127 pitch_keycenter=69\n" + more);
    return sfz;
  }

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

  // The zone and group lists as a state writes them.
  std::string lists_text() {
    PluginState record;
    record.sampler_zones.emplace();
    for (const SamplerZone& z : *shared().zone_list()) record.sampler_zones->push_back(zone_state_of(z));
    record.sampler_groups.emplace();
    for (const SamplerGroup& g : *shared().group_list()) record.sampler_groups->push_back(group_state_of(g));
    return write_plugin_state(record);
  }

  // Notes on both zones and between them, soft and loud.
  std::vector<float> render() {
    take_instrument();
    std::vector<float> out;
    for (const auto& [key, velocity] :
         std::vector<std::pair<int16_t, double>>{{40, 1.0}, {55, 1.0}, {72, 1.0}, {72, 0.3}}) {
      const std::vector<float> note = play(key, 6, velocity);
      out.insert(out.end(), note.begin(), note.end());
    }
    return out;
  }

  // Through the editor's messages: zone 0's right edge to key 50, zone 1
  // tuned +300 c with a velocity-to-tune route, the group's filter a 24 dB
  // low-pass at 800 Hz.
  void edit_through_the_editor() {
    send(msg::ZoneEdgePressed{0, 1});
    send(msg::CanvasHovered{50, 64, 0.0f});
    send(msg::PointerReleased{});
    send(msg::ZoneSelected{1});
    send(msg::ZoneValueChanged{kZoneTune, 300});
    send(msg::ModRouteAdded{});
    send(msg::ModRouteSourceSelected{1, 0});
    send(msg::ModRouteTargetSelected{2, 0});
    send(msg::ModRouteDepthChanged{600, 0});
    send(msg::ZoneClosed{});
    send(msg::GroupOpened{group(0).name});
    send(msg::GroupFilterTypeSelected{1});
    send(msg::GroupEnvChanged{kEnvCutoff, 800});
    send(msg::GroupClosed{});
    settle();
  }

  static bool has_key(const std::string& doc, const std::string& key) {
    return doc.find("\"" + key + "\":") != std::string::npos;
  }
};

TEST_F(StateLists, EditedZonesAndGroupsComeBackAsTheyWereAndSoundTheSame) {
  TempDir dir("edited");
  const fs::path kit = write_kit(dir.path);
  load(kit);
  const std::string file_lists = lists_text();
  const std::string plain = save();
  EXPECT_FALSE(has_key(plain, "sampler_zones")) << "a file as it loads is not repeated in the state";
  EXPECT_FALSE(has_key(plain, "sampler_groups"));

  edit_through_the_editor();
  ASSERT_EQ(zone(0).end_note, 50u);
  ASSERT_FLOAT_EQ(zone(1).pitch_offset, 300.0f);
  ASSERT_TRUE(group(0).filter_params.has_value());
  const std::string edited_lists = lists_text();
  ASSERT_NE(edited_lists, file_lists);
  const std::vector<float> edited_sound = render();
  const std::string saved = save();
  EXPECT_TRUE(has_key(saved, "sampler_zones"));
  EXPECT_TRUE(has_key(saved, "sampler_groups"));

  // The file alone again, then the saved state over it.
  load(kit);
  ASSERT_EQ(lists_text(), file_lists);
  ASSERT_NE(render(), edited_sound);
  ASSERT_TRUE(restore(saved));
  EXPECT_EQ(lists_text(), edited_lists);
  EXPECT_EQ(render(), edited_sound);
  EXPECT_EQ(save(), saved) << "saved again unchanged";
  EXPECT_EQ(shared().report.load_status().kind, LoadStatus::Kind::Ready);
  EXPECT_EQ(load_status_text(shared().report.load_status()).find("saved zone"), std::string::npos);

  // A state from before zones were saved loads the file as it is.
  ASSERT_TRUE(restore(plain));
  EXPECT_EQ(lists_text(), file_lists);
  EXPECT_EQ(allocations_, 0u);
}

TEST_F(StateLists, AChangedFileTakesTheSavedZonesItStillHasAndSaysHowManyItLacks) {
  TempDir dir("changed");
  const fs::path kit = write_kit(dir.path);
  load(kit);
  edit_through_the_editor();
  const std::string saved = save();

  // The high tone renamed and a third region added since the save.
  write_kit(dir.path, "renamed.wav", "<region> sample=low.wav key=127\n");
  ASSERT_TRUE(restore(saved));
  ASSERT_EQ(shared().zone_list()->size(), 2u) << "the saved zones are the instrument";
  EXPECT_EQ(zone(0).end_note, 50u) << "the zone the file still has keeps its edits";
  EXPECT_FLOAT_EQ(zone(1).pitch_offset, 300.0f);
  const std::string status = load_status_text(shared().report.load_status());
  EXPECT_NE(status.find("; 1 saved zone not in the file"), std::string::npos) << status;
  const std::vector<std::string> log = shared().report.messages();
  EXPECT_EQ(log.back(), status);
}

TEST_F(StateLists, AMissingInstrumentIsKeptAndPlaysOnceItIsBack) {
  TempDir dir("missing");
  const fs::path kit = write_kit(dir.path);
  load(kit);
  edit_through_the_editor();
  const std::vector<float> edited_sound = render();
  const std::string saved = save();

  fs::rename(kit, dir.path / "away.sfz");
  ASSERT_TRUE(restore(saved));
  EXPECT_EQ(shared().report.load_status().kind, LoadStatus::Kind::Failed);
  EXPECT_EQ(shared().report.instrument_path(), kit.string());
  EXPECT_EQ(save(), saved) << "the path, the zones and the groups are saved again as they were";

  fs::rename(dir.path / "away.sfz", kit);
  ASSERT_TRUE(restore(saved));
  EXPECT_EQ(shared().report.load_status().kind, LoadStatus::Kind::Ready);
  EXPECT_EQ(render(), edited_sound);
}

TEST_F(StateLists, ZonesPlacedWithoutAFileAreSavedAndRestored) {
  TempDir dir("placed");
  fx::write_file(dir.path / "a.wav", fx::sine_wav(330.0, 24000, 48000));
  SamplerZone placed = new_zone("a", {(dir.path / "a.wav").string()}, 48, 72, 0, 127, "Drops");
  placed.gain_db = -0.0f;
  placed.pan = -0.25f;
  sampler_install_lists(shared(), {placed}, {});
  settle();
  const std::string lists = lists_text();
  const std::vector<float> sound = render();
  const std::string saved = save();
  EXPECT_FALSE(has_key(saved, "sampler_instrument_path"));

  sampler_install_lists(shared(), {}, {});
  settle();
  ASSERT_TRUE(restore(saved));
  EXPECT_EQ(lists_text(), lists);
  EXPECT_TRUE(std::signbit(zone(0).gain_db)) << "-0.0 stays -0.0";
  EXPECT_EQ(render(), sound);
}

TEST_F(StateLists, ARestoredStateKeepsItsOwnValuesOverThoseTheFileCarries) {
  TempDir dir("values");
  fx::write_file(dir.path / "low.wav", fx::sine_wav(220.0, 24000, 48000));
  // An export carries the values it was written with (gain 0.25, pan -0.5).
  const fs::path sfz = dir.path / "export.sfz";
  fx::write_file(sfz, std::string(formats::kExportHeaderLine) +
                          "<control>\norvane_export_version=3\norvane_param_0=0.25\norvane_param_1=-0.5\n\n"
                          "<group>\n<region> sample=low.wav\n");
  load(sfz);
  ASSERT_DOUBLE_EQ(shared().params.get(0), 0.25);
  // The project was saved after the gain was turned up.
  sampler_set_param(shared(), 0, 1.25);
  const std::string saved = save();

  const std::string path = ",\"sampler_instrument_path\":\"" + sfz.string() + "\"}";
  struct Case {
    const char* what;
    std::string state;
    double gain, pan;
  };
  const Case cases[] = {
      {"a saved project", saved, 1.25, -0.5},
      {"a state holding both values", "{\"version\":1,\"params\":[1.5,0.75]" + path, 1.5, 0.75},
      {"a state holding the pan alone: the file's gain", "{\"version\":1,\"params\":[null,0.75]" + path, 0.25, 0.75},
      {"a state holding no values: the file's", "{\"version\":1,\"params\":[]" + path, 0.25, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sampler_set_param(shared(), 0, 1.0);
    sampler_set_param(shared(), 1, 0.0);
    ASSERT_TRUE(restore(c.state));
    ASSERT_EQ(shared().report.load_status().kind, LoadStatus::Kind::Ready);
    EXPECT_DOUBLE_EQ(shared().params.get(0), c.gain);
    EXPECT_DOUBLE_EQ(shared().params.get(1), c.pan);
  }
}

TEST_F(StateLists, NamesThatAreNotUtf8SurviveASaveAndARestoreByteForByte) {
  TempDir dir("bytes");
  // A folder and a sample named in Latin-1, as many older libraries are.
  const fs::path folder = dir.path / "caf\xe9";
  fs::create_directories(folder);
  const std::string high = "h\xf6he.wav";
  const fs::path kit = write_kit(folder, high);
  load(kit);
  ASSERT_EQ(shared().report.load_status().kind, LoadStatus::Kind::Ready);
  edit_through_the_editor();
  const std::vector<float> sound = render();
  const std::string saved = save();
  EXPECT_TRUE(is_valid_utf8(saved)) << "the state is UTF-8 text";
  EXPECT_NE(saved.find("caf\\udce9"), std::string::npos) << saved;

  Result<PluginState> record = read_plugin_state(saved);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->sampler_instrument_path, kit.string());
  ASSERT_TRUE(record->sampler_zones.has_value());
  ASSERT_EQ(record->sampler_zones->size(), 2u);
  EXPECT_EQ(record->sampler_zones->at(1).files, std::vector<std::string>{(folder / high).string()});

  sampler_install_lists(shared(), {}, {});
  settle();
  ASSERT_TRUE(restore(saved));
  EXPECT_EQ(shared().report.load_status().kind, LoadStatus::Kind::Ready);
  EXPECT_EQ(shared().report.instrument_path(), kit.string());
  EXPECT_EQ(zone(1).files, std::vector<std::string>{(folder / high).string()});
  EXPECT_EQ(render(), sound);
  EXPECT_EQ(save(), saved);

  // Text that is UTF-8 reads as before: an escaped "é" is the two bytes of
  // "é", and a lone surrogate that stands for no byte is still refused.
  auto utf8 = read_plugin_state("{\"version\":1,\"params\":[],\"sampler_instrument_path\":\"caf\\u00e9\"}");
  ASSERT_TRUE(utf8);
  EXPECT_EQ(utf8->sampler_instrument_path, "caf\xc3\xa9");
  EXPECT_FALSE(read_plugin_state("{\"version\":1,\"params\":[],\"sampler_instrument_path\":\"\\udc41\"}"));
}

// A state restored while a long load runs: the load stops and nothing of it
// stays; the state plays as it does when restored with nothing running.
TEST_F(StateLists, AStateRestoredDuringALongLoadPlaysAsSaved) {
  TempDir dir("during");
  const fs::path kit = write_kit(dir.path);
  load(kit);
  edit_through_the_editor();
  sampler_set_param(shared(), 0, 0.5);
  const std::vector<float> sound = render();
  const std::string saved = save();

  // A sound font of 24 distinct 4 s samples at 44.1 kHz: read and converted
  // for a while.
  fx::Sf2Font font;
  fx::Sf2Instrument inst{"Long", {}};
  uint32_t x = 7;
  for (uint16_t z = 0; z < 24; ++z) {
    constexpr uint32_t kFrames = 4 * 44100;
    const auto start = static_cast<uint32_t>(font.pool.size());
    for (uint32_t i = 0; i < kFrames; ++i) {
      x = x * 1664525u + 1013904223u;
      font.pool.push_back(static_cast<int16_t>(static_cast<int32_t>(x >> 16) - 32768) / 8);
    }
    font.pool.resize(font.pool.size() + 46, 0);
    font.samples.push_back(
        fx::Sf2Sample{"s" + std::to_string(z), start, start + kFrames, start + 100, start + kFrames - 100, 44100});
    const auto key = static_cast<uint8_t>(z + 40);
    inst.zones.push_back(fx::Sf2Zone{{{fx::kGenKeyRange, fx::range(key, key)}, {fx::kGenSampleId, z}}, {}});
  }
  font.instruments = {inst};
  font.presets = {fx::Sf2Preset{"Long", 0, 0, {fx::Sf2Zone{{{fx::kGenInstrument, 0}}, {}}}}};
  const fs::path big = dir.path / "long.sf2";
  fx::write_file(big, font.bytes());

  load_instrument(shared(), big.string());
  ASSERT_TRUE(restore(saved));
  EXPECT_EQ(shared().report.instrument_path(), kit.string());
  EXPECT_DOUBLE_EQ(shared().params.get(0), 0.5);
  EXPECT_EQ(zone(0).end_note, 50u);
  EXPECT_EQ(render(), sound);
  EXPECT_EQ(save(), saved);
}

TEST_F(StateLists, EachFailedFileReachesTheHostLogOnce) {
  TempDir dir("broken");
  fx::write_file(dir.path / "empty.wav", "");
  fx::write_file(dir.path / "empty.sfz", "<region> sample=empty.wav key=60\n");
  fx::write_file(dir.path / "notes.sfz", "<region> sample=notes.txt key=60\n<region> sample=notes.txt key=61\n");
  fx::write_file(dir.path / "notes.txt", "these are not samples");
  fx::write_file(dir.path / "song.mid", "MThd");
  fx::write_file(dir.path / "loop.sfz", "#include \"loop.sfz\"\n<region> sample=a.wav\n");
  struct Case {
    const char* what;
    std::string file;   // the instrument loaded
    std::string named;  // the file the host hears of
    uint64_t severity;
  };
  const std::vector<Case> cases = {
      {"a missing file", (dir.path / "gone.sfz").string(), (dir.path / "gone.sfz").string(), CLAP_LOG_ERROR},
      {"an empty sample", (dir.path / "empty.sfz").string(), (dir.path / "empty.wav").string(), CLAP_LOG_WARNING},
      {"a sample that is not audio, named by two zones", (dir.path / "notes.sfz").string(),
       (dir.path / "notes.txt").string(), CLAP_LOG_WARNING},
      {"a format it does not read", (dir.path / "song.mid").string(), (dir.path / "song.mid").string(), CLAP_LOG_ERROR},
      {"a file that includes itself", (dir.path / "loop.sfz").string(), (dir.path / "loop.sfz").string(),
       CLAP_LOG_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.clear_calls();
    load(c.file);
    const std::vector<testhost::HostCall> lines = host_.calls_of(testhost::HostCallKind::log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(c.named), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].flags, c.severity);
    EXPECT_FALSE(lines[0].on_audio_thread);
  }

  // A host without the log extension: the loads go on as before.
  host_.set_extension_mode(CLAP_EXT_LOG, testhost::ExtensionMode::absent);
  host_.clear_calls();
  load(dir.path / "gone.sfz");
  EXPECT_EQ(host_.count(testhost::HostCallKind::log), 0u);
  EXPECT_EQ(shared().report.load_status().kind, LoadStatus::Kind::Failed);
}

}  // namespace
}  // namespace orvane::sampler::editor::testing
