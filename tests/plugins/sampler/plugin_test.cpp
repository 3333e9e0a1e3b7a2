// The sample player as a host drives it, through the test host: notes on an
// instrument built in memory (a generated sine), parameter automation and the
// editor's edits reaching the host, zone edits and zone lists from the editor,
// and a process call that neither allocates, frees nor waits while all of
// those change around it.
#include "plugins/sampler/plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "host/alloc_watch.h"
#include "host/event_queues.h"
#include "host/test_host.h"
#include "common/framework/log.h"
#include "plugins/sampler/editor_ops.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/params.h"
#include "plugins/sampler/shared_state.h"
#include "plugins/sampler/state.h"
#include "support/wav_file.h"

namespace orvane::sampler {
namespace {

using testhost::AllocWatch;
using testhost::Host;
using testhost::HostCallKind;
using testhost::InputQueue;
using testhost::OutputQueue;
using testhost::gesture_begin_event;
using testhost::midi_event;
using testhost::note_off_event;
using testhost::note_on_event;
using testhost::param_value_event;

constexpr uint32_t kBlock = 512;
constexpr double kRate = 48000.0;

SampleRef sine(float freq, uint64_t frames, float rate = 48000.0f) {
  std::vector<float> l(frames);
  for (uint64_t i = 0; i < frames; ++i)
    l[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * freq * static_cast<float>(i) / rate);
  std::vector<float> r = l;
  return make_sample(std::move(l), std::move(r), rate);
}

// One block's output ports and what the plug-in allocated and freed.
struct Block {
  std::vector<std::vector<float>> ports;
  std::size_t allocations = 0;
  std::size_t frees = 0;
};

class SamplerPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = create_instance(host_.clap(), "com.orvane.sampler");
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(plugin_->init(plugin_));
    ASSERT_TRUE(plugin_->activate(plugin_, kRate, 1, kBlock));
    host_.run_on_audio_thread([&] { plugin_->start_processing(plugin_); });
  }
  void TearDown() override {
    if (plugin_ == nullptr) return;
    host_.run_on_audio_thread([&] { plugin_->stop_processing(plugin_); });
    plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
  }

  SamplerSharedState& shared() { return sampler_shared_of(plugin_); }

  // One zone on `sample` (root 60, every key) in one group, as a loader
  // would hand it over; `adjust` changes the zone or group first.
  void install(SampleRef sample, const std::function<void(EngineZone&, InstrumentGroup&)>& adjust = {}) {
    SamplerInstrument inst = default_instrument();
    InstrumentGroup g;
    g.name = "g";
    EngineZone z = new_engine_zone("sine", std::move(sample), 60, 0, 127, 0, 127, {});
    if (adjust) adjust(z, g);
    SamplerZone listed = new_zone("sine", {}, 0, 127, 0, 127, "g");
    listed.zone_id = z.zone_id;
    g.zones.push_back(std::move(z));
    inst.layers.front().groups.push_back(std::move(g));
    sampler_install_instrument(shared(), std::move(inst), {listed}, {});
  }

  Block process(const InputQueue& in, OutputQueue* out = nullptr, uint32_t ports = 2, uint32_t frames = kBlock) {
    Block block;
    block.ports.assign(ports, std::vector<float>(frames, 7.0f));
    std::vector<float*> channels(ports);
    std::vector<clap_audio_buffer_t> buffers(ports);
    for (uint32_t p = 0; p < ports; ++p) {
      channels[p] = block.ports[p].data();
      buffers[p] = clap_audio_buffer_t{&channels[p], nullptr, 1, 0, 0};
    }
    OutputQueue& events = out != nullptr ? *out : out_;
    host_.run_on_audio_thread([&] {
      clap_process_t p{};
      p.frames_count = frames;
      p.audio_outputs = buffers.data();
      p.audio_outputs_count = ports;
      p.in_events = in.clap();
      p.out_events = events.clap();
      AllocWatch::begin_counting();
      plugin_->process(plugin_, &p);
      AllocWatch::end_counting();
      block.allocations = AllocWatch::allocations();
      block.frees = AllocWatch::frees();
    });
    return block;
  }
  Block process() { return process(empty_); }

