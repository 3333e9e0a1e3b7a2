// Instrument files loaded on the worker, through the plug-in as a host
// drives it: a restored state reloads its file and plays it, the cache spares
// a second parse, a failed load keeps the instrument playing, imports join
// the instrument under names of their own, and a request or the end of the
// instance stops a long load instead of waiting it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/fixtures.h"
#include "host/event_queues.h"
#include "host/streams.h"
#include "host/test_host.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/plugin.h"
#include "plugins/sampler/shared_state.h"
#include "plugins/sampler/state.h"

namespace orvane::sampler {
namespace {

using namespace orvane::sampler::fixtures;
using testhost::Host;
using testhost::HostCallKind;
using testhost::InputQueue;
using testhost::InStream;
using testhost::OutputQueue;
using testhost::note_on_event;

constexpr uint32_t kBlock = 512;

// One zone on every key playing a 440 Hz tone of one second.
fs::path write_tone(const TempDir& dir, const std::string& name = "tone.sfz") {
  write_file(dir / "tone.wav", sine_wav(440.0, 48000, 48000));
  const fs::path sfz = dir / name;
  write_file(sfz, "<region> sample=tone.wav lokey=0 hikey=127 pitch_keycenter=60\n");
  return sfz;
}

// A container of `slots` slots, each its own SFZ file on a 44.1 kHz sample
// that a 48 kHz load converts: a load that takes a while.
fs::path write_long_container(const TempDir& dir, int slots) {
  write_file(dir / "long.wav", sine_wav(220.0, 441000, 44100));
  std::string xml = "<Program>";
  for (int i = 0; i < slots; ++i) {
    const std::string name = "slot" + std::to_string(i) + ".sfz";
    write_file(dir / name, "<region> sample=long.wav key=" + std::to_string(i % 128) + "\n");
    xml += "<Slot name=\"" + name + "\"></Slot>";
  }
  xml += "</Program>";
  const fs::path container = dir / "long.ariax";
  write_file(container, xml);
  return container;
}

// A sound font whose one instrument, "Pad", plays one sample named "Kick"
// on every key: imported, it becomes a group "Pad" holding a zone "Kick".
fs::path write_pad_font(const TempDir& dir) {
  Sf2Font font;
  font.pool = sine16(20, 2000);
  font.pool.resize(font.pool.size() + 46, 0);
  font.samples = {Sf2Sample{"Kick", 0, 2000, 200, 1800, 44100}};
  font.instruments = {Sf2Instrument{"Pad", {Sf2Zone{{{kGenSampleId, 0}}, {}}}}};
  font.presets = {Sf2Preset{"Pad Preset", 0, 0, {Sf2Zone{{{kGenInstrument, 0}}, {}}}}};
  const fs::path path = dir / "pad.sf2";
  write_file(path, font.bytes());
  return path;
}

std::vector<std::string> messages_of(SamplerSharedState& shared) {
  std::lock_guard<std::mutex> guard(shared.load_lock);
  return shared.messages;
}

std::string status_of(SamplerSharedState& shared) {
  std::lock_guard<std::mutex> guard(shared.load_lock);
  return load_status_text(shared.load_status);
}

// The loader's status line of the one-zone tone file.
bool ready_with_tone(const std::string& line) {
  return line.rfind("Ready: ", 0) == 0 && line.ends_with(" (1 samples, 1 zones)");
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SamplerLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = create_instance(host_.clap(), "com.orvane.sampler");
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(plugin_->init(plugin_));
    ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, kBlock));
    host_.run_on_audio_thread([&] { plugin_->start_processing(plugin_); });
  }
  void TearDown() override { destroy(); }
  void destroy() {
    if (plugin_ == nullptr) return;
    host_.run_on_audio_thread([&] { plugin_->stop_processing(plugin_); });
    plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
  }

  SamplerSharedState& shared() { return sampler_shared_of(plugin_); }

  bool load_state(const std::string& text) {
    const auto* state = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    InStream in(text);
    return state->load(plugin_, in.clap());
  }

  // The loudest sample of the main left port over `blocks` blocks after a
  // note on key 60.
  float play(int blocks) {
    std::vector<float> left(kBlock), right(kBlock);
    float loudest = 0.0f;
    for (int b = 0; b < blocks; ++b) {
      InputQueue in;
      if (b == 0) in.push(note_on_event(60, 1.0));
      OutputQueue out;
      float* channels[2] = {left.data(), right.data()};
      clap_audio_buffer_t buffers[2] = {{&channels[0], nullptr, 1, 0, 0}, {&channels[1], nullptr, 1, 0, 0}};
      host_.run_on_audio_thread([&] {
        clap_process_t p{};
        p.frames_count = kBlock;
        p.audio_outputs = buffers;
        p.audio_outputs_count = 2;
        p.in_events = in.clap();
        p.out_events = out.clap();
        plugin_->process(plugin_, &p);
      });
      for (float v : left) loudest = std::max(loudest, std::abs(v));
    }
    return loudest;
  }

  Host host_;
  const clap_plugin_t* plugin_ = nullptr;
};

