// Every plug-in of the real orvane.clap with its editor open in a floating
// window while an audio thread sends a host parameter event every block and
// the main thread saves and loads the state over and over: the three threads
// a host drives at once. Under ThreadSanitizer this is where a race between
// the audio thread, the window thread and the main thread would show; in the
// ordinary build it checks that every save loads back and the output stays
// finite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/automatable_params.h"
#include "host/editor_window_support.h"

namespace orvane::testhost::editor_windows {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBlock = 256;
constexpr int kStateRounds = 12;

class EditorStorm : public EditorWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EditorStorm, AutomationEveryBlockWithTheEditorOpenWhileTheStateIsSavedAndLoaded) {
  const std::string key = GetParam();
  pointer_away();
  Host host;
  auto inst = editor_instance(host, key, true);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_t* p = inst->plugin();
  ASSERT_TRUE(inst->gui()->show(p));
  const std::vector<clap_param_info_t> params = automatable_params(*inst);
  // A plug-in without a state (the VU meter) is stormed with its editor open
  // while the main thread only serves its requests.
  const clap_plugin_state_t* state = inst->state();

  ASSERT_TRUE(inst->activate(48000, 1, kBlock));
  ASSERT_TRUE(inst->start_processing());
  std::vector<Channels> in = port_buffers(*inst, true, kBlock), out = port_buffers(*inst, false, kBlock);

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> blocks{0};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (uint64_t k = 0; !stop.load(); ++k) {
      InputQueue q;
      if (k == 0) q.push(note_on_event(60, 0.8, 0));
      if (!params.empty()) {
        const clap_param_info_t& info = params[rng() % params.size()];
        double v = info.min_value + unit(rng) * (info.max_value - info.min_value);
        if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0) v = std::round(v);
        q.push(param_value_event(info.id, v, 0));
      }
      inst->process_block(kBlock, in, out, &q);
      for (const Channels& port : out)
        for (const auto& ch : port)
          for (float s : ch)
            if (!std::isfinite(s)) finite.store(false);
      blocks.fetch_add(1);
      std::this_thread::sleep_for(1ms);
    }
  });

  // The main thread meanwhile: save, load what was saved, and serve the
  // plug-in's main-thread requests, as a host saving a project does.
  for (int round = 0; round < kStateRounds; ++round) {
    if (state != nullptr) {
      OutStream saved;
      EXPECT_TRUE(state->save(p, saved.clap())) << "round " << round;
      InStream load(saved.bytes());
      EXPECT_TRUE(state->load(p, load.clap())) << "round " << round;
    }
    inst->pump_main_thread();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(testsupport::eventually([&] { return blocks.load() > 16; }));
  stop.store(true);
  audio.join();
  EXPECT_TRUE(finite.load());

  inst->gui()->destroy(p);
  inst->stop_processing();
  inst->deactivate();
  inst->pump_main_thread();
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorStorm,
                         ::testing::Values("equalizer", "compressor", "limiter", "saturator", "drums", "modeler",
                                           "reverb", "delay", "deesser", "stereo", "kick", "vumeter", "synth", "tuner",
                                           "wah", "sampler", "chorus", "phaser", "formant", "flanger", "vocoder",
                                           "random"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace orvane::testhost::editor_windows