  // Renders `blocks` blocks and appends the two main ports to left and right.
  void render(int blocks, std::vector<float>& left, std::vector<float>& right) {
    for (int b = 0; b < blocks; ++b) {
      const Block block = process();
      left.insert(left.end(), block.ports[0].begin(), block.ports[0].end());
      right.insert(right.end(), block.ports[1].begin(), block.ports[1].end());
    }
  }

  Host host_;
  const clap_plugin_t* plugin_ = nullptr;
  InputQueue empty_;
  OutputQueue out_;
};

float rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

int upward_crossings(const std::vector<float>& x, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from + 1; i < to; ++i) n += x[i - 1] < 0.0f && x[i] >= 0.0f;
  return n;
}

TEST_F(SamplerPlugin, PlaysANoteFromItsFrameAtItsPitchAndReleasesIt) {
  struct Case {
    int16_t key;
    float sample_rate;
    float expect_hz;
  };
  for (const Case& c : {Case{72, 48000.0f, 880.0f}, Case{60, 44100.0f, 440.0f}}) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key << ", sample at " << c.sample_rate << " Hz");
    install(sine(440.0f, 200000, c.sample_rate));
    InputQueue first;
    first.push(param_value_event(param::kAmpAttack, 0.0)).push(param_value_event(param::kAmpAttack + 3, 0.5));
    first.push(note_on_event(c.key, 1.0, 100));
    const Block b = process(first);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(b.ports[0][i], 0.0f) << "sound before the note's frame " << i;
    EXPECT_NE(b.ports[0][101], 0.0f) << "no sound from the note's frame on";

    std::vector<float> left(b.ports[0]), right(b.ports[1]);
    render(94, left, right);  // about one second held
    EXPECT_NEAR(upward_crossings(left, 24000, 48000) * 2.0f, c.expect_hz, 4.0f);
    // Centre pan, equal power: both channels at cos(π/4) of the sample.
    EXPECT_NEAR(rms(left, 24000, 48000), 0.5f / std::sqrt(2.0f) * std::cos(std::numbers::pi_v<float> / 4), 0.01f);
    for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], right[i]) << i;

    InputQueue off;
    off.push(note_off_event(c.key));
    const std::size_t released_at = left.size();
    const Block first_released = process(off);
    left.insert(left.end(), first_released.ports[0].begin(), first_released.ports[0].end());
    right.insert(right.end(), first_released.ports[1].begin(), first_released.ports[1].end());
    render(70, left, right);  // 0.76 s
    const float held = rms(left, released_at - 4800, released_at);
    const float halfway = rms(left, released_at + 10800, released_at + 13200);  // around 0.25 s
    EXPECT_GT(halfway, 0.3f * held);
    EXPECT_LT(halfway, 0.7f * held);
    for (std::size_t i = released_at + 26000; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << "still sounding";
  }
}

TEST_F(SamplerPlugin, CutoffChangesReachSoundingVoicesInTheSameBlock) {
  struct Case {
    const char* name;
    bool from_editor;  // else the host automates it
  };
  for (const Case& c : {Case{"host automation", false}, Case{"editor beside a host value", true}}) {
    SCOPED_TRACE(c.name);
    install(sine(5000.0f, 200000));
    InputQueue start;
    start.push(midi_event(0xB0, 120, 0));
    start.push(param_value_event(param::kFilter1Cutoff, 20000.0)).push(param_value_event(param::kFilter1 + 7, 1.0));
    start.push(param_value_event(param::kAmpAttack, 0.0)).push(note_on_event(60, 1.0));
    process(start);
    std::vector<float> open, dummy;
    render(2, open, dummy);
    InputQueue close;
    if (c.from_editor) {
      // The host's value in the same block must not hide the editor's.
      sampler_set_param(shared(), param::kFilter1Cutoff, 100.0);
      close.push(param_value_event(param::kGain, 1.0));
    } else {
      close.push(param_value_event(param::kFilter1Cutoff, 100.0));
    }
    const Block closed = process(close);
    EXPECT_GT(rms(open, 0, open.size()), 0.1f);
    // The filter's own ring-down aside, the block of the change is closed.
    EXPECT_LT(rms(closed.ports[0], kBlock / 2, kBlock), 0.15f * rms(open, 0, open.size()))
        << "the block of the cutoff change still sounds open";
  }
}