TEST_F(SamplerLoad, AStateNamingAnInstrumentReloadsItAndPlaysIt) {
  TempDir dir;
  const fs::path sfz = write_tone(dir);
  SamplerSharedState source;
  source.instrument_path = sfz.string();
  ASSERT_TRUE(load_state(sampler_state_save(source)));
  join_worker(shared());

  EXPECT_TRUE(ready_with_tone(status_of(shared()))) << status_of(shared());
  const std::vector<std::string> lines = messages_of(shared());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Loading " + sfz.string());
  EXPECT_EQ(lines[1], "Parsing instrument");
  EXPECT_TRUE(ready_with_tone(lines[2])) << lines[2];
  EXPECT_EQ(shared().zone_list()->size(), 1u);
  EXPECT_GT(play(4), 0.1f) << "the loaded zone does not sound";
  host_.pump_main_thread(plugin_);
  EXPECT_EQ(host_.count(HostCallKind::state_mark_dirty), 0u) << "a state's own restore is no change of state";
  EXPECT_GE(host_.count(HostCallKind::note_name_changed), 1u);
}

TEST_F(SamplerLoad, AnUnchangedFileIsParsedOnceAndAFailedLoadKeepsTheInstrument) {
  TempDir dir;
  const fs::path sfz = write_tone(dir);
  for (int i = 0; i < 2; ++i) {
    load_instrument(shared(), sfz.string());
    join_worker(shared());
  }
  std::vector<std::string> lines = messages_of(shared());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Parsing instrument"), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), ready_with_tone), 2);
  host_.pump_main_thread(plugin_);
  EXPECT_GE(host_.count(HostCallKind::state_mark_dirty), 1u) << "the editor's load changes the state";

  const fs::path broken = dir / "missing.sfz";
  load_instrument(shared(), broken.string());
  join_worker(shared());
  lines = messages_of(shared());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Error: " + broken.string());
  {
    std::lock_guard<std::mutex> guard(shared().load_lock);
    ASSERT_TRUE(shared().last_error.has_value());
    EXPECT_EQ(lines.back(), *shared().last_error);
    EXPECT_EQ(shared().instrument_path, broken.string());
  }
  EXPECT_EQ(status_of(shared()).rfind("Error: ", 0), 0u);
  EXPECT_GT(play(4), 0.1f) << "the instrument before the failed load stops playing";
}

