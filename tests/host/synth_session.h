// One synthesizer in orvane.clap as a host drives it, for the end-to-end
// tests of its loads and custom wavetables: activated at 48 kHz, processing,
// blocks of stereo output, state saves and loads on the main thread.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/test_host.h"

namespace orvane::testhost {

inline constexpr double kSynthRate = 48000.0;

// A directory of its own under the system's temporary directory, removed
// with everything in it.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path = ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

struct SynthSession {
  Host host;
  std::unique_ptr<Instance> inst;
  uint32_t max_frames;

  // `with_log` false: a host that offers no log extension.
  explicit SynthSession(const Module& module, uint32_t max_block = 256, bool with_log = true) : max_frames(max_block) {
    if (!with_log) host.set_extension_mode(CLAP_EXT_LOG, ExtensionMode::absent);
    inst = Instance::create(module, host, "com.orvane.synth");
    EXPECT_NE(inst, nullptr);
    if (inst == nullptr) return;
    EXPECT_TRUE(inst->init());
    EXPECT_TRUE(inst->activate(kSynthRate, 1, max_frames));
    EXPECT_TRUE(inst->start_processing());
  }

  // One block of `frames`; the left and right output are appended to the
  // given lists when they are not null.
  void block(uint32_t frames, const InputQueue* events = nullptr, std::vector<float>* left = nullptr,
             std::vector<float>* right = nullptr) {
    std::vector<Channels> inputs;
    std::vector<Channels> outputs;
    outputs.emplace_back(2, std::vector<float>(frames, 0.0f));
    inst->process_block(frames, inputs, outputs, events);
    if (left != nullptr) left->insert(left->end(), outputs[0][0].begin(), outputs[0][0].end());
    if (right != nullptr) right->insert(right->end(), outputs[0][1].begin(), outputs[0][1].end());
  }

  // Parameter values set as a host's flush sets them, outside a block.
  void set(const std::vector<std::pair<clap_id, double>>& values) {
    InputQueue q;
    for (const auto& [id, v] : values) q.push(param_value_event(id, v));
    inst->flush(&q);
  }

  // A state load as the host makes it, with the host's record of calls
  // started afresh, and the main-thread callbacks it asks for served.
  bool load_state(const std::string& bytes) {
    host.clear_calls();
    InStream in{std::string_view(bytes)};
    const bool loaded = inst->state()->load(inst->plugin(), in.clap());
    inst->pump_main_thread();
    return loaded;
  }

  std::string save_state() {
    OutStream out;
    EXPECT_TRUE(inst->state()->save(inst->plugin(), out.clap()));
    return std::string(out.bytes().begin(), out.bytes().end());
  }

  double value(clap_id id) {
    double v = -1.0;
    EXPECT_TRUE(inst->params()->get_value(inst->plugin(), id, &v));
    return v;
  }
};

// Tests of the real module: each loads orvane.clap (the including test's
// ORVANE_MODULE_PATH).
class SynthModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
  }
  std::unique_ptr<Module> module_;
};

// The state of a synthesizer whose parameters are the defaults but `values`.
inline std::string synth_state_with(const Module& module, const std::vector<std::pair<clap_id, double>>& values) {
  SynthSession s(module);
  s.set(values);
  return s.save_state();
}

// The same state with "wavetable_paths" naming `slots` (slot, file).
inline std::string with_wavetable_paths(std::string state,
                                        const std::vector<std::pair<int, std::filesystem::path>>& slots) {
  std::string paths;
  for (const auto& [slot, file] : slots) {
    if (!paths.empty()) paths += ",";
    paths += "[" + std::to_string(slot) + "," + json_text(file.string()) + "]";
  }
  state.insert(state.rfind('}'), ",\"wavetable_paths\":[" + paths + "]");
  return state;
}

inline double peak_of(const std::vector<float>& samples, std::size_t from = 0) {
  double peak = 0.0;
  for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::fabs(double(samples[i])));
  return peak;
}

}  // namespace orvane::testhost
