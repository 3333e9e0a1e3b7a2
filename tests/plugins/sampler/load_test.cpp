// Instrument files loaded on the worker, through the plug-in as a host
// drives it: a restored state reloads its file and plays it, the cache spares
// a second parse, a failed load leaves silence and names its file, imports join
// the instrument under names of their own, and a request or the end of the
// instance stops a long load instead of waiting it out. Collecting into the
// host's resource directory writes the instrument as the user edited it as a
// bundle, reloads it from there, and keeps every other project's bundle.
// Throughout all of it, the process call neither allocates nor frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "formats/fixtures.h"
#include "host/event_queues.h"
#include "host/streams.h"
#include "host/test_host.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/plugin.h"
#include "plugins/sampler/plugin_state.h"
#include "plugins/sampler/shared_state.h"
#include "plugins/sampler/state.h"

namespace orvane::sampler {
namespace {

using namespace orvane::sampler::fixtures;
using testhost::AllocWatch;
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

// One zone per tone, each its own sine file on its own key range.
struct Tone {
  double freq;
  int lo, hi;
};
fs::path write_keyboard(const TempDir& dir, const std::string& name, const std::vector<Tone>& tones) {
  std::string text;
  for (const Tone& t : tones) {
    const std::string wav = "tone_" + std::to_string(static_cast<int>(t.freq)) + ".wav";
    write_file(dir / wav, sine_wav(t.freq, 24000, 48000));
    text += "<region> sample=" + wav + " lokey=" + std::to_string(t.lo) + " hikey=" + std::to_string(t.hi) +
            " pitch_keycenter=60\n";
  }
  const fs::path sfz = dir / name;
  write_file(sfz, text);
  return sfz;
}

// The frequency of a sine sample to the nearest 20 Hz, from its upward zero
// crossings.
double frequency_of(const SampleData& sample) {
  int crossings = 0;
  for (uint64_t i = 1; i < sample.frames; ++i) crossings += sample.left[i - 1] < 0.0f && sample.left[i] >= 0.0f;
  const double hz = crossings * static_cast<double>(sample.sample_rate) / static_cast<double>(sample.frames);
  return std::round(hz / 20.0) * 20.0;
}

// The tone each zone of the playing instrument sounds, by its key range.
std::vector<Tone> tones_playing(SamplerSharedState& shared) {
  std::vector<Tone> out;
  const std::shared_ptr<SamplerInstrument> playing = playable_instrument(shared);
  for (const InstrumentLayer& layer : playing->layers)
    for (const InstrumentGroup& g : layer.groups)
      for (const EngineZone& z : g.zones) out.push_back({frequency_of(*z.sample), z.start_note, z.end_note});
  std::sort(out.begin(), out.end(), [](const Tone& a, const Tone& b) { return a.lo < b.lo; });
  return out;
}

bool operator==(const Tone& a, const Tone& b) { return a.freq == b.freq && a.lo == b.lo && a.hi == b.hi; }
void PrintTo(const Tone& t, std::ostream* os) { *os << t.freq << " Hz on " << t.lo << ".." << t.hi; }

std::vector<std::string> messages_of(SamplerSharedState& shared) { return shared.report.messages(); }

std::string status_of(SamplerSharedState& shared) { return load_status_text(shared.report.load_status()); }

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