TEST_F(SamplerPlugin, ResetSilencesEveryVoice) {
  install(sine(440.0f, 200000));
  InputQueue notes;
  notes.push(note_on_event(60, 1.0)).push(note_on_event(64, 1.0));
  process(notes);
  host_.run_on_audio_thread([&] { plugin_->reset(plugin_); });
  std::vector<float> left, right;
  render(2, left, right);
  for (float s : left) ASSERT_EQ(s, 0.0f);
}

TEST_F(SamplerPlugin, EditorAndHostValuesReachTheHostForAnyNote) {
  // The editor drags the cutoff.
  param_gesture_begin(shared().params, param::kFilter1Cutoff);
  sampler_set_param(shared(), param::kFilter1Cutoff, 1234.4);
  param_gesture_end(shared().params, param::kFilter1Cutoff);
  OutputQueue out;
  process(empty_, &out);
  ASSERT_EQ(out.types(), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                CLAP_EVENT_PARAM_GESTURE_END}));
  const auto values = out.param_values();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].param_id, param::kFilter1Cutoff);
  EXPECT_EQ(values[0].value, 1234.0);
  EXPECT_EQ(values[0].note_id, -1);
  EXPECT_EQ(values[0].port_index, -1);
  EXPECT_EQ(values[0].channel, -1);
  EXPECT_EQ(values[0].key, -1);

  // A host value is stored quantised and echoed as stored.
  InputQueue host_value;
  host_value.push(param_value_event(param::kGain, 0.005));
  OutputQueue echo;
  process(host_value, &echo);
  const auto echoed = echo.param_values();
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_EQ(echoed[0].value, 0.01);
}

TEST_F(SamplerPlugin, AWildcardNoteOffReleasesEveryNote) {
  install(sine(440.0f, 200000));
  InputQueue notes;
  notes.push(param_value_event(param::kAmpAttack + 3, 0.05));
  for (int16_t k : {48, 60, 67}) notes.push(note_on_event(k, 1.0));
  process(notes);
  InputQueue off;
  off.push(note_off_event(-1));
  process(off);
  std::vector<float> left, right;
  render(10, left, right);
  for (std::size_t i = 4000; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << "a note stayed on";
}

TEST_F(SamplerPlugin, ZoneEditsStayWithTheirZone) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_sampler_edits_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  testsupport::write_sine_wav(dir / "a.wav", 4096);
  testsupport::write_sine_wav(dir / "b.wav", 4096);
  SamplerZone a = new_zone("a", {(dir / "a.wav").string()}, 0, 63, 0, 127, "g");
  SamplerZone b = new_zone("b", {(dir / "b.wav").string()}, 64, 127, 0, 127, "g");
  sampler_install_lists(shared(), {a, b}, {});
  const EditList fade = {{EditKind::FadeIn, 0, 4096}};
  sampler_set_zone_edits(shared(), b.zone_id, fade);
  // The editor deletes the first zone.
  sampler_install_lists(shared(), {b}, {});
  {
    const auto built = shared().built.settled();
    const auto& zones = built->layers.at(0).groups.at(0).zones;
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].name, "b");
    EXPECT_EQ(zones[0].edits, fade);
    EXPECT_EQ(zones[0].sample->frames, 4096u) << "the WAV file was not decoded";
  }
  std::filesystem::remove_all(dir);
}

