// The chorus, phaser, wah and flanger through the real orvane.clap and the
// test host: what the host sees of their parameters and texts, states that
// come back bit for bit or not at all, the modulation rate each puts on a
// steady sine, the flanger's delay and echoes, the wah's pedal, and every row
// swept while audio plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr uint32_t kStepped = CLAP_PARAM_IS_STEPPED;
constexpr uint32_t kEnum = CLAP_PARAM_IS_ENUM;

struct Row {
  const char* name;
  double min;
  double max;
  double def;
  uint32_t flags;  // the stepped and enum bits the row must carry
};

// Value texts at chosen values.
struct Text {
  clap_id id;
  double value;
  const char* text;
};

struct Face {
  const char* key;
  std::vector<Row> rows;
  std::vector<Text> texts;
};

const std::vector<Face>& faces() {
  static const std::vector<Face> table = {
      {"chorus",
       {{"Mod Depth", 0, 10, 5, 0},
        {"Mod Rate", 0.1, 5, 0.5, 0},
        {"Dry/Wet", 0, 1, 0.5, 0},
        {"Voices", 2, 16, 8, kStepped}},
       {{0, 5, "5.0 ms"}, {1, 0.5, "0.50 Hz"}, {2, 0.5, "50%"}, {2, 0.3, "30%"}, {2, 0.29, "29%"}, {3, 8, "8"}}},
      {"phaser",
       {{"LFO Rate (Hz)", 0.01, 2, 0.1, 0},
        {"LFO Depth", 0, 1, 0.5, 0},
        {"Manual (Center)", 0, 1, 0.5, 0},
        {"Feedback", -0.98, 0.98, 0, 0},
        {"Feedback Delay On", 0, 1, 0, kStepped},
        {"Delay Time (ms)", 0, 20, 1, 0},
        {"Stages (All-pass)", 1, 12, 12, kStepped}},
       {{0, 0.1, "0.10 Hz"}, {3, -0.98, "-0.98"}, {4, 0, "Off"}, {4, 1, "On"}, {5, 1, "1.0 ms"}, {6, 12, "12"}}},
      {"wah",
       {{"Mode", 0, 2, 0, kStepped | kEnum},
        {"Min Cutoff", 50, 2000, 300, 0},
        {"Max Cutoff", 500, 10000, 3000, 0},
        {"Resonance", 0.1, 10, 4, 0},
        {"Position", 0, 1, 0.5, 0},
        {"LFO Rate", 0.1, 20, 2, 0},
        {"LFO Depth", 0, 1, 0.5, 0},
        {"LFO Shape", 0, 3, 0, kStepped | kEnum},
        {"Env Attack", 1, 500, 20, 0},
        {"Env Release", 10, 2000, 200, 0},
        {"Env Depth", 0, 1, 0.5, 0},
        {"Dry/Wet", 0, 1, 1, 0}},
       {{0, 2, "Envelope"},
        {7, 3, "Square"},
        {1, 300, "300 Hz"},
        {3, 4, "4.0"},
        {4, 0.5, "50%"},
        {5, 2, "2.0 Hz"},
        {8, 20, "20 ms"},
        {9, 2000, "2000 ms"},
        {11, 1, "100%"}}},
      {"flanger",
       {{"Stereo", 0, 1, 1, kStepped},
        {"Rate", 0.01, 20, 0.25, 0},
        {"Tempo", 20, 360, 120, 0},
        {"Tempo Sync", 0, 1, 0, kStepped},
        {"Time Mode", 0, 1, 0, kStepped},
        {"Time Fraction", 0, 9, 6, kStepped | kEnum},
        {"Crossfade", 0, 100, 0, 0},
        {"Crossfade Type", 0, 1, 0, kStepped | kEnum},
        {"LFO Type", 0, 13, 0, kStepped | kEnum},
        {"LFO Period", 0, 2, 0, kStepped | kEnum},
        {"LFO2 Type", 0, 14, 0, kStepped | kEnum},
        {"LFO2 Period", 0, 2, 0, kStepped | kEnum},
        {"Initial Phase", 0, 360, 0, 0},
        {"Phase Diff L/R", 0, 360, 0, 0},
        {"Reset Phase", 0, 1, 0, kStepped},
        {"Mid/Side", 0, 1, 0, kStepped},
        {"Min Depth", 0, 10, 1, 0},
        {"Depth", 0, 10, 2, 0},
        {"Signal Phase", 0, 1, 0, kStepped},
        {"Feedback On", 0, 1, 0, kStepped},
        {"Feedback Gain", 0, 0.95, 0.5, 0},
        {"Feedback Drive", 0, 1, 0, 0},
        {"Feedback Delay", 0, 10, 0, 0},
        {"Feedback Phase", 0, 1, 0, kStepped},
        {"Input Gain", -24, 24, 0, 0},
        {"Dry/Wet", 0, 1, 0.5, 0},
        {"Output Gain", -24, 24, 0, 0}},
       {{1, 0.25, "0.25 Hz"},
        {2, 120, "120 BPM"},
        {5, 6, "1"},
        {5, 0, "1/64"},
        {5, 9, "8"},
        {6, 25, "25%"},
        {7, 1, "Linear"},
        {8, 13, "Off"},
        {8, 2, "Stepped Sine"},
        {10, 0, "Same"},
        {10, 14, "Off"},
        {10, 1, "Triangular"},
        {9, 2, "Last"},
        {13, 180, "180\xC2\xB0"},
        {17, 2, "2.00 ms"},
        {20, 0.5, "0.50"},
        {25, 0.5, "50%"},
        {24, -24, "-24.0 dB"},
        {15, 1, "On"},
        {0, 0, "Off"}}},
  };
  return table;
}

