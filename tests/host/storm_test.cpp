// Every plug-in of the real orvane.clap under a storm of host automation:
// random values for random automatable parameters, one and 64 events per
// block, at frame 0 and anywhere in the block, for 12 s (2,250 blocks of
// 256 frames) a seed and five seeds, on a 0.3 sine at 220 Hz. The output
// stays finite and, in its loudest block, within ten times the largest peak
// that the settings of the 20 blocks up to that block give, each held still
// from a fresh instance. The equalizer runs also at 96 kHz and with each of
// its processing modes held (the storm then moves everything else), each at
// one and 64 events a block.
//
// Beside it, the equalizer's structure changes (On, every pair of Types, of
// Slopes and of processing modes, placements, steps of the input gain and
// bypass) alternated block by block, held within twice the peak of the two
// settings held still (carried from one structure into the other, the
// states rang: a High Cut at 1 kHz, Q 2, its Slope alternating 3 and 4,
// peaked at 12.2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <ostream>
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
constexpr uint32_t kStormBlocks = 2250;
// The settings a storm's loudest block is held against: those of the blocks
// up to it, each held for about half a second.
constexpr uint32_t kWindow = 20;
constexpr uint32_t kHeldBlocks = 96;
constexpr float kInputPeak = 0.3f;

// The equalizer's "Processing Mode".
constexpr clap_id kEqProcessingMode = 524;

struct Event {
  clap_id id;
  double value;
  uint32_t time;
};
using Values = std::vector<std::pair<clap_id, double>>;

struct Played {
  std::vector<float> block_peaks;
  bool finite = true;
  float peak() const { return block_peaks.empty() ? 0.0f : *std::max_element(block_peaks.begin(), block_peaks.end()); }
};

const Module& module() {
  static const std::unique_ptr<Module> loaded = [] {
    auto m = Module::load(kModulePath);
    if (!m) ADD_FAILURE() << m.error();
    return m ? std::move(*m) : nullptr;
  }();
  return *loaded;
}

// A fresh instance plays `blocks` blocks of the sine on every input channel:
// `fixed` at frame 0 of the first block, then events[k] in block k.
// Instruments hold a note throughout.
Played play(const std::string& key, double rate, const Values& fixed, const std::vector<std::vector<Event>>& events,
            uint32_t blocks) {
  Played played;
  Host host;
  auto inst = Instance::create(module(), host, "com.orvane." + key);
  if (inst == nullptr || !inst->init()) {
    ADD_FAILURE() << "could not create " << key;
    return played;
  }
  const std::vector<uint32_t> in_shape = inst->port_shape(true), out_shape = inst->port_shape(false);
  EXPECT_TRUE(inst->activate(rate, 1, kBlock));
  EXPECT_TRUE(inst->start_processing());
  std::vector<Channels> in, out;
  for (uint32_t channels : in_shape) in.emplace_back(channels, std::vector<float>(kBlock));
  for (uint32_t channels : out_shape) out.emplace_back(channels, std::vector<float>(kBlock));
  played.block_peaks.reserve(blocks);
  for (uint32_t k = 0; k < blocks; ++k) {
    InputQueue q;
    if (k == 0) {
      q.push(note_on_event(57, 0.8, 0));
      for (const auto& [id, v] : fixed) q.push(param_value_event(id, v, 0));
    }
    if (k < events.size())
      for (const Event& e : events[k]) q.push(param_value_event(e.id, e.value, e.time));
    for (auto& port : in)
      for (auto& ch : port)
        for (uint32_t i = 0; i < kBlock; ++i)
          ch[i] = static_cast<float>(kInputPeak * std::sin(2.0 * std::numbers::pi * 220.0 * (k * kBlock + i) / rate));
    for (auto& port : out)
      for (auto& ch : port) std::fill(ch.begin(), ch.end(), 0.0f);
    inst->process_block(kBlock, in, out, &q);
    float peak = 0.0f;
    for (const Channels& port : out)
      for (const auto& ch : port)
        for (float s : ch) {
          if (!std::isfinite(s)) played.finite = false;
          peak = std::max(peak, std::fabs(s));
        }
    played.block_peaks.push_back(peak);
  }
  inst->stop_processing();
  inst->deactivate();
  inst->pump_main_thread();
  return played;
}

Values merged(Values base, const Values& over) {
  for (const auto& entry : over) {
    const auto at = std::find_if(base.begin(), base.end(), [&](const auto& p) { return p.first == entry.first; });
    if (at != base.end()) {
      at->second = entry.second;
    } else {
      base.push_back(entry);
    }
  }
  return base;
}

// The largest peak of settings held still from a fresh instance (never below
// the input's: a change may pass the dry signal for a moment).
float held_peak(const std::string& key, double rate, const Values& settings) {
  const Played held = play(key, rate, settings, {}, kHeldBlocks);
  EXPECT_TRUE(held.finite) << "held still";
  return std::max(held.peak(), kInputPeak);
}

struct StormEvents {
  std::vector<std::vector<Event>> events;
  std::vector<Values> settings;  // in force after each block's events
};