TEST_F(SamplerPlugin, MovingAZoneKeepsItsSampleAndItsGroupKeyswitch) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_sampler_move_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  testsupport::write_sine_wav(dir / "z.wav", 48000);
  SamplerGroup g;
  g.name = "g";
  g.sw_last = 36;
  SamplerZone z = new_zone("z", {(dir / "z.wav").string()}, 60, 60, 0, 127, "g");
  z.root_key = 60;
  sampler_install_lists(shared(), {z}, {g});
  SampleRef before;
  before = shared().built.settled()->layers.at(0).groups.at(0).zones.at(0).sample;
  // The file goes away: a zone whose files did not change must not need it.
  std::filesystem::remove_all(dir);
  z.start_note = z.end_note = 62;
  sampler_install_lists(shared(), {z}, {g});
  {
    const auto built = shared().built.settled();
    const EngineZone& moved = built->layers.at(0).groups.at(0).zones.at(0);
    EXPECT_EQ(moved.sample, before);
    EXPECT_EQ(moved.start_note, 62);
  }
  struct Step {
    int16_t key;
    bool expect_sound;
  };
  // Without the keyswitch the zone stays silent; after it, it plays.
  for (const Step& s : {Step{62, false}, Step{36, false}, Step{62, true}}) {
    SCOPED_TRACE(s.key);
    InputQueue q;
    q.push(midi_event(0xB0, 120, 0));  // all sound off first
    q.push(note_on_event(s.key, 1.0, 1));
    std::vector<float> left(process(q).ports[0]), right;
    render(2, left, right);
    EXPECT_EQ(rms(left, 0, left.size()) > 0.01f, s.expect_sound);
  }
}

TEST_F(SamplerPlugin, AStateLoadedWhilePlayingReachesTheNextBlock) {
  install(sine(440.0f, 200000));
  InputQueue note;
  note.push(param_value_event(param::kAmpAttack, 0.0)).push(note_on_event(60, 1.0));
  process(note);
  std::vector<float> sounding, right;
  render(1, sounding, right);
  ASSERT_GT(rms(sounding, 0, sounding.size()), 0.1f);
  const std::string silent = R"({"version":1,"params":[0.0]})";
  ASSERT_TRUE(sampler_state_load(shared(), std::span(reinterpret_cast<const uint8_t*>(silent.data()), silent.size())));
  std::vector<float> after;
  render(1, after, right);
  EXPECT_LT(rms(after, kBlock / 2, kBlock), 1e-4f) << "Gain 0 of the state did not reach the engine";
}

const clap_plugin_audio_ports_t* audio_ports(const clap_plugin_t* plugin) {
  return static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
}

std::string port_name(const clap_plugin_t* plugin, uint32_t index) {
  clap_audio_port_info_t info{};
  if (!audio_ports(plugin)->get(plugin, index, false, &info)) return "(none)";
  return info.name;
}