class ModFxModule : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
  }

  std::unique_ptr<Instance> open(Host& host, std::string_view key) {
    auto inst = Instance::create(*module_, host, "com.orvane." + std::string(key));
    if (inst == nullptr) {
      ADD_FAILURE() << "cannot create " << key;
      return nullptr;
    }
    EXPECT_TRUE(inst->init());
    return inst;
  }

  std::unique_ptr<Module> module_;
};

// Sets values through the host's flush.
void set(Instance& inst, const std::vector<std::pair<clap_id, double>>& values) {
  InputQueue q;
  for (const auto& [id, v] : values) q.push(param_value_event(id, v));
  inst.flush(&q);
}

double value_of(const Instance& inst, clap_id id) {
  double v = -1e300;
  EXPECT_TRUE(inst.params()->get_value(inst.plugin(), id, &v));
  return v;
}

std::optional<std::string> text_of(const Instance& inst, clap_id id, double v) {
  char buf[256];
  if (!inst.params()->value_to_text(inst.plugin(), id, v, buf, sizeof buf)) return std::nullopt;
  return std::string(buf);
}

std::optional<double> parse(const Instance& inst, clap_id id, const std::string& text) {
  double v = 0.0;
  if (!inst.params()->text_to_value(inst.plugin(), id, text.c_str(), &v)) return std::nullopt;
  return v;
}

std::vector<uint32_t> channels_per_port(const Instance& inst, bool is_input) {
  std::vector<uint32_t> shape;
  const uint32_t n = inst.audio_ports()->count(inst.plugin(), is_input);
  for (uint32_t i = 0; i < n; ++i) {
    clap_audio_port_info_t info{};
    EXPECT_TRUE(inst.audio_ports()->get(inst.plugin(), i, is_input, &info));
    shape.push_back(info.channel_count);
  }
  return shape;
}

std::vector<Channels> make_ports(const std::vector<uint32_t>& shape, uint32_t frames) {
  std::vector<Channels> ports;
  for (uint32_t c : shape) ports.emplace_back(c, std::vector<float>(frames, 0.0f));
  return ports;
}

// The first channel of every port in turn: the plug-ins here have mono ports.
std::vector<float*> flat(std::vector<Channels>& ports) {
  std::vector<float*> out;
  for (Channels& p : ports)
    for (std::vector<float>& ch : p) out.push_back(ch.data());
  return out;
}

// Renders `frames` frames in blocks of `block`: `input(n)` on every input
// channel, the first output channel returned.
template <typename Input>
std::vector<float> render(Instance& inst, uint32_t frames, uint32_t block, Input&& input,
                          const clap_event_transport_t* transport = nullptr, uint32_t out_channel = 0) {
  std::vector<float> result;
  result.reserve(frames);
  auto in = make_ports(channels_per_port(inst, true), block);
  auto out = make_ports(channels_per_port(inst, false), block);
  BlockOptions options;
  options.transport = transport;
  for (uint32_t done = 0; done < frames; done += block) {
    for (float* ch : flat(in))
      for (uint32_t i = 0; i < block; ++i) ch[i] = input(done + i);
    EXPECT_EQ(inst.process_block(block, in, out, nullptr, nullptr, options), CLAP_PROCESS_CONTINUE);
    const float* o = flat(out)[out_channel];
    result.insert(result.end(), o, o + block);
  }
  result.resize(frames);
  return result;
}