// A storm of random values for random parameters of `params`, `per_block`
// events a block: a quarter at the block's start, the rest anywhere.
StormEvents make_storm(const std::vector<clap_param_info_t>& params, const Values& fixed, uint32_t seed,
                       uint32_t per_block) {
  std::mt19937 rng(seed * 977 + per_block);
  std::uniform_int_distribution<size_t> pick(0, params.size() - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<uint32_t> frame(0, kBlock - 1);
  StormEvents out{std::vector<std::vector<Event>>(kStormBlocks), std::vector<Values>(kStormBlocks)};
  Values now = fixed;
  for (uint32_t k = 0; k < kStormBlocks; ++k) {
    for (uint32_t e = 0; e < per_block; ++e) {
      const clap_param_info_t& info = params[pick(rng)];
      double v = info.min_value + unit(rng) * (info.max_value - info.min_value);
      if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0) v = std::round(v);
      const uint32_t time = unit(rng) < 0.25 ? 0 : frame(rng);
      out.events[k].push_back({info.id, v, time});
    }
    std::stable_sort(out.events[k].begin(), out.events[k].end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
    for (const Event& e : out.events[k]) now = merged(std::move(now), {{e.id, e.value}});
    out.settings[k] = now;
  }
  return out;
}

struct StormCase {
  const char* key;
  uint32_t seed;
  uint32_t per_block;  // events a block
  double rate = 48000.0;
  int mode = -1;  // the equalizer's processing mode held, or -1: moved too
};

void PrintTo(const StormCase& c, std::ostream* out) {
  *out << c.key << ", seed " << c.seed << ", " << c.per_block << " a block, " << c.rate << " Hz";
  if (c.mode >= 0) *out << ", mode " << c.mode;
}

std::string case_name(const testing::TestParamInfo<StormCase>& info) {
  std::string name = std::string(info.param.key) + "_seed" + std::to_string(info.param.seed) + "_" +
                     std::to_string(info.param.per_block) + "a_block";
  if (info.param.rate != 48000.0) name += "_" + std::to_string(static_cast<int>(info.param.rate / 1000)) + "k";
  if (info.param.mode >= 0) name += "_mode" + std::to_string(info.param.mode);
  return name;
}

class Storm : public testing::TestWithParam<StormCase> {};

TEST_P(Storm, StaysNearThePeakOfTheSettingsBeforeItsLoudestBlock) {
  const StormCase& c = GetParam();
  std::vector<clap_param_info_t> params;
  {
    Host host;
    auto probe = Instance::create(module(), host, std::string("com.orvane.") + c.key);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(probe->init());
    params = automatable_params(*probe);
  }
  Values fixed;
  if (c.mode >= 0) {
    fixed.emplace_back(kEqProcessingMode, c.mode);
    std::erase_if(params, [](const clap_param_info_t& p) { return p.id == kEqProcessingMode; });
  }
  if (params.empty()) GTEST_SKIP() << "nothing to automate";
  {
    const uint32_t per_block = c.per_block;
    const StormEvents st = make_storm(params, fixed, c.seed, per_block);
    const std::vector<std::vector<Event>>& storm = st.events;
    const std::vector<Values>& settings = st.settings;
    const Played stormed = play(c.key, c.rate, fixed, storm, kStormBlocks);
    EXPECT_TRUE(stormed.finite);
    const auto loudest = std::max_element(stormed.block_peaks.begin(), stormed.block_peaks.end());
    const uint32_t at = static_cast<uint32_t>(loudest - stormed.block_peaks.begin());
    float bound = 0.0f;
    for (uint32_t k = at + 1 > kWindow ? at + 1 - kWindow : 0; k <= at; ++k) {
      bound = std::max(bound, held_peak(c.key, c.rate, settings[k]));
    }
    EXPECT_LE(*loudest, 10.0f * bound) << "loudest block " << at << ", held still at most " << bound;
    std::printf("%s seed %u %.0f Hz mode %d, %u a block: storm peak %.4g at block %u, held %.4g\n", c.key, c.seed,
                c.rate, c.mode, per_block, *loudest, at, bound);
  }
}

std::vector<StormCase> storm_cases() {
  std::vector<StormCase> cases;
  for (const char* key : kPluginKeys) {
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      cases.push_back({key, seed, 1});
      if (std::string_view(key) != "equalizer") cases.push_back({key, seed, 64});
    }
  }
  // The equalizer at 64 events a block, and at 96 kHz and with each mode
  // held at both rates of events.
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    for (uint32_t per_block : {1u, 64u}) {
      if (per_block == 64) cases.push_back({"equalizer", seed, per_block});
      cases.push_back({"equalizer", seed, per_block, 96000.0});
      for (int mode = 0; mode < 3; ++mode) cases.push_back({"equalizer", seed, per_block, 48000.0, mode});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Plugins, Storm, testing::ValuesIn(storm_cases()), case_name);

// ---- the equalizer's structure changes ------------------------------------------

// Band 1's parameters (band 2's: On and Type one id on, Freq, Gain and Q three).
constexpr clap_id kFreq = 3, kGain = 4, kQ = 5, kOn = 99, kType = 132, kSlope = 164, kPlacement = 233;
// Global parameters.
constexpr clap_id kInputGain = 0, kOutputGain = 1, kBypass = 2;

struct Alternation {
  std::string name;
  Values base;  // held throughout
  clap_id id;   // alternates between a and b, one value a block
  double a, b;
  // The bound, in peaks of the two settings held still.
  float times = 2.0f;
};

std::vector<Alternation> alternations() {
  std::vector<Alternation> out;
  // A resonant cut near the sine: the smallest case of a storm's burst was
  // a High Cut at 1 kHz, Q 2, its Slope alternating 3 and 4.
  const Values cut{{kOn, 1}, {kType, 0}, {kFreq, 1000}, {kQ, 2}, {kGain, 6}};
  for (int a = 0; a <= 4; ++a)
    for (int b = a + 1; b <= 4; ++b)
      for (int type : {0, 2, 1}) {
        out.push_back({"type " + std::to_string(type) + " slope " + std::to_string(a) + "-" + std::to_string(b),
                       merged(cut, {{kType, type}}), kSlope, double(a), double(b)});
      }
  for (int a = 0; a <= 7; ++a)
    for (int b = a + 1; b <= 7; ++b)
      for (int slope : {0, 3}) {
        out.push_back({"slope " + std::to_string(slope) + " type " + std::to_string(a) + "-" + std::to_string(b),
                       merged(cut, {{kSlope, slope}, {kFreq, 250}}), kType, double(a), double(b)});
      }
  for (int type = 0; type <= 7; ++type) {
    out.push_back(
        {"on-off type " + std::to_string(type), merged(cut, {{kType, type}, {kSlope, 3}, {kFreq, 250}}), kOn, 1, 0});
  }
  for (int a = 0; a <= 2; ++a)
    for (int b = a + 1; b <= 2; ++b) {
      out.push_back({"mode " + std::to_string(a) + "-" + std::to_string(b), merged(cut, {{kSlope, 3}, {kFreq, 250}}),
                     kEqProcessingMode, double(a), double(b)});
    }
  // Steps of the input gain under a resonant high-pass far above the sine,
  // in each mode, and bypass coming and going under a lowered input gain
  // (and a raised output gain):
  // the bands' input steps by 60 dB, and a high-pass passes a step's edge
  // (in Linear Phase, bypass feeds the convolution the dry input).
  for (int mode = 0; mode <= 2; ++mode) {
    const Values resonant = merged(cut, {{kType, 2}, {kFreq, 15000}, {kQ, 4}, {kSlope, 0}, {kEqProcessingMode, mode}});
    out.push_back({"mode " + std::to_string(mode) + " input gain -40/+20", resonant, kInputGain, -40, 20});
    out.push_back({"mode " + std::to_string(mode) + " bypass at -40/+20 dB",
                   merged(resonant, {{kInputGain, -40}, {kOutputGain, 20}}), kBypass, 0, 1});
  }
  // A high-pass far above the sine moved between left/right and mid/side
  // (and switched on and off) ahead of a +24 dB bell on the sine: moved, the
  // series order of the bands changes, and the old chains meet a signal 24
  // dB louder than the one their states hold.
  const Values ahead{{kOn, 1},       {kType, 2},       {kFreq, 18000},  {kQ, 1},    {kOn + 1, 1},
                     {kType + 1, 1}, {kFreq + 3, 220}, {kGain + 3, 24}, {kQ + 3, 4}};
  // Between left/right and mid/side the band changes its place in the
  // series: its old chains fade out at the old place and the new ones fade
  // in at the new, and for a moment part of the signal passes neither. That
  // is held to the storm's bound, not to twice the settings.
  out.push_back({"high-pass placement stereo-mid", ahead, kPlacement, 0, 3, 10.0f});
  out.push_back({"high-pass placement left-side", ahead, kPlacement, 1, 4});
  out.push_back({"high-pass on-off", ahead, kOn, 1, 0});
  return out;
}

TEST(EqStructureChanges, AlternatedBlockByBlockStayNearBothSettingsHeldStill) {
  constexpr uint32_t kBlocks = 96;
  for (const Alternation& alt : alternations()) {
    SCOPED_TRACE(alt.name);
    std::vector<std::vector<Event>> events(kBlocks);
    for (uint32_t k = 0; k < kBlocks; ++k) events[k].push_back({alt.id, k % 2 == 0 ? alt.a : alt.b, 0});
    const Played alternated = play("equalizer", 48000.0, alt.base, events, kBlocks);
    EXPECT_TRUE(alternated.finite);
    const float bound = std::max(held_peak("equalizer", 48000.0, merged(alt.base, {{alt.id, alt.a}})),
                                 held_peak("equalizer", 48000.0, merged(alt.base, {{alt.id, alt.b}})));
    // Two settings alone, changed at block rate with nothing else moving:
    // the output stays near both, well inside the storm's bound.
    EXPECT_LE(alternated.peak(), alt.times * bound) << "held still at most " << bound;
    std::printf("%s: alternated peak %.4g, held %.4g\n", alt.name.c_str(), alternated.peak(), bound);
  }
}

}  // namespace
}  // namespace orvane::testhost
