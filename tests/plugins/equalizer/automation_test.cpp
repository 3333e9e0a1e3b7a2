// Parameters moved by a host at block rate must keep the band bank's output
// within reach of what the same settings give held still. Every parameter
// the bank hears is swept (neighbouring values block after block) and
// stepped (jumps between far values in random order), alone over every band
// kind at the host rate and at the doubled rate of "Natural Phase", and the
// parameters that shape the filters in pairs; each run's peak is held
// against the largest static peak of the settings it visits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "plugins/equalizer/bank.h"

namespace orvane::equalizer {
namespace {

constexpr uint32_t kBlock = 256;

// What one run sets: band 0's record and the bank's global stages.
struct Settings {
  EqBandParams band;
  float input_gain = 1.0f, output_gain = 1.0f, gain_scale = 1.0f;
  bool bypass = false, auto_gain = false, phase_invert = false;
  uint8_t character = 0;
};

void apply(EqBandBank& bank, const Settings& s) {
  eq_bands_set_band(bank, 0, s.band);
  bank.input_gain = s.input_gain;
  bank.output_gain = s.output_gain;
  bank.gain_scale = s.gain_scale;
  bank.bypass = s.bypass;
  bank.auto_gain = s.auto_gain;
  bank.phase_invert = s.phase_invert;
  bank.character = s.character;
}

// One parameter: a name, its values from one end of its range to the other,
// and how a value goes into the settings.
struct Param {
  std::string name;
  std::vector<float> values;
  std::function<void(Settings&, float)> set;
};

std::vector<float> spread(float lo, float hi, int n, bool ratio = false) {
  std::vector<float> out;
  for (int i = 0; i < n; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(n - 1);
    out.push_back(ratio ? lo * std::pow(hi / lo, u) : lo + u * (hi - lo));
  }
  return out;
}

std::vector<float> steps(int n) { return spread(0.0f, static_cast<float>(n - 1), n); }

// The frequencies of the input's tones: a filter gliding through them peaks
// as it does held at them, so a frequency list holds them among its values.
constexpr float kTones[] = {90.0f, 2500.0f};

std::vector<float> with_tones(std::vector<float> values) {
  values.insert(values.end(), std::begin(kTones), std::end(kTones));
  std::sort(values.begin(), values.end());
  return values;
}

float db(float v) { return std::pow(10.0f, v / 20.0f); }

std::vector<Param> parameters() {
  return {
      {"Freq", with_tones(spread(20.0f, 20000.0f, 9, true)), [](Settings& s, float v) { s.band.freq = v; }},
      {"Gain", spread(-24.0f, 24.0f, 9), [](Settings& s, float v) { s.band.gain = v; }},
      {"Q", spread(0.1f, 24.0f, 9, true), [](Settings& s, float v) { s.band.q = v; }},
      {"On", steps(2), [](Settings& s, float v) { s.band.on = v > 0.5f; }},
      {"Type", steps(8), [](Settings& s, float v) { s.band.band_type = static_cast<uint8_t>(v); }},
      {"Slope", steps(5), [](Settings& s, float v) { s.band.slope = static_cast<uint8_t>(v); }},
      {"Placement", steps(5), [](Settings& s, float v) { s.band.placement = static_cast<uint8_t>(v); }},
      {"Dyn", steps(2), [](Settings& s, float v) { s.band.dyn = v > 0.5f; }},
      {"Dyn Threshold", spread(-24.0f, 24.0f, 9), [](Settings& s, float v) { s.band.threshold = v; }},
      {"Dyn Ratio", spread(1.0f, 20.0f, 9), [](Settings& s, float v) { s.band.ratio = v; }},
      {"Dyn Knee", spread(0.0f, 12.0f, 9), [](Settings& s, float v) { s.band.knee = v; }},
      {"Dyn Range", spread(-24.0f, 24.0f, 9), [](Settings& s, float v) { s.band.range = v; }},
      {"Dyn Attack", spread(0.1f, 500.0f, 9, true), [](Settings& s, float v) { s.band.attack_ms = v; }},
      {"Dyn Release", spread(1.0f, 2000.0f, 9, true), [](Settings& s, float v) { s.band.release_ms = v; }},
      {"Dyn Mode", steps(2), [](Settings& s, float v) { s.band.spectral = v > 0.5f; }},
      {"Input Gain", spread(-90.0f, 20.0f, 9), [](Settings& s, float v) { s.input_gain = db(v); }},
      {"Output Gain", spread(-90.0f, 20.0f, 9), [](Settings& s, float v) { s.output_gain = db(v); }},
      {"Gain Scale", spread(0.0f, 2.0f, 9), [](Settings& s, float v) { s.gain_scale = v; }},
      {"Bypass", steps(2), [](Settings& s, float v) { s.bypass = v > 0.5f; }},
      {"Auto Gain", steps(2), [](Settings& s, float v) { s.auto_gain = v > 0.5f; }},
      {"Phase Invert", steps(2), [](Settings& s, float v) { s.phase_invert = v > 0.5f; }},
      {"Character", steps(3), [](Settings& s, float v) { s.character = static_cast<uint8_t>(v); }},
  };
}

// Band 0 of a kind, resonant and boosted so that its filters hold energy
// when they move, its dynamics on with a low threshold.
Settings base(uint8_t type) {
  Settings s;
  s.band.on = true;
  s.band.band_type = type;
  s.band.slope = 2;
  s.band.freq = 120.0f;
  s.band.gain = 12.0f;
  s.band.q = 6.0f;
  s.band.dyn = true;
  s.band.threshold = -24.0f;
  return s;
}

// Two tones, 0.3 together: one low, where the resonances hold longest, one
// high.
float input_at(uint64_t frame, uint32_t channel, float rate) {
  const double t = static_cast<double>(frame) / rate;
  const double phase = channel * 0.7;
  return static_cast<float>(0.15 * std::sin(2.0 * std::numbers::pi * kTones[0] * t + phase) +
                            0.15 * std::sin(2.0 * std::numbers::pi * kTones[1] * t + phase));
}

struct Run {
  float peak = 0.0f;
  bool finite = true;
};

// Plays blocks of the tones in stereo with the settings of each block.
Run play(float rate, const std::vector<Settings>& blocks) {
  EqBandBank bank(rate, kBlock);
  Run run;
  std::vector<float> l(kBlock), r(kBlock);
  for (size_t k = 0; k < blocks.size(); ++k) {
    apply(bank, blocks[k]);
    for (uint32_t i = 0; i < kBlock; ++i) {
      l[i] = input_at(k * kBlock + i, 0, rate);
      r[i] = input_at(k * kBlock + i, 1, rate);
    }
    eq_bands_process_stereo(bank, l, r, {});
    for (const std::vector<float>* ch : {&l, &r}) {
      for (float s : *ch) {
        if (!std::isfinite(s)) run.finite = false;
        run.peak = std::max(run.peak, std::fabs(s));
      }
    }
  }
  return run;
}

// Runs a row: its parameters swept and stepped over `blocks` blocks, against
// the largest peak of every combination of their values held still.
void check_row(const std::string& name, float rate, const Settings& start, const std::vector<const Param*>& params,
               size_t blocks) {
  std::vector<std::vector<size_t>> combos = {{}};
  for (const Param* p : params) {
    std::vector<std::vector<size_t>> next;
    for (const auto& c : combos) {
      for (size_t i = 0; i < p->values.size(); ++i) {
        next.push_back(c);
        next.back().push_back(i);
      }
    }
    combos = std::move(next);
  }
  const auto settings_of = [&](const std::vector<size_t>& at) {
    Settings s = start;
    for (size_t i = 0; i < params.size(); ++i) params[i]->set(s, params[i]->values[at[i]]);
    return s;
  };
  float static_peak = 0.0f;
  for (const auto& c : combos) {
    const Run held = play(rate, std::vector<Settings>(16, settings_of(c)));
    ASSERT_TRUE(held.finite) << name << " held still";
    static_peak = std::max(static_peak, held.peak);
  }
  std::mt19937 rng(5);
  for (const bool stepped : {false, true}) {
    std::vector<Settings> schedule;
    for (size_t k = 0; k < blocks; ++k) {
      std::vector<size_t> at;
      for (size_t i = 0; i < params.size(); ++i) {
        const size_t n = params[i]->values.size();
        const size_t period = std::max<size_t>(2 * (n - 1), 1);
        // The second of a pair starts half way, so that combinations vary.
        const size_t pos = (k + i * (n / 2)) % period;
        at.push_back(stepped ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : pos < n ? pos : period - pos);
      }
      schedule.push_back(settings_of(at));
    }
    const Run moved = play(rate, schedule);
    EXPECT_TRUE(moved.finite) << name << (stepped ? " stepped" : " swept");
    // The floor: a band switched, cleared or bypassed under the tones may
    // click at about their level even where its static peak is far lower.
    EXPECT_LE(moved.peak, 10.0f * std::max(static_peak, 0.3f))
        << name << (stepped ? " stepped" : " swept") << ": static peak " << static_peak;
  }
}

const char* const kTypes[] = {"low-pass", "bell", "high-pass", "low shelf", "high shelf", "notch", "band-pass", "tilt"};

// Every parameter alone, over every band kind, at the host rate and at the
// doubled rate of "Natural Phase".
TEST(EqAutomation, EveryParameterAloneStaysNearItsStaticPeak) {
  const std::vector<Param> all = parameters();
  for (const float rate : {48000.0f, 96000.0f}) {
    for (uint8_t type = 0; type < 8; ++type) {
      for (const Param& p : all) {
        check_row(std::to_string(int(rate)) + " Hz, " + kTypes[type] + ": " + p.name, rate, base(type), {&p}, 40);
      }
    }
  }
}

// The parameters that shape a band's filters, two at a time, on three
// values each (both ends and the middle; the frequency at both ends and at
// the tones).
TEST(EqAutomation, FilterParametersInPairsStayNearTheirStaticPeak) {
  std::vector<Param> shaping;
  for (Param& p : parameters()) {
    if (p.name == "Freq" || p.name == "Gain" || p.name == "Q" || p.name == "Type" || p.name == "Slope" ||
        p.name == "Gain Scale" || p.name == "Placement" || p.name == "On") {
      if (p.name == "Freq") {
        p.values = with_tones({20.0f, 20000.0f});
      } else if (p.values.size() > 3 && p.name != "Type" && p.name != "Slope") {
        p.values = {p.values.front(), p.values[p.values.size() / 2], p.values.back()};
      }
      shaping.push_back(std::move(p));
    }
  }
  for (const uint8_t type : {uint8_t{0}, uint8_t{1}, uint8_t{3}, uint8_t{7}}) {
    for (size_t i = 0; i < shaping.size(); ++i) {
      for (size_t j = i + 1; j < shaping.size(); ++j) {
        check_row(std::string(kTypes[type]) + ": " + shaping[i].name + " + " + shaping[j].name, 48000.0f, base(type),
                  {&shaping[i], &shaping[j]}, 40);
      }
    }
  }
}

}  // namespace
}  // namespace orvane::equalizer