  const clap_plugin_resource_directory_t& resources() {
    return *static_cast<const clap_plugin_resource_directory_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_RESOURCE_DIRECTORY));
  }
  // Collects into `dir` and waits for the bundle's reload.
  void collect(const fs::path& dir) {
    resources().set_directory(plugin_, dir.c_str(), false);
    resources().collect(plugin_, true);
    join_worker(shared());
  }
  std::vector<std::string> resource_files() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < resources().get_files_count(plugin_); ++i) {
      std::string entry(4096, '\0');
      const int32_t n = resources().get_file_path(plugin_, i, entry.data(), static_cast<uint32_t>(entry.size()));
      EXPECT_GT(n, 0);
      entry.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
      out.push_back(entry);
    }
    return out;
  }
  std::optional<std::string> instrument_path() { return shared().report.instrument_path(); }
  std::string bundle_stem(const std::string& base, uint64_t offset = 0) {
    return base + "-" + std::to_string(shared().bundles.serial() + offset);
  }

  bool load_state(const std::string& text) {
    const auto* state = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    InStream in(text);
    return state->load(plugin_, in.clap());
  }

  // One block of the two main ports, processed on the audio thread; with
  // `count`, what the process call allocated and freed.
  struct Block {
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::size_t allocations = 0, frees = 0;
  };
  Block process_block(const InputQueue& in, bool count = false) {
    Block block;
    OutputQueue out;
    float* channels[2] = {block.left.data(), block.right.data()};
    clap_audio_buffer_t buffers[2] = {{&channels[0], nullptr, 1, 0, 0}, {&channels[1], nullptr, 1, 0, 0}};
    host_.run_on_audio_thread([&] {
      clap_process_t p{};
      p.frames_count = kBlock;
      p.audio_outputs = buffers;
      p.audio_outputs_count = 2;
      p.in_events = in.clap();
      p.out_events = out.clap();
      if (count) AllocWatch::begin_counting();
      plugin_->process(plugin_, &p);
      if (count) {
        AllocWatch::end_counting();
        block.allocations = AllocWatch::allocations();
        block.frees = AllocWatch::frees();
      }
    });
    return block;
  }

  // The loudest sample of the main left port over `blocks` blocks after a
  // note on key 60.
  float play(int blocks) {
    float loudest = 0.0f;
    for (int b = 0; b < blocks; ++b) {
      InputQueue in;
      if (b == 0) in.push(note_on_event(60, 1.0));
      for (float v : process_block(in).left) loudest = std::max(loudest, std::abs(v));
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
  source.report.set_instrument(sfz.string(), std::nullopt);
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

TEST_F(SamplerLoad, AnUnchangedFileIsParsedOnceAndAFailedLoadLeavesSilence) {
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
    const std::optional<std::string> error = shared().report.last_error();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(lines.back(), *error);
    EXPECT_EQ(shared().report.instrument_path(), broken.string());
  }
  EXPECT_EQ(status_of(shared()).rfind("Error: ", 0), 0u);
  // The file named is the instrument: the one before it no longer plays.
  EXPECT_TRUE(shared().zone_list()->empty());
  EXPECT_EQ(play(4), 0.0f) << "the instrument before the failed load still plays";
}

TEST_F(SamplerLoad, SamplesThatFailAreNamedInTheStatusAndTheRestPlays) {
  TempDir dir;
  write_tone(dir);
  write_file(dir / "broken.wav", "RIFF but nothing after it");
  write_file(dir / "kit.sfz",
             "<region> sample=tone.wav lokey=0 hikey=127 pitch_keycenter=60\n"
             "<region> sample=gone.wav key=10\n<region> sample=broken.wav key=11\n");
  load_instrument(shared(), (dir / "kit.sfz").string());
  join_worker(shared());
  EXPECT_EQ(status_of(shared()), "Ready: 2 of 3 samples failed: gone.wav, broken.wav");
  const std::vector<std::string> lines = messages_of(shared());
  for (const char* name : {"gone.wav", "broken.wav"}) {
    const std::string prefix = "Sample failed: " + (dir / name).string() + ": ";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }),
              1)
        << name;
  }
  EXPECT_GT(play(4), 0.1f) << "the zone whose sample decoded plays";
}

