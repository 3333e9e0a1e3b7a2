// Every plug-in of the real orvane.clap after one bad block at one of its
// inputs, as an upstream plug-in's glitch delivers it: a block of NaN, of
// +inf or -inf, or one sample of +-3.4e38 or +-FLT_MAX in the middle of a
// block of sine, in every channel of the port or in its first channel alone.
// Everything the plug-in outputs after it is finite, for the next 300 blocks
// (the faults this pins lasted for good), and it keeps
// sounding: its last blocks are not silent where a clean run's are not.
// A note is held throughout, for the ones that play notes. Plug-ins without
// an audio input (the instruments) have no input to give it and are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "host/plugin_keys.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr const char* kModulePath = ORVANE_MODULE_PATH;
constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;
constexpr uint32_t kWarmBlocks = 8;
constexpr uint32_t kAfterBlocks = 300;
constexpr uint32_t kBadFrame = 100;

struct Fault {
  const char* what;
  float value;
  bool whole_block;  // else one sample at kBadFrame
};

const Fault kFaults[] = {
    {"a block of NaN", std::numeric_limits<float>::quiet_NaN(), true},
    {"a block of +inf", std::numeric_limits<float>::infinity(), true},
    {"a block of -inf", -std::numeric_limits<float>::infinity(), true},
    {"one sample of 3.4e38", 3.4e38f, false},
    {"one sample of -3.4e38", -3.4e38f, false},
    {"one sample of FLT_MAX", FLT_MAX, false},
    {"one sample of -FLT_MAX", -FLT_MAX, false},
};

float sine(uint64_t frame) {
  return static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(frame) / kRate));
}

struct Played {
  // Per block from the bad one on: whether every output sample was finite.
  std::vector<bool> finite;
  // The largest output magnitude over the last 20 blocks.
  float tail_peak = 0.0f;
  bool started = false;
};

// A fresh instance: kWarmBlocks blocks of sine, the bad block (when `fault`
// is given: in every channel of input port `port`, or only in its first
// channel), then kAfterBlocks blocks of sine.
Played play(const Module& module, const std::string& key, const Fault* fault, uint32_t port, bool first_channel_only) {
  Played run;
  Host host;
  auto inst = Instance::create(module, host, "com.orvane." + key);
  if (inst == nullptr || !inst->init()) {
    ADD_FAILURE() << "could not create " << key;
    return run;
  }
  const std::vector<uint32_t> in_shape = inst->port_shape(true), out_shape = inst->port_shape(false);
  if (!inst->activate(kRate, 1, kBlock) || !inst->start_processing()) {
    ADD_FAILURE() << "could not activate " << key;
    return run;
  }
  run.started = true;
  const uint32_t total = kWarmBlocks + 1 + kAfterBlocks;
  std::vector<Channels> in, out;
  for (uint32_t channels : in_shape) in.emplace_back(channels, std::vector<float>(kBlock));
  for (uint32_t channels : out_shape) out.emplace_back(channels, std::vector<float>(kBlock));
  for (uint32_t k = 0; k < total; ++k) {
    InputQueue q;
    if (k == 0) q.push(note_on_event(57, 0.8, 0));
    for (Channels& p : in)
      for (auto& ch : p)
        for (uint32_t i = 0; i < kBlock; ++i) ch[i] = sine(uint64_t{k} * kBlock + i);
    if (fault != nullptr && k == kWarmBlocks) {
      Channels& p = in[port];
      const size_t channels = first_channel_only ? 1 : p.size();
      for (size_t c = 0; c < channels; ++c) {
        if (fault->whole_block)
          std::fill(p[c].begin(), p[c].end(), fault->value);
        else
          p[c][kBadFrame] = fault->value;
      }
    }
    for (Channels& p : out)
      for (auto& ch : p) std::fill(ch.begin(), ch.end(), 0.0f);
    inst->process_block(kBlock, in, out, &q);
    if (k < kWarmBlocks) continue;
    bool finite = true;
    for (const Channels& p : out)
      for (const auto& ch : p)
        for (float s : ch) {
          finite = finite && std::isfinite(s);
          if (k + 20 >= total && std::isfinite(s)) run.tail_peak = std::max(run.tail_peak, std::fabs(s));
        }
    run.finite.push_back(finite);
  }
  inst->stop_processing();
  inst->deactivate();
  return run;
}

class Recovery : public ::testing::TestWithParam<const char*> {};

TEST_P(Recovery, OneBadBlockAtAnyInputLeavesEveryLaterBlockFiniteAndThePluginSounding) {
  auto loaded = Module::load(kModulePath);
  ASSERT_TRUE(loaded) << loaded.error();
  const std::unique_ptr<Module> module = std::move(*loaded);
  const std::string key = GetParam();
  std::vector<uint32_t> in_shape;
  {
    Host host;
    auto probe = Instance::create(*module, host, "com.orvane." + key);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(probe->init());
    in_shape = probe->port_shape(true);
  }
  if (in_shape.empty()) GTEST_SKIP() << key << " has no audio input";

  const Played clean = play(*module, key, nullptr, 0, false);
  ASSERT_TRUE(clean.started);
  for (size_t b = 0; b < clean.finite.size(); ++b) ASSERT_TRUE(clean.finite[b]) << "clean run, block " << b;

  for (uint32_t port = 0; port < in_shape.size(); ++port) {
    for (const bool first_only : {false, true}) {
      if (first_only && in_shape[port] < 2) continue;
      for (const Fault& fault : kFaults) {
        SCOPED_TRACE(std::string(fault.what) + " at input port " + std::to_string(port) +
                     (first_only ? ", first channel only" : ", every channel"));
        const Played bad = play(*module, key, &fault, port, first_only);
        ASSERT_TRUE(bad.started);
        // Block 0 is the bad one itself, where a plug-in that passes its
        // input through (a meter, a dry share) passes what it was given.
        size_t non_finite = 0, last_non_finite = 0;
        for (size_t b = 1; b < bad.finite.size(); ++b)
          if (!bad.finite[b]) ++non_finite, last_non_finite = b;
        EXPECT_EQ(non_finite, 0u)
            << non_finite << " of the " << bad.finite.size()
            << " blocks from the bad one on hold non-finite output (after it: none may), the last " << last_non_finite
            << " blocks after it";
        if (clean.tail_peak > 0.0f) {
          EXPECT_GT(bad.tail_peak, 0.0f) << "silent " << kAfterBlocks << " blocks on";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, Recovery, ::testing::ValuesIn(kPluginKeys),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace orvane::testhost
