// Instrument files loaded on the worker, through the plug-in as a host
// drives it: a restored state reloads its file and plays it, the cache spares
// a second parse, a failed load keeps the instrument playing, and a request
// or the end of the instance stops a long load instead of waiting it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/fixtures.h"
#include "host/event_queues.h"
#include "host/streams.h"
#include "host/test_host.h"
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

TEST_F(SamplerLoad, ANewRequestStopsALongLoadAtItsNextFile) {
  TempDir dir;
  const fs::path container = write_long_container(dir, 96);
  const fs::path sfz = write_tone(dir);
  load_instrument(shared(), container.string());
  load_instrument(shared(), sfz.string());
  join_worker(shared());
  const std::vector<std::string> lines = messages_of(shared());
  EXPECT_TRUE(holds(lines, "Error: " + container.string()));
  EXPECT_TRUE(holds(lines, "load cancelled")) << "the first load ran to its end";
  EXPECT_TRUE(ready_with_tone(status_of(shared()))) << status_of(shared());
  EXPECT_EQ(shared().zone_list()->size(), 1u);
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
