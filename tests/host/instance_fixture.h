// A fixture holding one initialised instance of a plug-in of the real
// orvane.clap (the including test target defines ORVANE_MODULE_PATH), with the
// helpers most plug-in tests through the host use.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "host/test_host.h"

namespace orvane::testhost {

class InstanceFixture : public ::testing::Test {
 protected:
  explicit InstanceFixture(const char* plugin_id) : plugin_id_(plugin_id) {}

  void SetUp() override {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
    inst_ = Instance::create(*module_, host_, plugin_id_);
    ASSERT_NE(inst_, nullptr);
    ASSERT_TRUE(inst_->init());
  }
  void TearDown() override {
    inst_.reset();
    module_.reset();
  }

  // Sets values through the host's flush (on the audio thread while active).
  void set(std::initializer_list<std::pair<clap_id, double>> values) {
    InputQueue q;
    for (const auto& [id, v] : values) q.push(param_value_event(id, v));
    inst_->flush(&q);
  }
  double value(clap_id id) {
    double v = -1e300;
    EXPECT_TRUE(inst_->params()->get_value(inst_->plugin(), id, &v));
    return v;
  }
  // Buffers of `frames` samples for every channel of every port of the
  // direction, as the plug-in reports them.
  std::vector<Channels> ports(bool is_input, uint32_t frames, float fill = 0.0f) {
    const uint32_t n = inst_->audio_ports()->count(inst_->plugin(), is_input);
    std::vector<Channels> result;
    for (uint32_t i = 0; i < n; ++i) {
      clap_audio_port_info_t info{};
      const uint32_t channels = inst_->audio_ports()->get(inst_->plugin(), i, is_input, &info) ? info.channel_count : 1;
      result.emplace_back(channels, std::vector<float>(frames, fill));
    }
    return result;
  }

  Host host_;
  std::unique_ptr<Module> module_;
  std::unique_ptr<Instance> inst_;

 private:
  const char* plugin_id_;
};

}  // namespace orvane::testhost