// ---- the host's view of the parameters ------------------------------------------------

TEST_F(ModFxModule, ParametersAndTextsAreWhatTheHostIsShown) {
  for (const Face& face : faces()) {
    SCOPED_TRACE(face.key);
    Host host;
    auto inst = open(host, face.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_params_t* params = inst->params();
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(inst->plugin()), face.rows.size());
    for (uint32_t i = 0; i < face.rows.size(); ++i) {
      const Row& row = face.rows[i];
      clap_param_info_t info{};
      ASSERT_TRUE(params->get_info(inst->plugin(), i, &info));
      SCOPED_TRACE(row.name);
      EXPECT_EQ(info.id, i);
      EXPECT_STREQ(info.name, row.name);
      EXPECT_EQ(info.min_value, row.min);
      EXPECT_EQ(info.max_value, row.max);
      EXPECT_EQ(info.default_value, row.def);
      EXPECT_EQ(value_of(*inst, i), row.def);
      EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
      EXPECT_EQ(info.flags & (kStepped | kEnum), row.flags);
    }
    for (const Text& t : face.texts) {
      EXPECT_EQ(text_of(*inst, t.id, t.value), std::string(t.text)) << "id " << t.id << " value " << t.value;
      EXPECT_EQ(parse(*inst, t.id, t.text), t.value) << t.text;
    }
  }
}

// Every text the host is shown reads back as a value with the same text: at
// the ends, the default and a spread of values between them.
TEST_F(ModFxModule, EveryValueTextParsesBack) {
  for (const Face& face : faces()) {
    SCOPED_TRACE(face.key);
    Host host;
    auto inst = open(host, face.key);
    ASSERT_NE(inst, nullptr);
    for (uint32_t id = 0; id < face.rows.size(); ++id) {
      const Row& row = face.rows[id];
      std::vector<double> values = {row.min, row.def, row.max};
      for (int k = 1; k < 10; ++k) values.push_back(row.min + (row.max - row.min) * k / 10.0);
      if (row.flags & kStepped)
        for (double v = row.min; v <= row.max; v += 1.0) values.push_back(v);
      for (const double v : values) {
        const auto text = text_of(*inst, id, v);
        ASSERT_TRUE(text) << row.name << " " << v;
        const auto back = parse(*inst, id, *text);
        ASSERT_TRUE(back) << row.name << " \"" << *text << '"';
        EXPECT_EQ(text_of(*inst, id, *back), text) << row.name << " " << v;
      }
      EXPECT_FALSE(parse(*inst, id, "not a number")) << row.name;
      EXPECT_FALSE(parse(*inst, id, "")) << row.name;
    }
  }
}

// ---- states -------------------------------------------------------------------------

std::vector<uint8_t> save(const Instance& inst) {
  OutStream out;
  EXPECT_TRUE(inst.state()->save(inst.plugin(), out.clap()));
  return out.bytes();
}

TEST_F(ModFxModule, StatesComeBackBitForBitOrNotAtAll) {
  std::mt19937 rng(18);
  for (const Face& face : faces()) {
    SCOPED_TRACE(face.key);
    Host host;
    auto inst = open(host, face.key);
    ASSERT_NE(inst, nullptr);
    // Values off any step grid, for rows with and without steps.
    InputQueue q;
    std::vector<double> values;
    for (uint32_t id = 0; id < face.rows.size(); ++id) {
      const Row& row = face.rows[id];
      const double v = std::uniform_real_distribution<double>(row.min, row.max)(rng);
      q.push(param_value_event(id, v));
    }
    inst->flush(&q);
    for (uint32_t id = 0; id < face.rows.size(); ++id) values.push_back(value_of(*inst, id));
    const std::vector<uint8_t> bytes = save(*inst);

    Host host2;
    auto fresh = open(host2, face.key);
    ASSERT_NE(fresh, nullptr);
    InStream in(bytes);
    ASSERT_TRUE(fresh->state()->load(fresh->plugin(), in.clap()));
    for (uint32_t id = 0; id < face.rows.size(); ++id) {
      const double got = value_of(*fresh, id);
      EXPECT_EQ(std::memcmp(&got, &values[id], sizeof got), 0) << face.rows[id].name << " " << got << " " << values[id];
    }
    EXPECT_EQ(save(*fresh), bytes);

    // Malformed, truncated and foreign states fail and change nothing.
    const std::string text(bytes.begin(), bytes.end());
    const std::string foreign_key = std::string(face.key) == "chorus" ? "phaser" : "chorus";
    std::string foreign = text;
    foreign.replace(foreign.find(face.key), std::strlen(face.key), foreign_key);
    const std::string bad[] = {
        "",
        "{",
        text.substr(0, text.size() / 2),
        text.substr(0, text.size() - 1),
        foreign,
        "orvane-" + std::string(face.key) + "-state-v0.1.0\n[1, 2",
        "orvane-" + std::string(face.key) + "-state-v0.1.0\n{\"version\": \"0.1.0\", \"params\": 7}",
    };
    for (const std::string& b : bad) {
      InStream bad_in(b);
      EXPECT_FALSE(fresh->state()->load(fresh->plugin(), bad_in.clap())) << b;
      EXPECT_EQ(save(*fresh), bytes) << "after " << b;
    }
  }
}

