// The kick's audio thread never waits for the bank lock and never allocates,
// while states load in a loop, the bank lock is held for long stretches and
// every parameter moves, and while notes play through every value of every
// row. In-process, so that the test can hold the lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/test_host.h"
#include "plugins/kick/heavy_kit.h"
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

// Two busy instruments (every stage of all three layers working) on every
// key, their layers and sources sounding through the parameter rows too.
std::string two_heavy_instruments() {
  kick::KickSharedState s;
  {
    std::lock_guard lock(s.bank_lock);
    s.bank.instruments.clear();
    for (int i = 0; i < 2; ++i) s.bank.instruments.push_back(kick::heavy_instrument(48000.0f));
    kick::kick_publish_bank_locked(s);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t base = i * kick::kRowsPerInstrument;
    for (uint32_t l = 0; l < 3; ++l) {
      const kick::LayerRows rows = kick::kick_layer_rows(l);
      kick::kick_set_param(s, base + rows.enabled, false, 1.0);
      kick::kick_set_param(s, base + rows.osc0 + 2, false, 0.7);   // Osc 0 Amp
      kick::kick_set_param(s, base + rows.osc1 + 2, false, 0.7);   // Osc 1 Amp
      kick::kick_set_param(s, base + rows.noise + 1, false, 0.5);  // Noise Amp
    }
  }
  return kick::kick_state_save(s);
}

// The values a row is swept through: every value of a stepped row, and for a
// continuous one its range in sixteen steps with both ends.
std::vector<double> sweep_of(const ParamSpec& s) {
  std::vector<double> values;
  if ((s.flags & CLAP_PARAM_IS_STEPPED) != 0) {
    for (double v = s.min; v <= s.max; v += 1.0) values.push_back(v);
  } else {
    for (int k = 0; k <= 16; ++k) values.push_back(s.min + (s.max - s.min) * k / 16.0);
  }
  return values;
}

// Notes held and retriggered all along, each row of the first instrument (and
// the kit's rows) moves through all of its values by host events, one value a
// block, then back to where it was: no block allocates or frees (a waveform,
// filter or distortion chosen, a frequency followed by its curve), and the
// output stays finite and sounds.
TEST(KickRealtime, EveryRowThroughEveryValueWithNotesHeldNeitherAllocatesNorBlowsUp) {
  auto module = Module::from_entry(&kEntry);
  ASSERT_TRUE(module) << module.error();
  Host host;
  auto inst = Instance::create(**module, host, "com.orvane.kick");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->init());
  {
    const std::string text = two_heavy_instruments();
    InStream in(text);
    ASSERT_TRUE(inst->state()->load(inst->plugin(), in.clap()));
  }
  constexpr uint32_t kFrames = 64;
  ASSERT_TRUE(inst->activate(48000.0, 1, kFrames));
  ASSERT_TRUE(inst->start_processing());
  std::vector<Channels> ins, outs{Channels(1, std::vector<float>(kFrames))};

  uint64_t block = 0;
  float peak = 0.0f;
  size_t sounding_blocks = 0;
  auto play = [&](InputQueue& in) {
    // A new hit on two keys every 24 blocks (32 ms), the previous ones held.
    if (block % 24 == 0) {
      in.push(note_on_event(static_cast<int16_t>(36 + block / 24 % 12), 1.0, 5));
      in.push(note_on_event(60, 0.8, 40));
    }
    ++block;
    inst->process_block(kFrames, ins, outs, &in);
    float block_peak = 0.0f;
    for (float x : outs[0][0]) {
      if (!std::isfinite(x)) return false;
      block_peak = std::max(block_peak, std::fabs(x));
    }
    peak = std::max(peak, block_peak);
    if (block_peak > 1e-4f) ++sounding_blocks;
    if (block % 64 == 0) inst->pump_main_thread();
    return true;
  };

  for (int warm = 0; warm < 8; ++warm) {
    InputQueue none;
    ASSERT_TRUE(play(none));
  }
  inst->expect_no_alloc_after_warmup(0);

  const ParamTable table = kick::kick_param_table();
  size_t stepped_rows = 0, continuous_rows = 0;
  for (uint32_t id = 0; id < kick::kRowsPerInstrument; ++id) {
    const ParamSpec& spec = table[id];
    SCOPED_TRACE(std::string(spec.name));
    double start = 0.0;
    ASSERT_TRUE(inst->params()->get_value(inst->plugin(), id, &start));
    ++((spec.flags & CLAP_PARAM_IS_STEPPED) != 0 ? stepped_rows : continuous_rows);
    for (double v : sweep_of(spec)) {
      InputQueue in;
      in.push(param_value_event(id, v, 3));
      ASSERT_TRUE(play(in)) << "non-finite output at " << v;
    }
    InputQueue back;
    back.push(param_value_event(id, start));
    ASSERT_TRUE(play(back));
  }
  // The table holds both kinds, so neither sweep ran empty.
  EXPECT_GT(stepped_rows, 20u);
  EXPECT_GT(continuous_rows, 40u);
  EXPECT_GT(peak, 0.01f);
  EXPECT_GT(sounding_blocks, block / 2);
}

}  // namespace
}  // namespace orvane::testhost
