// A sample player instance on the test host, activated and processing: the
// blocks it renders, with what process allocates and frees counted, and a
// private directory type. The sample player's editor fixtures derive from it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/alloc_watch.h"
#include "host/event_queues.h"
#include "host/test_host.h"
#include "plugins/sampler/plugin.h"
#include "plugins/sampler/shared_state.h"

namespace orvane::sampler::testing {

// A private directory under the test's temporary directory, removed with
// everything in it (made writable first, for tests that lock it).
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir(const std::string& prefix, const std::string& tag)
      : path(std::filesystem::path(::testing::TempDir()) / (prefix + "_" + tag + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

class SamplerInstanceTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kBlock = 512;
  static constexpr double kRate = 48000.0;

  void SetUp() override {
    plugin_ = create_instance(host_.clap(), "com.orvane.sampler");
    ASSERT_NE(plugin_, nullptr);
    host_.set_plugin_alive(true);
    ASSERT_TRUE(plugin_->init(plugin_));
    ASSERT_TRUE(plugin_->activate(plugin_, kRate, 1, kBlock));
    host_.run_on_audio_thread([&] { plugin_->start_processing(plugin_); });
  }
  void TearDown() override {
    release_editor();
    if (plugin_ == nullptr) return;
    host_.run_on_audio_thread([&] { plugin_->stop_processing(plugin_); });
    plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
    host_.set_plugin_alive(false);
  }
  // Drops what a fixture holds of the instance before it is destroyed.
  virtual void release_editor() {}

  SamplerSharedState& shared() { return sampler_shared_of(plugin_); }

  // Plays `key` at `velocity` for `blocks` blocks, the note held through
  // them (none when key < 0), from a reset engine, and gives the left channel.
  std::vector<float> play(int16_t key, int blocks = 4, double velocity = 1.0) {
    // No earlier note's release sounds into this one.
    host_.run_on_audio_thread([&] { plugin_->reset(plugin_); });
    std::vector<float> left;
    for (int b = 0; b < blocks; ++b) {
      testhost::InputQueue in;
      if (b == 0 && key >= 0) in.push(testhost::note_on_event(key, velocity));
      if (b == blocks - 1 && key >= 0) in.push(testhost::note_off_event(key));
      const std::vector<float> block = process(in);
      left.insert(left.end(), block.begin(), block.end());
    }
    return left;
  }

  // One block on the audio thread (events out into `events` when given),
  // counting what process allocates and frees; gives the left channel.
  std::vector<float> process(const testhost::InputQueue& in, testhost::OutputQueue* events = nullptr) {
    std::vector<float> l(kBlock, 7.0f), r(kBlock, 7.0f);
    float* chans[2] = {l.data(), r.data()};
    clap_audio_buffer_t out{chans, nullptr, 2, 0, 0};
    testhost::OutputQueue scratch;
    host_.run_on_audio_thread([&] {
      clap_process_t p{};
      p.frames_count = kBlock;
      p.audio_outputs = &out;
      p.audio_outputs_count = 1;
      p.in_events = in.clap();
      p.out_events = (events != nullptr ? events : &scratch)->clap();
      testhost::AllocWatch::begin_counting();
      plugin_->process(plugin_, &p);
      testhost::AllocWatch::end_counting();
      allocations_ += testhost::AllocWatch::allocations() + testhost::AllocWatch::frees();
    });
    return l;
  }

  testhost::Host host_;
  const clap_plugin_t* plugin_ = nullptr;
  std::size_t allocations_ = 0;
};

}  // namespace orvane::sampler::testing