TEST_F(SamplerPlugin, OutputBusesAreAddedRenamedAndRemovedWithTheirZones) {
  const auto names = [&] { return *shared().bus_names(); };
  struct Step {
    const char* what;
    std::function<void()> act;
    BusNames expected;
  };
  const std::vector<Step> steps = {
      {"add", [&] { add_output_bus(shared()); }, {"Main", "Bus 1"}},
      {"add again", [&] { add_output_bus(shared()); }, {"Main", "Bus 1", "Bus 2"}},
      {"remove bus 1", [&] { remove_output_bus(shared(), 1); }, {"Main", "Bus 2"}},
      {"add beside a Bus 2", [&] { add_output_bus(shared()); }, {"Main", "Bus 2", "Bus 2 (2)"}},
      {"rename the main bus", [&] { rename_output_bus(shared(), 0, "X"); }, {"Main", "Bus 2", "Bus 2 (2)"}},
      {"rename past the end", [&] { rename_output_bus(shared(), 3, "X"); }, {"Main", "Bus 2", "Bus 2 (2)"}},
      {"rename with spaces", [&] { rename_output_bus(shared(), 1, " Drums "); }, {"Main", "Drums", "Bus 2 (2)"}},
      {"rename to a blank", [&] { rename_output_bus(shared(), 2, " \t"); }, {"Main", "Drums", "Bus 2"}},
      {"remove the main bus", [&] { remove_output_bus(shared(), 0); }, {"Main", "Drums", "Bus 2"}},
  };
  std::size_t restarts = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    host_.clear_calls();
    host_.clear_requests();
    const BusNames before = names();
    step.act();
    EXPECT_EQ(names(), step.expected);
    if (names() == before) {
      EXPECT_FALSE(host_.callback_requested()) << "the host is told of nothing that changed";
      continue;
    }
    host_.pump_main_thread(plugin_);
    EXPECT_EQ(host_.count(HostCallKind::state_mark_dirty), 1u);
    const bool renamed = before.size() == names().size();
    if (renamed) {
      // The same ports under new names: rescanned at once, no restart.
      const auto rescans = host_.calls_of(HostCallKind::audio_ports_rescan);
      ASSERT_EQ(rescans.size(), 1u);
      EXPECT_EQ(rescans[0].flags, uint64_t{CLAP_AUDIO_PORTS_RESCAN_NAMES});
      EXPECT_EQ(host_.count(HostCallKind::request_restart), 0u);
      continue;
    }
    // Active: the host is asked for a restart (once), not a rescan.
    EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 0u);
    restarts += host_.count(HostCallKind::request_restart);
  }
  EXPECT_EQ(restarts, 1u);
  host_.run_on_audio_thread([&] { plugin_->stop_processing(plugin_); });
  plugin_->deactivate(plugin_);
  host_.pump_main_thread(plugin_);
  EXPECT_GE(host_.count(HostCallKind::audio_ports_rescan), 1u) << "the rescan waits for the deactivation";
  // One stereo port per bus, named by it.
  EXPECT_EQ(audio_ports(plugin_)->count(plugin_, false), 3u);
  EXPECT_EQ(port_name(plugin_, 1), "Drums");
  EXPECT_EQ(port_name(plugin_, 2), "Bus 2");
  EXPECT_EQ(port_name(plugin_, 3), "(none)");
  clap_audio_port_info_t info{};
  ASSERT_TRUE(audio_ports(plugin_)->get(plugin_, 2, false, &info));
  EXPECT_EQ(info.channel_count, 2u);
  EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
  ASSERT_TRUE(plugin_->activate(plugin_, kRate, 1, kBlock));
  host_.run_on_audio_thread([&] { plugin_->start_processing(plugin_); });

  // Buses Main, A, B, C; zones on each of them: removing bus 2 sends its
  // zones to the main bus and moves bus 3's down.
  shared().lists.set_bus_names(std::make_shared<const BusNames>(BusNames{"Main", "A", "B", "C"}));
  ZoneList zones;
  for (uint16_t bus : {0, 1, 2, 3}) {
    zones.push_back(new_zone("z" + std::to_string(bus), {}, bus, bus, 0, 127, "g"));
    zones.back().output = bus;
  }
  SamplerGroup on_c;
  on_c.name = "g";
  on_c.output = 3;
  sampler_install_lists(shared(), zones, {on_c});
  remove_output_bus(shared(), 2);
  EXPECT_EQ(*shared().bus_names(), (BusNames{"Main", "A", "C"}));
  std::vector<uint16_t> outputs;
  for (const SamplerZone& z : *shared().zone_list()) outputs.push_back(z.output);
  EXPECT_EQ(outputs, (std::vector<uint16_t>{0, 1, 0, 2}));
  EXPECT_EQ(shared().group_list()->at(0).output, 2);

  // Only C (now bus 2) is used besides the main bus: A goes, C becomes bus 1.
  sampler_install_lists(shared(), {zones[3]}, {});
  ZoneList only_c = *shared().zone_list();
  only_c[0].output = 2;
  sampler_install_lists(shared(), only_c, {});
  remove_unused_output_buses(shared());
  EXPECT_EQ(*shared().bus_names(), (BusNames{"Main", "C"}));
  EXPECT_EQ(shared().zone_list()->at(0).output, 1);

  // A full list takes no more buses and tells the host nothing.
  BusNames full(kMaxOutputBuses, "x");
  shared().lists.set_bus_names(std::make_shared<const BusNames>(full));
  host_.clear_requests();
  add_output_bus(shared());
  EXPECT_EQ(shared().bus_names()->size(), kMaxOutputBuses);
  EXPECT_FALSE(host_.callback_requested());
}

std::vector<std::string>& logged() {
  static std::vector<std::string> messages;
  return messages;
}