// ---- the modulation rate on a steady sine --------------------------------------------

constexpr double kRate = 48000.0;
constexpr double kCarrier = 1000.0;
constexpr uint32_t kWindow = 48;  // one carrier period at kRate

// The output demodulated against the carrier, one complex value per window.
std::vector<std::complex<double>> demodulate(const std::vector<float>& y, double carrier) {
  std::vector<std::complex<double>> z;
  for (size_t start = 0; start + kWindow <= y.size(); start += kWindow) {
    std::complex<double> acc = 0.0;
    for (uint32_t i = 0; i < kWindow; ++i) {
      const double t = static_cast<double>(start + i) / kRate;
      acc += static_cast<double>(y[start + i]) * std::polar(1.0, -2.0 * std::numbers::pi * carrier * t);
    }
    z.push_back(acc);
  }
  return z;
}

std::vector<double> unwrapped_phase(const std::vector<std::complex<double>>& z) {
  std::vector<double> phase;
  double last = 0.0, offset = 0.0;
  for (size_t i = 0; i < z.size(); ++i) {
    const double p = std::arg(z[i]);
    if (i > 0) {
      if (p - last > std::numbers::pi) offset -= 2.0 * std::numbers::pi;
      if (p - last < -std::numbers::pi) offset += 2.0 * std::numbers::pi;
    }
    last = p;
    phase.push_back(p + offset);
  }
  return phase;
}

std::vector<double> magnitude(const std::vector<std::complex<double>>& z) {
  std::vector<double> m;
  for (const auto& v : z) m.push_back(std::abs(v));
  return m;
}

// The frequency of a periodic signal sampled every window: the mean period
// between its upward crossings of the midpoint of its range, the first
// `skip_seconds` left out.
double modulation_frequency(const std::vector<double>& m, double skip_seconds) {
  const double window_seconds = kWindow / kRate;
  const auto skip = static_cast<size_t>(skip_seconds / window_seconds);
  const auto [lo, hi] = std::minmax_element(m.begin() + static_cast<std::ptrdiff_t>(skip), m.end());
  const double mid = 0.5 * (*lo + *hi);
  std::vector<double> crossings;
  for (size_t i = skip + 1; i < m.size(); ++i)
    if (m[i - 1] < mid && m[i] >= mid) crossings.push_back((i - 1) + (mid - m[i - 1]) / (m[i] - m[i - 1]));
  if (crossings.size() < 3) return 0.0;
  const double period = (crossings.back() - crossings.front()) / (crossings.size() - 1) * window_seconds;
  return 1.0 / period;
}

float carrier_at(uint32_t n, double f = kCarrier) {
  return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * f * n / kRate));
}

struct RateCase {
  const char* what;
  const char* key;
  std::vector<std::pair<clap_id, double>> values;
  double carrier;
  bool by_phase;  // the rate shows in the output's phase (delays) or level (filters)
  double expected_hz;
  double seconds;
  bool transport_at_120 = false;
};