TEST_F(SamplerLoad, ANewRequestStopsALongLoadOrImportAtItsNextFile) {
  struct Case {
    const char* what;
    void (*start)(SamplerSharedState&, std::string);
    std::vector<std::string> (*stopped)(const fs::path& container);  // the lines of the stopped request
  };
  const Case cases[] = {
      {"a load", load_instrument,
       [](const fs::path& c) { return std::vector<std::string>{"Error: " + c.string(), "load cancelled"}; }},
      {"an import", start_import,
       [](const fs::path&) { return std::vector<std::string>{"Import error: load cancelled"}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path container = write_long_container(dir, 96);
    const fs::path sfz = write_tone(dir);
    c.start(shared(), container.string());
    load_instrument(shared(), sfz.string());
    join_worker(shared());
    const std::vector<std::string> lines = messages_of(shared());
    for (const std::string& line : c.stopped(container))
      EXPECT_TRUE(holds(lines, line)) << line << ": the first request ran to its end";
    EXPECT_TRUE(ready_with_tone(status_of(shared()))) << status_of(shared());
    EXPECT_EQ(shared().zone_list()->size(), 1u);
  }
}

TEST_F(SamplerLoad, ImportsJoinTheInstrumentUnderNamesOfTheirOwn) {
  TempDir dir;
  const fs::path font = write_pad_font(dir);
  const fs::path sfz = write_tone(dir);
  load_instrument(shared(), sfz.string());
  join_worker(shared());
  // The editor names the loaded group and zone "Pad" and "Kick" and adds a
  // group "Pad 2".
  ZoneList zones = *shared().zone_list();
  ASSERT_EQ(zones.size(), 1u);
  zones[0].group = "Pad";
  zones[0].name = "Kick";
  GroupList groups(2);
  groups[0].name = "Pad";
  groups[1].name = "Pad 2";
  sampler_install_lists(shared(), zones, groups);
  host_.pump_main_thread(plugin_);
  host_.clear_calls();

  for (int i = 0; i < 2; ++i) {
    start_import(shared(), font.string());
    join_worker(shared());
  }
  const std::vector<std::string> lines = messages_of(shared());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "Importing " + font.string());
  EXPECT_EQ(lines[lines.size() - 2].rfind("Ready: ", 0), 0u) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back().rfind("Imported ", 0), 0u) << lines.back();
  EXPECT_TRUE(lines.back().ends_with(": 1 samples, 1 zones")) << lines.back();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Parsing instrument"), 2) << "the second import parsed again";

  std::vector<std::string> group_names, zone_names;
  for (const SamplerGroup& g : *shared().group_list()) group_names.push_back(g.name);
  for (const SamplerZone& z : *shared().zone_list()) zone_names.push_back(z.group + "/" + z.name);
  EXPECT_EQ(group_names, (std::vector<std::string>{"Pad", "Pad 2", "Pad 3", "Pad 4"}));
  EXPECT_EQ(zone_names, (std::vector<std::string>{"Pad/Kick", "Pad 3/Kick 2", "Pad 4/Kick 3"}));
  {
    std::lock_guard<std::mutex> guard(shared().load_lock);
    EXPECT_EQ(shared().instrument_path, sfz.string()) << "an import is no load";
  }

  // Each imported zone is a zone of its own: an edit on one stays there.
  const ZoneList after = *shared().zone_list();
  EXPECT_NE(after[1].zone_id, after[2].zone_id) << "the two imports of one file share a zone identity";
  sampler_set_zone_edits(shared(), after[2].zone_id, {{EditKind::Reverse, 0, 0}});
  const std::shared_ptr<SamplerInstrument> playing = playable_instrument(shared());
  std::vector<std::size_t> edited;
  for (const InstrumentGroup& g : playing->layers.front().groups)
    for (const EngineZone& z : g.zones) edited.push_back(z.edits.size());
  EXPECT_EQ(edited, (std::vector<std::size_t>{0, 0, 1}));

  host_.pump_main_thread(plugin_);
  EXPECT_GE(host_.count(HostCallKind::state_mark_dirty), 1u) << "an import changes the state";
  EXPECT_GE(host_.count(HostCallKind::note_name_changed), 1u);

  // A file that does not load leaves the instrument as it was.
  start_import(shared(), (dir / "missing.sfz").string());
  join_worker(shared());
  const std::vector<std::string> failed = messages_of(shared());
  EXPECT_EQ(failed.back().rfind("Import error: ", 0), 0u) << failed.back();
  EXPECT_EQ(status_of(shared()).rfind("Error: ", 0), 0u) << status_of(shared());
  EXPECT_EQ(shared().zone_list()->size(), 3u);
  EXPECT_GT(play(4), 0.1f) << "the instrument stops playing after a failed import";
}

TEST_F(SamplerLoad, DestroyDuringALongLoadStopsIt) {
  TempDir dir;
  const fs::path container = write_long_container(dir, 96);
  SamplerSharedState source;
  source.instrument_path = container.string();
  ASSERT_TRUE(load_state(sampler_state_save(source)));
  // Destroy stops the load at its next slot and joins it: a worker left
  // running would read the freed instance (the sanitizers' report), and one
  // waited out would hold the host's main thread for the whole container.
  destroy();
}

}  // namespace
}  // namespace orvane::sampler