TEST_F(SamplerLoad, ANewRequestStopsALongLoadOrImportAtItsNextFile) {
  struct Case {
    const char* what;
    void (*start)(SamplerSharedState&, std::string);
    std::vector<std::string> (*stopped)(const fs::path& container);  // the lines of the stopped request
  };
  const Case cases[] = {
      {"a load", load_instrument,
       [](const fs::path& c) {
         return std::vector<std::string>{"Error: " + c.string(), "load cancelled"};
       }},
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
  EXPECT_EQ(shared().report.instrument_path(), sfz.string()) << "an import is no load";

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
  source.report.set_instrument(container.string(), std::nullopt);
  ASSERT_TRUE(load_state(sampler_state_save(source)));
  // Destroy stops the load at its next slot and joins it: a worker left
  // running would read the freed instance (the sanitizers' report), and one
  // waited out would hold the host's main thread for the whole container.
  destroy();
}

TEST_F(SamplerLoad, CollectWritesTheBundleReloadsItAndListsItsFiles) {
  TempDir dir;
  const fs::path sfz = write_keyboard(dir, "Piano (Grand).sfz", {{220, 0, 59}, {880, 60, 127}});
  load_instrument(shared(), sfz.string());
  join_worker(shared());
  const ZoneList loaded = *shared().zone_list();
  ASSERT_EQ(loaded.size(), 2u);
  sampler_set_zone_edits(shared(), loaded[1].zone_id, {{EditKind::GainDb, 0, 100, -6.0f}});

  const fs::path res = dir / "res";
  collect(res);
  const std::string stem = bundle_stem("Piano_Grand");
  const fs::path bundle = res / (stem + ".sfz");
  EXPECT_EQ(instrument_path(), bundle.string());
  EXPECT_EQ(status_of(shared()).rfind("Ready: ", 0), 0u) << status_of(shared());
  EXPECT_EQ(tones_playing(shared()), (std::vector<Tone>{{220, 0, 59}, {880, 60, 127}}));
  EXPECT_GT(play(4), 0.1f) << "the reloaded bundle does not sound";

  // The bundle's file, then its samples folder's entries by bytes.
  const std::vector<std::string> files = resource_files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], stem + ".sfz");
  std::vector<std::string> samples;
  for (const auto& entry : fs::directory_iterator(res / (stem + "_samples")))
    samples.push_back(stem + "_samples/" + entry.path().filename().string());
  std::sort(samples.begin(), samples.end());
  EXPECT_EQ(std::vector<std::string>(files.begin() + 1, files.end()), samples);
  char exact[64];
  ASSERT_LT(files[1].size(), sizeof exact);
  const auto length = static_cast<uint32_t>(files[1].size());
  EXPECT_EQ(resources().get_file_path(plugin_, 1, exact, length + 1), static_cast<int32_t>(length + 1));
  EXPECT_EQ(files[1], exact);
  EXPECT_EQ(resources().get_file_path(plugin_, 1, exact, length), -1);

  // The edited zone is still the edited one after the reload.
  const std::shared_ptr<SamplerInstrument> playing = playable_instrument(shared());
  for (const InstrumentGroup& g : playing->layers.front().groups)
    for (const EngineZone& z : g.zones) EXPECT_EQ(z.edits.size(), z.start_note == 60 ? 1u : 0u) << z.start_note;

  // The state names the bundle relative to the directory: a project moved
  // with its directory finds it there.
  const std::string saved = sampler_state_save(shared());
  const Result<PluginState> state = read_plugin_state(saved);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->sampler_instrument_path, stem + ".sfz");
  ASSERT_EQ(state->sampler_zone_edits.size(), 1u);
  const fs::path moved = dir / "moved";
  fs::rename(res, moved);
  resources().set_directory(plugin_, moved.c_str(), false);
  ASSERT_TRUE(load_state(saved));
  join_worker(shared());
  EXPECT_EQ(instrument_path(), (moved / (stem + ".sfz")).string());
  EXPECT_EQ(status_of(shared()).rfind("Ready: ", 0), 0u) << status_of(shared());
  EXPECT_EQ(tones_playing(shared()), (std::vector<Tone>{{220, 0, 59}, {880, 60, 127}}));
}