TEST_F(ModFxModule, ModulationRateOnASteadySine) {
  const RateCase cases[] = {
      // Two voices: one per channel, so the left output is one swept tap.
      {"chorus", "chorus", {{3, 2}, {2, 1}}, kCarrier, true, 0.5, 9},
      {"flanger", "flanger", {{25, 1}}, kCarrier, true, 0.25, 17},
      // Tempo mode, one bar at the transport's 120 BPM (not the row's 90).
      {"flanger in tempo mode", "flanger", {{25, 1}, {4, 1}, {3, 1}, {2, 90}, {5, 6}}, kCarrier, true, 0.5, 9, true},
      // One section swept below the carrier: the level follows the centre.
      {"phaser", "phaser", {{6, 1}, {2, 0.25}, {1, 0.2}}, kCarrier, false, 0.1, 42},
      // The band swept below a 5 kHz carrier.
      {"wah", "wah", {{0, 1}}, 5000.0, false, 2.0, 3},
  };
  clap_event_transport_t transport{};
  transport.header.size = sizeof transport;
  transport.header.type = CLAP_EVENT_TRANSPORT;
  transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
  transport.tempo = 120.0;
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    auto inst = open(host, c.key);
    ASSERT_NE(inst, nullptr);
    set(*inst, c.values);
    ASSERT_TRUE(inst->activate(kRate, 1, 512));
    ASSERT_TRUE(inst->start_processing());
    const auto frames = static_cast<uint32_t>(c.seconds * kRate);
    const std::vector<float> y = render(
        *inst, frames, 512, [&](uint32_t n) { return carrier_at(n, c.carrier); },
        c.transport_at_120 ? &transport : nullptr);
    const auto z = demodulate(y, c.carrier);
    const double f = modulation_frequency(c.by_phase ? unwrapped_phase(z) : magnitude(z), 0.05);
    EXPECT_NEAR(f, c.expected_hz, 0.01 * c.expected_hz);
  }
}

// How the host cuts the audio into blocks changes nothing: the engines run
// their control steps, runs and feedback loops on their own clock. Blocks of
// one frame are the sample-by-sample reference.
TEST_F(ModFxModule, OutputDoesNotDependOnTheBlockSize) {
  struct Case {
    const char* key;
    std::vector<std::pair<clap_id, double>> values;
  };
  const Case cases[] = {
      {"chorus", {{3, 16}}},
      {"phaser", {{3, 0.9}}},
      {"phaser", {{3, -0.9}, {4, 1}, {5, 2.37}}},
      {"phaser", {{3, 0.7}, {4, 1}, {5, 0.0}}},
      {"wah", {{0, 2}, {3, 0.7}}},
      {"flanger", {{19, 1}, {20, 0.9}, {21, 0.5}, {22, 1.3}, {6, 60}, {8, 7}, {10, 2}, {15, 1}}},
  };
  std::mt19937 rng(3);
  std::vector<float> noise(12000);
  for (float& x : noise) x = std::uniform_real_distribution<float>(-0.5f, 0.5f)(rng);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<std::vector<float>> outputs;
    for (const uint32_t block : {1u, 7u, 480u}) {
      Host host;
      auto inst = open(host, c.key);
      ASSERT_NE(inst, nullptr);
      set(*inst, c.values);
      ASSERT_TRUE(inst->activate(kRate, 1, 480));
      ASSERT_TRUE(inst->start_processing());
      outputs.push_back(render(*inst, 12000, block, [&](uint32_t n) { return n < noise.size() ? noise[n] : 0.0f; }));
    }
    EXPECT_EQ(outputs[1], outputs[0]) << "blocks of 7";
    EXPECT_EQ(outputs[2], outputs[0]) << "blocks of 480";
  }
}

// ---- the flanger's delay and feedback --------------------------------------------------

TEST_F(ModFxModule, FlangerWithItsLfoOffDelaysByBasePlusRangeAndEchoesByTheFeedbackGain) {
  constexpr double kFs = 48000.0;
  // 1 ms + 2 ms at 48 kHz.
  constexpr uint32_t kDelay = 144;
  for (const bool feedback : {false, true}) {
    SCOPED_TRACE(feedback ? "feedback on" : "feedback off");
    Host host;
    auto inst = open(host, "flanger");
    ASSERT_NE(inst, nullptr);
    set(*inst, {{8, 13}, {25, 1}, {16, 1}, {17, 2}, {19, feedback ? 1.0 : 0.0}, {20, 0.6}});
    ASSERT_TRUE(inst->activate(kFs, 1, 256));
    ASSERT_TRUE(inst->start_processing());
    const std::vector<float> y = render(*inst, 256 * 8, 256, [](uint32_t n) { return n == 0 ? 1.0f : 0.0f; });
    for (uint32_t n = 0; n < y.size(); ++n) {
      const bool echo_time = n % kDelay == 0 && n > 0;
      if (!echo_time || (!feedback && n != kDelay)) {
        ASSERT_EQ(y[n], 0.0f) << "at " << n;
      } else if (n == kDelay) {
        ASSERT_EQ(y[n], 1.0f);
      } else {
        ASSERT_NEAR(y[n], 0.6f * y[n - kDelay], 1e-6f) << "echo at " << n;
      }
    }
  }
}

