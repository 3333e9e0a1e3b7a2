// What the sample player's host tests share: one host with one sample
// player, created, active and processing as a DAW runs it, its state saved
// and loaded through the host's streams; and a fixture that loads the real
// module and keeps a temporary directory for the instruments a test writes.
// Each test adds how it plays blocks and waits for its loads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/test_host.h"
#include "plugins/sampler/formats/fixtures.h"

namespace orvane::testhost {

struct SamplerSession {
  Host host;
  std::unique_ptr<Instance> inst;

  SamplerSession(const Module& module, double rate, uint32_t block) {
    inst = Instance::create(module, host, "com.orvane.sampler");
    EXPECT_NE(inst, nullptr);
    if (inst == nullptr) return;
    EXPECT_TRUE(inst->init());
    EXPECT_TRUE(inst->activate(rate, 1, block));
    EXPECT_TRUE(inst->start_processing());
  }

  // The host's state load: what `load` answered.
  bool state_load(const std::string& bytes) {
    InStream in{std::string_view(bytes)};
    return inst->state()->load(inst->plugin(), in.clap());
  }

  std::string save_state() {
    OutStream out;
    EXPECT_TRUE(inst->state()->save(inst->plugin(), out.clap()));
    return std::string(out.bytes().begin(), out.bytes().end());
  }
};

class SamplerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
  }
  void TearDown() override { module_.reset(); }

  std::unique_ptr<Module> module_;
  orvane::sampler::fixtures::TempDir dir_;
};

}  // namespace orvane::testhost