TEST_F(SamplerPlugin, ResourceFilesAreTheInstrumentBundleInsideTheDirectory) {
  const auto* ext = static_cast<const clap_plugin_resource_directory_t*>(
      plugin_->get_extension(plugin_, CLAP_EXT_RESOURCE_DIRECTORY));
  ASSERT_NE(ext, nullptr);
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_sampler_res_" + std::to_string(getpid()));
  const auto res = dir / "res";
  std::filesystem::create_directories(res / "Piano_Grand-3_samples" / "sub");
  for (const char* name :
       {"Piano_Grand-3.sfz", "Piano_Grand-3_samples/b.wav", "Piano_Grand-3_samples/a.wav", "Lone.sfz"}) {
    std::ofstream(res / name) << "x";
  }
  const auto set_instrument = [&](const std::string& path) { shared().report.set_instrument(path, std::nullopt); };
  const auto files = [&] {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < ext->get_files_count(plugin_); ++i) {
      char buf[512];
      EXPECT_GT(ext->get_file_path(plugin_, i, buf, sizeof buf), 0);
      out.emplace_back(buf);
    }
    return out;
  };

  struct Case {
    const char* what;
    const char* directory;  // null: none
    std::string instrument;
    std::vector<std::string> expected;
  };
  const std::string inside = (res / "Piano_Grand-3.sfz").string();
  const std::vector<Case> cases = {
      {"the bundle and its samples folder, by bytes",
       res.c_str(),
       inside,
       {"Piano_Grand-3.sfz", "Piano_Grand-3_samples/a.wav", "Piano_Grand-3_samples/b.wav",
        "Piano_Grand-3_samples/sub"}},
      {"no samples folder", res.c_str(), (res / "Lone.sfz").string(), {"Lone.sfz"}},
      {"an instrument outside the directory", res.c_str(), (dir / "Piano_Grand-3.sfz").string(), {}},
      {"a relative instrument path", res.c_str(), "res/Piano_Grand-3.sfz", {}},
      {"no directory", nullptr, inside, {}},
      {"an empty directory text", "", inside, {}},
      {"a directory that is not UTF-8", "/tmp/\xff", inside, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ext->set_directory(plugin_, c.directory, false);
    set_instrument(c.instrument);
    EXPECT_EQ(files(), c.expected);
  }

  // A buffer one byte short gets nothing.
  ext->set_directory(plugin_, res.c_str(), false);
  set_instrument(inside);
  char exact[18];
  EXPECT_EQ(ext->get_file_path(plugin_, 0, exact, sizeof exact), 18);
  EXPECT_STREQ(exact, "Piano_Grand-3.sfz");
  char short_buf[17] = "untouched";
  EXPECT_EQ(ext->get_file_path(plugin_, 0, short_buf, sizeof short_buf), -1);
  EXPECT_STREQ(short_buf, "untouched");
  EXPECT_EQ(ext->get_file_path(plugin_, 4, exact, sizeof exact), -1);

  // Collect without a directory only says so.
  set_log_subscriber([](const LogRecord& r) { logged().emplace_back(r.message); });
  ext->set_directory(plugin_, nullptr, false);
  ext->collect(plugin_, true);
  set_log_subscriber(nullptr);
  ASSERT_FALSE(logged().empty());
  EXPECT_EQ(logged().back(), "Sampler resource_directory collect: no resource directory set");
  std::filesystem::remove_all(dir);
}

