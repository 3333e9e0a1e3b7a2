// The kick's audio thread never waits for the bank lock and never allocates,
// while states load in a loop, the bank lock is held for long stretches and
// every parameter moves. In-process, so that the test can hold the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "host/test_host.h"
#include "plugins/kick/params.h"
#include "plugins/kick/plugin.h"
#include "plugins/kick/shared_state.h"
#include "plugins/kick/state.h"

namespace orvane::testhost {
namespace {

uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, uint32_t index) {
  return index == 0 ? kick::plugin_descriptor() : nullptr;
}
const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  return kick::create_instance(host, id);
}
const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};
const void* factory_of(const char* id) {
  return id != nullptr && std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &kFactory : nullptr;
}
const clap_plugin_entry_t kEntry = {CLAP_VERSION, [](const char*) { return true; }, [] {}, factory_of};

// Sixteen instruments on every key, each with all three layers sounding.
std::string sixteen_instruments() {
  kick::KickSharedState s;
  {
    std::lock_guard lock(s.bank_lock);
    s.bank = kick::kick_bank_new(16, 48000.0f);
    for (auto& inst : s.bank.instruments) {
      inst.global_amp = dsp::Envelope{{{0.0f, 1.0f}, {1.0f, 0.0f}}};
      kick::set_oscillator_sample(inst.layers[2].osc[0], std::vector<float>(1000, 0.1f), 48000.0f);
    }
    kick::kick_publish_bank_locked(s);
  }
  for (uint32_t i = 0; i < 16; ++i) {
    kick::kick_set_param(s, i * 124 + 30, false, 1.0);  // Layer 1 Enabled
    kick::kick_set_param(s, i * 124 + 32, false, 1.0);  // Layer 2 Enabled
    kick::kick_set_param(s, i * 124 + 55, false, 0.5);  // Noise Amp
  }
  return kick::kick_state_save(s);
}

TEST(KickRealtime, NoBlockWaitsOrAllocatesWhileKitsLoadAndTheLockIsHeld) {
  auto module = Module::from_entry(&kEntry);
  ASSERT_TRUE(module) << module.error();
  Host host;
  auto inst = Instance::create(**module, host, "com.orvane.kick");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->init());
  kick::KickSharedState& shared = kick::kick_shared_of(inst->plugin());
  const std::string text = sixteen_instruments();
  {
    InStream in(text);
    ASSERT_TRUE(inst->state()->load(inst->plugin(), in.clap()));
  }
  ASSERT_TRUE(inst->activate(48000.0, 1, 512));
  ASSERT_TRUE(inst->start_processing());
  std::vector<Channels> ins, outs{Channels(1, std::vector<float>(512))};
  inst->expect_no_alloc_after_warmup(2);

  std::atomic<bool> stop{false};
  std::atomic<int> loads{0};
  std::thread loader([&] {
    while (!stop.load()) {
      const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      EXPECT_TRUE(kick::kick_state_load(shared, bytes));
      loads.fetch_add(1);
    }
  });

  const ParamTable table = kick::kick_param_table();
  float peak = 0.0f;
  for (uint32_t block = 0; block < 240; ++block) {
    // Every 60 blocks the test holds the bank lock across 20 blocks: a block
    // that took it would never return.
    std::unique_lock<std::mutex> held(shared.bank_lock, std::defer_lock);
    if (block % 60 == 10) held.lock();
    InputQueue in;
    for (uint32_t id = 0; id < table.size(); ++id) {
      const ParamSpec& s = table[id];
      double phase = static_cast<double>((block + id) % 3) / 2.0;  // min, middle, max
      // On note blocks the rows that decide whether an instrument plays
      // (key range, channel, mute, solo) let it play.
      const uint32_t row = id % kick::kRowsPerInstrument;
      if (block % 4 == 0 && row >= 8 && row <= 12) phase = row == 9 ? 1.0 : 0.0;
      in.push(param_value_event(id, s.min + (s.max - s.min) * phase));
    }
    if (block % 4 == 0) in.push(note_on_event(static_cast<int16_t>(36 + block % 24), 1.0, block % 512));
    if (block % 4 == 2) in.push(note_off_event(-1, 0.0, 7, -1));
    for (uint32_t b = 0; b < (held.owns_lock() ? 20u : 1u); ++b) {
      inst->process_block(512, ins, outs, b == 0 ? &in : nullptr);
      for (float x : outs[0][0]) {
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::fabs(x));
      }
    }
    if (held.owns_lock()) held.unlock();
    inst->pump_main_thread();
  }
  stop.store(true);
  loader.join();
  EXPECT_GT(loads.load(), 0);
  EXPECT_GT(peak, 0.0f);
  // The automation moves Output Gain up to +24 dB while the loader's state
  // loads put it back to 0 dB, so how loud a note gets depends on how the two
  // threads interleave. Bounded by sixteen full-scale instruments at +24 dB:
  // anything above is a blow-up, not a loud kit.
  const float kLoudest = 16.0f * std::pow(10.0f, 24.0f / 20.0f);
  EXPECT_LE(peak, kLoudest);
}

}  // namespace
}  // namespace orvane::testhost