// "Reset Phase" is momentary: the sweep restarts at "Initial Phase", the switch
// springs back, and the host hears of it as an output event and a dirty state
// on its main thread, never by a call from the audio thread.
TEST_F(ModFxModule, FlangerResetPhaseRestartsTheSweepAndSpringsBack) {
  constexpr double kFs = 48000.0;
  constexpr float kSlope = 1e-3f;  // the input ramp per sample
  Host host;
  auto inst = open(host, "flanger");
  ASSERT_NE(inst, nullptr);
  // Triangular from 1 ms to 6 ms at 1 Hz, fully wet.
  set(*inst, {{25, 1}, {1, 1}, {16, 1}, {17, 5}});
  ASSERT_TRUE(inst->activate(kFs, 1, 480));
  ASSERT_TRUE(inst->start_processing());
  auto in = make_ports(channels_per_port(*inst, true), 480);
  auto out = make_ports(channels_per_port(*inst, false), 480);
  uint32_t n = 0;
  // The delay in ms the first sample of each block is read at.
  auto block = [&](const InputQueue* q, OutputQueue* oq) {
    for (float* ch : flat(in))
      for (uint32_t i = 0; i < 480; ++i) ch[i] = kSlope * static_cast<float>(n + i);
    EXPECT_EQ(inst->process_block(480, in, out, q, oq), CLAP_PROCESS_CONTINUE);
    const float x = flat(in)[0][0], y = flat(out)[0][0];
    n += 480;
    return (x - y) / kSlope / kFs * 1000.0;
  };
  for (int b = 0; b < 25; ++b) block(nullptr, nullptr);  // a quarter second: the sweep is half way up
  EXPECT_NEAR(block(nullptr, nullptr), 3.5, 0.05);
  host.clear_calls();
  InputQueue reset;
  reset.push(param_value_event(14, 1.0));
  EXPECT_NEAR(block(&reset, nullptr), 1.0, 0.05);
  EXPECT_EQ(value_of(*inst, 14), 0.0);
  OutputQueue told;
  block(nullptr, &told);
  const auto values = told.param_values();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].param_id, 14u);
  EXPECT_EQ(values[0].value, 0.0);
  inst->pump_main_thread();
  for (const HostCall& call : host.calls()) {
    if (call.kind == HostCallKind::get_extension || call.kind == HostCallKind::request_callback) continue;
    EXPECT_TRUE(call.on_main_thread) << to_string(call.kind);
  }
  EXPECT_GE(host.count(HostCallKind::state_mark_dirty), 1u);
}

// "Stereo" chooses the width of the one main port each way, "stereo" with
// two channels or "mono" with one; the host is asked to rescan.
TEST_F(ModFxModule, FlangerPortsFollowStereo) {
  Host host;
  auto inst = open(host, "flanger");
  ASSERT_NE(inst, nullptr);
  // Each port as "name/channels/type".
  auto names = [&](bool is_input) {
    std::vector<std::string> result;
    const uint32_t count = inst->audio_ports()->count(inst->plugin(), is_input);
    for (uint32_t i = 0; i < count; ++i) {
      clap_audio_port_info_t info{};
      EXPECT_TRUE(inst->audio_ports()->get(inst->plugin(), i, is_input, &info));
      result.push_back(std::string(info.name) + "/" + std::to_string(info.channel_count) + "/" + info.port_type);
    }
    return result;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(true), (Names{"Main In/2/stereo"}));
  EXPECT_EQ(names(false), (Names{"Main Out/2/stereo"}));
  set(*inst, {{0, 0}});
  inst->pump_main_thread();
  EXPECT_EQ(names(true), (Names{"Main In/1/mono"}));
  EXPECT_EQ(names(false), (Names{"Main Out/1/mono"}));
  EXPECT_EQ(host.count(HostCallKind::audio_ports_rescan), 1u);
  // The same value again is no news.
  set(*inst, {{0, 0}});
  inst->pump_main_thread();
  EXPECT_EQ(host.count(HostCallKind::audio_ports_rescan), 1u);
  set(*inst, {{0, 1}});
  inst->pump_main_thread();
  EXPECT_EQ(names(true), (Names{"Main In/2/stereo"}));
  EXPECT_EQ(host.count(HostCallKind::audio_ports_rescan), 2u);
}