TEST_F(SamplerPlugin, EditorChangesWakeAHostThatSleepsThePlugin) {
  const uint64_t zone = next_zone_id();
  struct Case {
    const char* what;
    std::function<void()> act;
    bool wakes;
  };
  const std::vector<Case> cases = {
      {"preview note-on", [&] { preview_note_on(shared(), 60, 100); }, true},
      {"preview note-off", [&] { preview_note_off(shared(), 60); }, true},
      {"zone edits stored",
       [&] {
         sampler_set_zone_edits(shared(), zone, {{EditKind::Reverse, 0, 0}});
       },
       true},
      {"zone edits removed", [&] { sampler_remove_zone_edits(shared(), zone); }, true},
      {"no zone edits to remove", [&] { sampler_remove_zone_edits(shared(), zone); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.clear_requests();
    const uint64_t generation = shared().lists.edit_generation();
    c.act();
    EXPECT_EQ(host_.process_requested(), c.wakes);
    if (!c.wakes) {
      EXPECT_EQ(shared().lists.edit_generation(), generation);
    }
  }
}

TEST(SamplerEditorOps, DefaultBusNamesAndVelocityCurves) {
  EXPECT_EQ(default_bus_name(1, {"Main", "Bus 1"}), "Bus 1 (2)");
  EXPECT_EQ(default_bus_name(1, {"Main", "Bus 1", "Bus 1 (2)"}), "Bus 1 (3)");
  EXPECT_EQ(default_bus_name(3, {"Main", "Bus 1"}), "Bus 3");
  EXPECT_EQ(velocity_curve_table(1)[127], 1.0f);
  EXPECT_EQ(velocity_curve_table(2)[0], 0.0f);
  EXPECT_NEAR(velocity_curve_table(3)[64], 0.506f, 0.001f);
  EXPECT_EQ(velocity_curve_table(0)[127], 1.0f);
  EXPECT_EQ(velocity_curve_table(4), velocity_curve_table(0));
}

TEST_F(SamplerPlugin, ProcessNeitherAllocatesFreesNorWaitsWhileEverythingChanges) {
  install(sine(440.0f, 48000 * 4));
  InputQueue notes;
  for (int16_t k = 0; k < 32; ++k) notes.push(note_on_event(static_cast<int16_t>(40 + k), 0.8));
  notes.push(param_value_event(param::kFilter1 + 7, 1.0)).push(param_value_event(param::kFilter2 + 7, 1.0));
  process(notes);
  for (int warm = 0; warm < 4; ++warm) process();

  SamplerZone listed = new_zone("listed", {}, 0, 127, 0, 127, "other");
  for (int b = 0; b < 60; ++b) {
    SCOPED_TRACE(b);
    // Between blocks the editor changes lists, edits and buses and posts
    // preview notes; the host automates and plays.
    switch (b % 4) {
      case 0: sampler_install_lists(shared(), {listed}, {}); break;
      case 1: sampler_set_zone_edits(shared(), listed.zone_id, {{EditKind::GainDb, 0, 10, -6.0f}}); break;
      case 2:
        listed.output = static_cast<uint16_t>(b % 3);
        sampler_install_lists(shared(), {listed}, {});
        break;
      default: install(sine(220.0f, 48000)); break;
    }
    // Buses come and go, and a host restores states.
    switch (b % 3) {
      case 0: add_output_bus(shared()); break;
      case 1: rename_output_bus(shared(), 1, "Bus " + std::to_string(b)); break;
      default: remove_output_bus(shared(), 1); break;
    }
    const std::string state = sampler_state_save(shared());
    ASSERT_TRUE(sampler_state_load(shared(), std::span(reinterpret_cast<const uint8_t*>(state.data()), state.size())));
    preview_note_off(shared(), static_cast<uint8_t>(60 + b % 5));
    preview_note_on(shared(), static_cast<uint8_t>(61 + b % 5), 100);
    InputQueue q;
    q.push(param_value_event(param::kFilter1Cutoff, 200.0 + 100.0 * (b % 7), 3));
    q.push(param_value_event(param::kMod1Source + 3 * (b % 6), static_cast<double>(b % 25), 5));
    q.push(note_on_event(static_cast<int16_t>(30 + b % 60), 0.7, 17));
    q.push(note_off_event(static_cast<int16_t>(30 + (b + 30) % 60), 0.0, 200));
    Block block;
    {
      // Every lock the editor, the loader and the builders use is held
      // meanwhile: a process call that waited on one would never return.
      BuiltInstrument::Turn building = shared().built.take_turn();
      shared().lists.read([&](const EditorLists::Fields&) {
        shared().report.read([&](const LoadReport::Fields&) { block = process(q, nullptr, 1 + b % 5); });
      });
    }
    EXPECT_EQ(block.allocations, 0u) << AllocWatch::mechanism();
    EXPECT_EQ(block.frees, 0u);
    for (const auto& port : block.ports)
      for (float s : port) ASSERT_TRUE(std::isfinite(s));
    plugin_->on_main_thread(plugin_);
  }
  // Once no voice plays them, the replaced instruments are freed on the
  // main thread.
  process(InputQueue().push(midi_event(0xB0, 120, 0)).push(note_on_event(60, 1.0)));
  plugin_->on_main_thread(plugin_);
  EXPECT_EQ(shared().instruments.kept(), 0u);
}

}  // namespace
}  // namespace orvane::sampler