TEST_F(SamplerLoad, EveryExportedZoneKeepsItsOwnSample) {
  TempDir dir;
  const fs::path sfz = write_keyboard(dir, "Keys.sfz", {{220, 0, 39}, {440, 40, 79}, {880, 80, 127}});
  write_file(dir / "added.wav", sine_wav(660, 24000, 48000));
  struct Case {
    const char* what;
    std::function<ZoneList(const ZoneList&)> edit;  // the editor's change to the loaded zones
    std::vector<Tone> expected;
  };
  const std::vector<Case> cases = {
      {"the middle zone deleted",
       [](const ZoneList& z) {
         return ZoneList{z[0], z[2]};
       },
       {{220, 0, 39}, {880, 80, 127}}},
      {"the zones reordered",
       [](const ZoneList& z) {
         return ZoneList{z[2], z[0], z[1]};
       },
       {{220, 0, 39}, {440, 40, 79}, {880, 80, 127}}},
      {"a zone added in the middle's place",
       [&](const ZoneList& z) {
         return ZoneList{z[0], new_zone("added", {(dir / "added.wav").string()}, 40, 79, 0, 127, z[0].group), z[2]};
       },
       {{220, 0, 39}, {660, 40, 79}, {880, 80, 127}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load_instrument(shared(), sfz.string());
    join_worker(shared());
    // Only the loaded samples remain (later loads come from the cache): a
    // zone that took another's sample, or went back to its file, shows.
    for (const char* wav : {"tone_220.wav", "tone_440.wav", "tone_880.wav"}) fs::remove(dir / wav);
    sampler_install_lists(shared(), c.edit(*shared().zone_list()), *shared().group_list());
    collect(dir / "res");
    EXPECT_EQ(instrument_path(), (dir / "res" / (bundle_stem("Keys") + ".sfz")).string());
    EXPECT_EQ(tones_playing(shared()), c.expected);
  }
}

TEST_F(SamplerLoad, CollectReplacesOnlyItsOwnBundle) {
  TempDir dir;
  const fs::path sfz = write_keyboard(dir, "Keys.sfz", {{440, 0, 127}});
  const fs::path res = dir / "res";
  // Another project's bundle under this instance's first choice of name, as
  // a directory shared between projects, or reused by a later session, has.
  const std::string theirs = bundle_stem("Keys");
  write_file(res / (theirs + ".sfz"), "<region> sample=x.wav\n");
  write_file(res / (theirs + "_samples") / "x.wav", "theirs");

  load_instrument(shared(), sfz.string());
  join_worker(shared());
  collect(res);
  const std::string ours = bundle_stem("Keys", 1);
  EXPECT_EQ(instrument_path(), (res / (ours + ".sfz")).string());

  // Collected again from the same file: the bundle written before is this
  // instance's own and is replaced, stale samples and all.
  write_file(res / (ours + "_samples") / "stale.wav", "stale");
  load_instrument(shared(), sfz.string());
  join_worker(shared());
  collect(res);
  EXPECT_EQ(instrument_path(), (res / (ours + ".sfz")).string());
  EXPECT_FALSE(fs::exists(res / (ours + "_samples") / "stale.wav"));
  EXPECT_FALSE(fs::exists(res / (bundle_stem("Keys", 2) + ".sfz")));
  EXPECT_EQ(tones_playing(shared()), (std::vector<Tone>{{440, 0, 127}}));

  EXPECT_EQ(read_file(res / (theirs + ".sfz")), "<region> sample=x.wav\n");
  EXPECT_EQ(read_file(res / (theirs + "_samples") / "x.wav"), "theirs");

  // A second instance collecting the same file into the same directory
  // keeps to bundles of its own, whichever names its serial makes first.
  const std::string first_bundle = read_file(res / (ours + ".sfz"));
  Host other_host;
  const clap_plugin_t* other = create_instance(other_host.clap(), "com.orvane.sampler");
  ASSERT_TRUE(other->init(other));
  SamplerSharedState& other_shared = sampler_shared_of(other);
  load_instrument(other_shared, sfz.string());
  join_worker(other_shared);
  resources().set_directory(other, res.c_str(), false);
  resources().collect(other, true);
  join_worker(other_shared);
  const std::optional<std::string> other_path = other_shared.report.instrument_path();
  other->destroy(other);
  ASSERT_TRUE(other_path.has_value());
  EXPECT_EQ(fs::path(*other_path).parent_path(), res);
  EXPECT_NE(*other_path, (res / (theirs + ".sfz")).string());
  EXPECT_NE(*other_path, (res / (ours + ".sfz")).string());
  EXPECT_EQ(read_file(res / (ours + ".sfz")), first_bundle);
  EXPECT_EQ(read_file(res / (theirs + ".sfz")), "<region> sample=x.wav\n");
}

TEST_F(SamplerLoad, ARelativeInstrumentPathStaysInsideTheResourceDirectory) {
  TempDir dir;
  const fs::path res = dir / "res";
  write_keyboard(dir, "outside.sfz", {{440, 0, 127}});
  fs::create_directories(res / "kits");
  write_keyboard(dir, "unused.sfz", {{880, 0, 127}});
  fs::copy(dir / "tone_880.wav", res / "kits" / "tone_880.wav");
  fs::copy(dir / "unused.sfz", res / "kits" / "inside.sfz");

  struct Case {
    const char* what;
    const char* saved;
    bool directory_first;               // the host sets the directory before the state
    std::optional<std::string> loaded;  // the file loaded, or nothing
  };
  const std::vector<Case> cases = {
      {"inside", "kits/inside.sfz", true, (res / "kits" / "inside.sfz").string()},
      {"inside, the directory set after the state", "kits/inside.sfz", false, (res / "kits" / "inside.sfz").string()},
      {"above the directory", "../outside.sfz", true, std::nullopt},
      {"above the directory, further down", "kits/../../outside.sfz", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    destroy();
    plugin_ = create_instance(host_.clap(), "com.orvane.sampler");
    ASSERT_TRUE(plugin_->init(plugin_));
    ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, kBlock));
    host_.run_on_audio_thread([&] { plugin_->start_processing(plugin_); });

    if (c.directory_first) resources().set_directory(plugin_, res.c_str(), false);
    SamplerSharedState source;
    source.report.set_instrument(c.saved, std::nullopt);
    ASSERT_TRUE(load_state(sampler_state_save(source)));
    if (!c.directory_first) resources().set_directory(plugin_, res.c_str(), false);
    join_worker(shared());
    if (c.loaded) {
      EXPECT_EQ(instrument_path(), *c.loaded);
      EXPECT_EQ(tones_playing(shared()), (std::vector<Tone>{{880, 0, 127}}));
    } else {
      EXPECT_EQ(instrument_path(), c.saved) << "the saved path is kept for the next save";
      EXPECT_EQ(status_of(shared()).rfind("Error: ", 0), 0u) << status_of(shared());
      EXPECT_TRUE(shared().zone_list()->empty()) << "a file outside the directory was loaded";
    }
  }
}

TEST_F(SamplerLoad, ProcessNeitherAllocatesNorFreesWhileLoadsImportsStatesAndCollectsRun) {
  TempDir dir;
  const fs::path tone = write_tone(dir);
  const fs::path keys = write_keyboard(dir, "Keys.sfz", {{220, 0, 59}, {880, 60, 127}});
  const fs::path font = write_pad_font(dir);
  resources().set_directory(plugin_, (dir / "res").c_str(), false);
  load_instrument(shared(), tone.string());
  join_worker(shared());
  const std::string state = sampler_state_save(shared());

  // The host's audio thread plays notes block after block, counting what
  // each process call allocates and frees, while this thread, the host's
  // main thread, asks for every kind of instrument change.
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> blocks{0}, allocations{0}, frees{0}, non_finite{0};
  std::thread driver([&] {
    for (uint64_t b = 0; !stop.load() || b < 8; ++b) {
      InputQueue in;
      in.push(note_on_event(static_cast<int16_t>(36 + b % 48), 0.9));
      if (b >= 4) in.push(testhost::note_off_event(static_cast<int16_t>(36 + (b - 4) % 48), 0.0));
      // Warm-up blocks are not counted.
      const Block block = process_block(in, b >= 4);
      allocations += block.allocations;
      frees += block.frees;
      for (std::size_t i = 0; i < kBlock; ++i)
        non_finite += !std::isfinite(block.left[i]) || !std::isfinite(block.right[i]);
      blocks.fetch_add(1);
    }
  });
  for (int round = 0; round < 4; ++round) {
    load_instrument(shared(), keys.string());
    start_import(shared(), font.string());
    EXPECT_TRUE(load_state(state));
    resources().collect(plugin_, true);
    host_.pump_main_thread(plugin_);
  }
  join_worker(shared());
  stop.store(true);
  driver.join();
  host_.pump_main_thread(plugin_);

  EXPECT_GE(blocks.load(), 8u);
  EXPECT_EQ(allocations.load(), 0u) << AllocWatch::mechanism();
  EXPECT_EQ(frees.load(), 0u);
  EXPECT_EQ(non_finite.load(), 0u);
  EXPECT_EQ(status_of(shared()).rfind("Ready: ", 0), 0u) << status_of(shared());
  EXPECT_EQ(instrument_path(), (dir / "res" / (bundle_stem("tone") + ".sfz")).string());
}

}  // namespace
}  // namespace orvane::sampler
