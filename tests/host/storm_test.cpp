// Every plug-in of the real orvane.clap under a storm of host automation:
// random values for random automatable parameters, one and 64 events per
// block, on a sine, for several seeds. The output stays finite and within
// ten times the largest peak the same settings give held still (each
// setting a block of the storm visits, played from the start on the same
// sine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/automatable_params.h"
#include "host/plugin_keys.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr const char* kModulePath = ORVANE_MODULE_PATH;
constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;
constexpr uint32_t kStormBlocks = 24;
constexpr uint32_t kHeldBlocks = 48;

using Values = std::vector<std::pair<clap_id, double>>;

struct Played {
  float peak = 0.0f;
  bool finite = true;
};

// A fresh instance plays `blocks` blocks of a 0.3 sine on every input
// channel, with events[k] at the start of block k (the last list repeats
// nothing after the schedule ends). Instruments hold a note throughout.
Played play(const Module& module, const std::string& key, const std::vector<Values>& events, uint32_t blocks) {
  Played played;
  Host host;
  auto inst = Instance::create(module, host, "com.orvane." + key);
  if (inst == nullptr || !inst->init()) {
    ADD_FAILURE() << "could not create " << key;
    return played;
  }
  const std::vector<uint32_t> in_shape = inst->port_shape(true), out_shape = inst->port_shape(false);
  EXPECT_TRUE(inst->activate(kRate, 1, kBlock));
  EXPECT_TRUE(inst->start_processing());
  for (uint32_t k = 0; k < blocks; ++k) {
    InputQueue q;
    if (k == 0) q.push(note_on_event(57, 0.8, 0));
    if (k < events.size())
      for (const auto& [id, v] : events[k]) q.push(param_value_event(id, v, 0));
    std::vector<Channels> in, out;
    for (uint32_t channels : in_shape) {
      Channels port(channels, std::vector<float>(kBlock));
      for (auto& ch : port)
        for (uint32_t i = 0; i < kBlock; ++i)
          ch[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * (k * kBlock + i) / kRate));
      in.push_back(std::move(port));
    }
    for (uint32_t channels : out_shape) out.emplace_back(channels, std::vector<float>(kBlock, 0.0f));
    inst->process_block(kBlock, in, out, &q);
    for (const Channels& port : out)
      for (const auto& ch : port)
        for (float s : ch) {
          if (!std::isfinite(s)) played.finite = false;
          played.peak = std::max(played.peak, std::fabs(s));
        }
  }
  inst->stop_processing();
  inst->deactivate();
  inst->pump_main_thread();
  return played;
}

TEST(Storm, EveryPluginStaysNearItsStaticPeakUnderBlockRateAutomation) {
  auto loaded = Module::load(kModulePath);
  ASSERT_TRUE(loaded) << loaded.error();
  const std::unique_ptr<Module> module = std::move(*loaded);
  for (const char* key : kPluginKeys) {
    SCOPED_TRACE(key);
    std::vector<clap_param_info_t> params;
    {
      Host host;
      auto probe = Instance::create(*module, host, std::string("com.orvane.") + key);
      ASSERT_NE(probe, nullptr);
      ASSERT_TRUE(probe->init());
      params = automatable_params(*probe);
    }
    if (params.empty()) continue;
    for (const uint32_t per_block : {1u, 64u}) {
      for (const uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed * 977 + per_block);
        std::uniform_int_distribution<size_t> pick(0, params.size() - 1);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // The storm, and the settings in force after each block's events.
        std::vector<Values> storm(kStormBlocks);
        std::vector<Values> settings(kStormBlocks);
        Values now;
        for (uint32_t k = 0; k < kStormBlocks; ++k) {
          for (uint32_t e = 0; e < per_block; ++e) {
            const clap_param_info_t& info = params[pick(rng)];
            double v = info.min_value + unit(rng) * (info.max_value - info.min_value);
            if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0) v = std::round(v);
            storm[k].emplace_back(info.id, v);
            const auto at = std::find_if(now.begin(), now.end(), [&](const auto& p) { return p.first == info.id; });
            if (at != now.end()) {
              at->second = v;
            } else {
              now.emplace_back(info.id, v);
            }
          }
          settings[k] = now;
        }
        float static_peak = 0.0f;
        // Every fourth block's settings held still (the storm's settings
        // change little from one block to the next at one event a block).
        for (uint32_t k = 0; k < kStormBlocks; k += per_block == 1 ? 4 : 2) {
          const Played held = play(*module, key, {settings[k]}, kHeldBlocks);
          ASSERT_TRUE(held.finite) << "held still, seed " << seed;
          static_peak = std::max(static_peak, held.peak);
        }
        const Played stormed = play(*module, key, storm, kStormBlocks);
        EXPECT_TRUE(stormed.finite) << per_block << " a block, seed " << seed;
        EXPECT_LE(stormed.peak, 10.0f * std::max(static_peak, 0.3f))
            << per_block << " a block, seed " << seed << ": static peak " << static_peak;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::testhost