// ---- the wah's pedal -------------------------------------------------------------------

// The frequency in [lo, hi] where the impulse response peaks, searched on a
// fine logarithmic grid.
double peak_frequency(const std::vector<float>& h, double fs, double lo, double hi) {
  double best = lo, best_mag = -1.0;
  for (double f = lo; f <= hi; f *= 1.002) {
    std::complex<double> acc = 0.0;
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    std::complex<double> w = 1.0;
    for (float x : h) {
      acc += static_cast<double>(x) * w;
      w *= step;
    }
    if (std::abs(acc) > best_mag) {
      best_mag = std::abs(acc);
      best = f;
    }
  }
  return best;
}

TEST_F(ModFxModule, WahPedalPutsThePeakOnALogScaleBetweenTheCutoffs) {
  constexpr double kFs = 48000.0;
  struct Case {
    double min, max, position;
  };
  const Case cases[] = {{300, 3000, 0}, {300, 3000, 0.5}, {300, 3000, 1},
                        {2000, 500, 0}, {2000, 500, 0.5}, {2000, 500, 1}};
  for (const Case& c : cases) {
    const double expected = c.min * std::pow(c.max / c.min, c.position);
    SCOPED_TRACE(::testing::Message() << "min " << c.min << " max " << c.max << " position " << c.position);
    Host host;
    auto inst = open(host, "wah");
    ASSERT_NE(inst, nullptr);
    set(*inst, {{0, 0}, {1, c.min}, {2, c.max}, {4, c.position}, {11, 1}});
    ASSERT_TRUE(inst->activate(kFs, 1, 512));
    ASSERT_TRUE(inst->start_processing());
    const std::vector<float> h = render(*inst, 16384, 512, [](uint32_t n) { return n == 0 ? 1.0f : 0.0f; });
    EXPECT_NEAR(peak_frequency(h, kFs, 100.0, 8000.0), expected, 0.03 * expected);
  }
}

// ---- every row swept ---------------------------------------------------------------------

TEST_F(ModFxModule, EveryRowSweptWhileAudioPlaysStaysFiniteAndBoundedWithoutAllocating) {
  constexpr uint32_t kBlock = 256;
  constexpr uint32_t kSteps = 24;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (const Face& face : faces()) {
    for (const double fs : {44100.0, 96000.0, 192000.0}) {
      SCOPED_TRACE(::testing::Message() << face.key << " at " << fs);
      Host host;
      auto inst = open(host, face.key);
      ASSERT_NE(inst, nullptr);
      ASSERT_TRUE(inst->activate(fs, 1, kBlock));
      ASSERT_TRUE(inst->start_processing());
      auto in = make_ports(channels_per_port(*inst, true), kBlock);
      auto out = make_ports(channels_per_port(*inst, false), kBlock);
      inst->expect_no_alloc_after_warmup(2);
      for (uint32_t id = 0; id < face.rows.size(); ++id) {
        const Row& row = face.rows[id];
        for (uint32_t k = 0; k <= kSteps + 2; ++k) {
          // Up the range, then back to the default.
          const double v = k <= kSteps ? row.min + (row.max - row.min) * k / kSteps : row.def;
          InputQueue q;
          q.push(param_value_event(id, v));
          for (float* ch : flat(in))
            for (uint32_t i = 0; i < kBlock; ++i) ch[i] = noise(rng) + carrier_at(i + k * kBlock);
          ASSERT_EQ(inst->process_block(kBlock, in, out, &q, nullptr), CLAP_PROCESS_CONTINUE);
          for (float* ch : flat(out))
            for (uint32_t i = 0; i < kBlock; ++i)
              ASSERT_TRUE(std::isfinite(ch[i]) && std::fabs(ch[i]) < 64.0f)
                  << row.name << " = " << v << ": " << ch[i] << " at " << i;
        }
      }
      inst->stop_alloc_check();
    }
  }
}

}  // namespace
}  // namespace orvane::testhost
