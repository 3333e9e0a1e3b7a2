// The de-esser through the real orvane.clap and the test host, as a DAW
// drives it: neutral settings pass the input and monitor silence, the
// defaults take sibilance down and leave low tones, both port layouts, texts,
// states, host values, odd blocks, and resets without allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr const char* kId = "com.orvane.deesser";
constexpr clap_id kIntensity = 0, kSharpness = 1, kDepth = 2, kFilter = 3, kMonitor = 4;

std::unique_ptr<Module> load() {
  auto loaded = Module::load(ORVANE_MODULE_PATH);
  EXPECT_TRUE(loaded) << loaded.error();
  return loaded ? std::move(*loaded) : nullptr;
}

// One de-esser on its own host.
struct Deesser {
  explicit Deesser(const Module& module) : inst(Instance::create(module, host, kId)) {
    EXPECT_NE(inst, nullptr);
    if (inst != nullptr) {
      EXPECT_TRUE(inst->init());
    }
  }
  void set(std::initializer_list<std::pair<clap_id, double>> values) {
    InputQueue q;
    for (const auto& [id, v] : values) q.push(param_value_event(id, v));
    inst->flush(&q);
  }
  double value(clap_id id) const {
    double v = -1e300;
    EXPECT_TRUE(inst->params()->get_value(inst->plugin(), id, &v));
    return v;
  }
  std::vector<double> values() const {
    std::vector<double> v;
    for (clap_id id = 0; id < 5; ++id) v.push_back(value(id));
    return v;
  }
  // Runs the channels through `port_count` one-channel ports in blocks of
  // 256; returns the output channels.
  std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& signal, size_t port_count = 2) {
    std::vector<std::vector<float>> result(port_count);
    const size_t n = signal[0].size();
    for (size_t at = 0; at < n; at += 256) {
      const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(256, n - at));
      std::vector<Channels> in(port_count, Channels(1, std::vector<float>(frames)));
      std::vector<Channels> out(port_count, Channels(1, std::vector<float>(frames, 7.0f)));
      for (size_t p = 0; p < port_count; ++p) std::copy_n(signal[p].begin() + at, frames, in[p][0].begin());
      inst->process_block(frames, in, out);
      for (size_t p = 0; p < port_count; ++p) result[p].insert(result[p].end(), out[p][0].begin(), out[p][0].end());
    }
    return result;
  }
  Host host;
  std::unique_ptr<Instance> inst;
};

class DeesserModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = load();
    ASSERT_NE(module_, nullptr);
  }
  std::unique_ptr<Module> module_;
};

double rms(const std::vector<float>& x, size_t from) {
  double sum = 0.0;
  for (size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

std::vector<float> sine(size_t n, double hz, double amplitude) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
  return x;
}

// Noise with a flat spectrum from lo to hi Hz: random phases on every line
// of a 4096-sample period (11.7 Hz apart), repeated to n samples and scaled
// to the RMS level.
std::vector<float> band_noise(size_t n, double lo, double hi, double rms_level, uint32_t seed) {
  constexpr size_t kPeriod = 4096;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
  std::vector<double> period(kPeriod, 0.0);
  for (size_t k = static_cast<size_t>(std::ceil(lo * kPeriod / 48000.0)); k * 48000.0 / kPeriod <= hi; ++k) {
    const double ph = phase(rng);
    for (size_t i = 0; i < kPeriod; ++i)
      period[i] += std::sin(2.0 * std::numbers::pi * static_cast<double>(k * i % kPeriod) / kPeriod + ph);
  }
  double sum = 0.0;
  for (double v : period) sum += v * v;
  const double scale = rms_level / std::sqrt(sum / static_cast<double>(kPeriod));
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(period[i % kPeriod] * scale);
  return out;
}

// Depth 1, Filter 1 or Intensity 0 leaves every sample as it came in but for
// the dither (below half a float's last bit, a whole one just under a power
// of two), silence as a trace of noise, and Monitor then gives exact silence.
TEST_F(DeesserModule, NeutralSettingsPassTheInputAndMonitorSilence) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<std::vector<float>> signal(2, std::vector<float>(4800));
  for (auto& channel : signal)
    for (float& s : channel) s = unit(rng) * 0.5f;
  signal[0][100] = 0.0f;  // silence, replaced inside by a trace of noise
  signal[1] = sine(4800, 8000.0, 0.7);
  struct Case {
    const char* what;
    clap_id id;
    double value;
  };
  for (const Case& c :
       {Case{"Depth 1", kDepth, 1.0}, Case{"Filter 1", kFilter, 1.0}, Case{"Intensity 0", kIntensity, 0.0}}) {
    SCOPED_TRACE(c.what);
    Deesser d(*module_);
    d.set({{c.id, c.value}});
    ASSERT_TRUE(d.inst->activate(48000, 1, 256));
    ASSERT_TRUE(d.inst->start_processing());
    const auto out = d.render(signal);
    size_t exact = 0;
    for (size_t p = 0; p < 2; ++p) {
      for (size_t i = 0; i < signal[p].size(); ++i) {
        const float x = signal[p][i];
        if (x == 0.0f) {
          ASSERT_LT(std::fabs(out[p][i]), 5.1e-8f) << "port " << p << " sample " << i;
        } else {
          ASSERT_NEAR(out[p][i], x, std::fabs(x) * 1.2e-7f) << "port " << p << " sample " << i;
          exact += out[p][i] == x;
        }
      }
    }
    EXPECT_GT(exact, 9590u);
    d.set({{kMonitor, 1.0}});
    const auto monitor = d.render(signal);
    for (size_t p = 0; p < 2; ++p)
      for (size_t i = 0; i < signal[p].size(); ++i) ASSERT_EQ(monitor[p][i], 0.0f) << "port " << p << " sample " << i;
  }
}

// At the default settings noise between 6 and 10 kHz at -12 dBFS loses at
// least 2 dB, while a 200 Hz tone at that level passes within 0.1 dB.
TEST_F(DeesserModule, DefaultsTakeSibilanceDownAndLeaveLowTones) {
  constexpr size_t kLength = 48000;
  constexpr size_t kSettle = 4800;
  const double level = std::pow(10.0, -12.0 / 20.0);
  struct Case {
    const char* what;
    std::vector<float> signal;
    double min_loss_db, max_loss_db;
  };
  const Case cases[] = {
      {"6-10 kHz noise", band_noise(kLength, 6000.0, 10000.0, level, 1), 2.0, 100.0},
      {"200 Hz tone", sine(kLength, 200.0, level * std::sqrt(2.0)), -0.1, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deesser d(*module_);
    ASSERT_TRUE(d.inst->activate(48000, 1, 256));
    ASSERT_TRUE(d.inst->start_processing());
    const auto out = d.render({c.signal, c.signal});
    const double loss = 20.0 * std::log10(rms(c.signal, kSettle) / rms(out[0], kSettle));
    EXPECT_GE(loss, c.min_loss_db);
    EXPECT_LE(loss, c.max_loss_db);
    EXPECT_EQ(out[0].size(), kLength);
  }
}

// With one port each way only port 0 is processed, and its result is the
// left channel of a two-port run with the same left input (to the dither,
// which differs from instance to instance).
TEST_F(DeesserModule, OneAndTwoPortsGiveTheSameLeftChannel) {
  const std::vector<float> left = band_noise(9600, 3000.0, 12000.0, 0.3, 2);
  const std::vector<float> right = sine(9600, 440.0, 0.5);
  Deesser one(*module_), two(*module_);
  for (Deesser* d : {&one, &two}) {
    d->set({{kSharpness, 0.3}, {kDepth, 0.2}});
    ASSERT_TRUE(d->inst->activate(48000, 1, 256));
    ASSERT_TRUE(d->inst->start_processing());
  }
  const auto mono = one.render({left}, 1);
  const auto stereo = two.render({left, right}, 2);
  size_t changed = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    ASSERT_NEAR(mono[0][i], stereo[0][i], 2.5e-7f * std::fabs(stereo[0][i])) << i;
    changed += std::fabs(stereo[0][i] - left[i]) > 1e-3f;
  }
  EXPECT_GT(changed, 1000u) << "the left channel was not processed";
}

TEST_F(DeesserModule, TextsThroughTheHost) {
  Deesser d(*module_);
  const clap_plugin_params_t* params = d.inst->params();
  const clap_plugin_t* p = d.inst->plugin();
  ASSERT_EQ(params->count(p), 5u);
  const char* names[] = {"Intensity", "Sharpness", "Depth", "Filter", "Monitor"};
  for (clap_id id = 0; id < 5; ++id) {
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(p, id, &info));
    EXPECT_STREQ(info.name, names[id]);
    EXPECT_STREQ(info.module, "DeEsser");
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(info.default_value, id == kMonitor ? 0.0 : 0.5);
    EXPECT_EQ(info.flags, uint32_t{CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS} |
                              (id == kMonitor ? uint32_t{CLAP_PARAM_IS_STEPPED} : 0u));
  }
  struct ToText {
    clap_id id;
    double v;
    uint32_t size;
    const char* text;
  };
  for (const ToText& c :
       {ToText{kDepth, 0.25, 64, "0.25"}, ToText{kMonitor, 1.0, 64, "On"}, ToText{kIntensity, 0.5, 3, "0."},
        ToText{kFilter, 0.005, 64, "0.01"}, ToText{kSharpness, 0.125, 64, "0.12"}}) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_TRUE(params->value_to_text(p, c.id, c.v, buf, c.size));
    EXPECT_STREQ(buf, c.text);
  }
  char buf[8];
  EXPECT_FALSE(params->value_to_text(p, 5, 0.5, buf, sizeof buf));
  EXPECT_FALSE(params->value_to_text(p, kDepth, 0.5, buf, 0));

  struct FromText {
    const char* text;
    std::optional<double> value;
  };
  for (const FromText& c : {FromText{"0.75", 0.75}, FromText{"2", 2.0}, FromText{"-0.5", -0.5}, FromText{"0.5 dB", {}},
                            FromText{" 0.5", {}}, FromText{"0.5 ", {}}, FromText{"", {}}, FromText{"nan", {}},
                            FromText{"inf", {}}, FromText{"0,5", {}}, FromText{"\xC3\x28", {}}}) {
    double v = -1.0;
    EXPECT_EQ(params->text_to_value(p, kDepth, c.text, &v), c.value.has_value()) << '"' << c.text << '"';
    if (c.value) {
      EXPECT_EQ(v, *c.value);
    }
  }
  double v = 0.0;
  EXPECT_FALSE(params->text_to_value(p, 5, "0.5", &v));
  EXPECT_FALSE(params->text_to_value(p, kDepth, "0.5", nullptr));
}

// Host values are held to [0, 1] and snapped to the row's step; unknown ids
// and values while the parameter's gesture is open are dropped.
TEST_F(DeesserModule, HostValuesAreNormalised) {
  Deesser d(*module_);
  struct Case {
    clap_id id;
    double sent, kept;
  };
  const Case cases[] = {{kMonitor, 0.7, 1.0},   {kMonitor, 0.4, 0.0},    {kIntensity, 0.333, 0.33},
                        {kIntensity, 1.5, 1.0}, {kIntensity, -3.0, 0.0}, {kFilter, NAN, 0.5}};
  for (const Case& c : cases) {
    d.set({{c.id, c.sent}});
    EXPECT_DOUBLE_EQ(d.value(c.id), c.kept) << c.sent;
  }
  d.set({{5, 0.9}});
  InputQueue gesture;
  gesture.push(gesture_begin_event(kDepth));
  gesture.push(param_value_event(kDepth, 0.9));
  gesture.push(gesture_end_event(kDepth));
  d.inst->flush(&gesture);
  EXPECT_EQ(d.value(kDepth), 0.5);
}

std::string state_text(const Instance& inst) {
  OutStream out;
  EXPECT_TRUE(inst.state()->save(inst.plugin(), out.clap()));
  return std::string(out.bytes().begin(), out.bytes().end());
}

// The saved text of a fresh instance, byte for byte; what loads (with the
// values it leaves), and what is refused without changing anything.
TEST_F(DeesserModule, StatesLoadByTheirRulesAndRefusalsChangeNothing) {
  Deesser d(*module_);
  const std::string fresh = state_text(*d.inst);
  EXPECT_EQ(fresh,
            "orvane-deesser-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{\"Depth\":0.5,\"Filter\":0.5,"
            "\"Intensity\":0.5,\"Monitor\":0.0,\"Sharpness\":0.5}}");

  struct Case {
    const char* what;
    std::string text;
    bool loads;
    std::vector<double> values;  // Intensity, Sharpness, Depth, Filter, Monitor
  };
  const std::vector<double> kept = {0.9, 0.9, 0.9, 0.9, 1.0};
  const Case cases[] = {
      {"the fresh text", fresh, true, {0.5, 0.5, 0.5, 0.5, 0.0}},
      {"bare params", R"({"params":{"Intensity":0.8}})", true, {0.8, 0.5, 0.5, 0.5, 0.0}},
      {"legacy array", R"({"params":[0.1,0.2,0.3,0.4,1,7,8]})", true, {0.1, 0.2, 0.3, 0.4, 1.0}},
      {"short legacy array", R"({"params":[0.1]})", true, {0.1, 0.5, 0.5, 0.5, 0.0}},
      {"held and snapped",
       R"({"params":{"Monitor":0.6,"Depth":0.123,"Filter":-2}})",
       true,
       {0.5, 0.5, 0.123, 0.0, 1.0}},
      {"empty object", "{}", true, {0.5, 0.5, 0.5, 0.5, 0.0}},
      {"any version after the prefix",
       "orvane-deesser-state-v9.9\n{\"params\":{\"Sharpness\":0.25}}",
       true,
       {0.5, 0.25, 0.5, 0.5, 0.0}},
      {"a later name wins", R"({"params":{"Depth":0.1,"Depth":0.2,"Unknown":3}})", true, {0.5, 0.5, 0.2, 0.5, 0.0}},
      {"null is the default", R"({"params":{"Intensity":null,"Filter":0.25}})", true, {0.5, 0.5, 0.5, 0.25, 0.0}},
      {"other members skipped", R"({"version":"0.1.0","extra":[1,{}],"params":{}})", true, {0.5, 0.5, 0.5, 0.5, 0.0}},
      {"params as a string", R"({"params":"Intensity"})", false, kept},
      {"a top-level array", "[0.1,0.2]", false, kept},
      {"a trailing object", R"({"params":{}}{"params":{}})", false, kept},
      {"not UTF-8", std::string("{\"params\":{\"Depth\":0.1}}\xFF"), false, kept},
      {"another plug-in's header", "orvane-limiter-state-v0.1.0\n{\"params\":{}}", false, kept},
      {"a string value", R"({"params":{"Depth":"0.1"}})", false, kept},
      {"version as a number", R"({"version":1,"params":{}})", false, kept},
      {"params twice", R"({"params":{},"params":{}})", false, kept},
      {"empty", "", false, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.set({{kIntensity, 0.9}, {kSharpness, 0.9}, {kDepth, 0.9}, {kFilter, 0.9}, {kMonitor, 1.0}});
    InStream in(c.text);
    EXPECT_EQ(d.inst->state()->load(d.inst->plugin(), in.clap()), c.loads);
    EXPECT_EQ(d.values(), c.values);
  }
  d.inst->pump_main_thread();
  EXPECT_EQ(d.host.count(HostCallKind::state_mark_dirty), 0u) << "a load is not an edit";
}

// Blocks a host may send: no ports at all, or ports without channels. They
// crash nothing; a block without usable ports writes nothing, one whose
// second port is missing runs the first.
TEST_F(DeesserModule, BlocksWithoutUsablePortsAreSafe) {
  Deesser d(*module_);
  d.set({{kDepth, 1.0}});
  ASSERT_TRUE(d.inst->activate(48000, 1, 128));
  ASSERT_TRUE(d.inst->start_processing());
  d.inst->expect_no_alloc_after_warmup(1);
  std::vector<Channels> none;
  EXPECT_EQ(d.inst->process_block(128, none, none), CLAP_PROCESS_CONTINUE);
  for (const bool is_input : {true, false}) {
    for (const uint32_t port : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << (is_input ? "input " : "output ") << port << " without channels");
      std::vector<Channels> in(2, Channels(1, std::vector<float>(128, 0.5f)));
      std::vector<Channels> out(2, Channels(1, std::vector<float>(128, 7.0f)));
      BlockOptions options;
      options.faults.push_back({is_input, port, BufferFault::zero_channels_null_data});
      EXPECT_EQ(d.inst->process_block(128, in, out, nullptr, nullptr, options), CLAP_PROCESS_CONTINUE);
      // Depth 1 passes the input apart from the last-bit dither.
      if (port == 0) {
        EXPECT_EQ(out[0][0][64], 7.0f);
      } else {
        EXPECT_NEAR(out[0][0][64], 0.5f, 1e-7f);
      }
      EXPECT_EQ(out[1][0][64], 7.0f);
    }
  }
  std::vector<Channels> in(2, Channels(1, std::vector<float>(0)));
  std::vector<Channels> out(2, Channels(1, std::vector<float>(0)));
  EXPECT_EQ(d.inst->process_block(0, in, out), CLAP_PROCESS_CONTINUE);
}

// A host that resets the de-esser between blocks while automating it: no
// allocation or free in reset or process after warm-up, and a finite output.
TEST_F(DeesserModule, ResetsBetweenBlocksNeverAllocate) {
  Deesser d(*module_);
  ASSERT_TRUE(d.inst->activate(48000, 1, 256));
  ASSERT_TRUE(d.inst->start_processing());
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::unique_ptr<InputQueue>> queues;
  for (int b = 0; b < 100; ++b) {
    auto q = std::make_unique<InputQueue>();
    for (clap_id id = 0; id < 5; ++id) q->push(param_value_event(id, unit(rng)));
    queues.push_back(std::move(q));
  }
  std::vector<Channels> in(2, Channels(1, std::vector<float>(256))), out = in;
  d.inst->expect_no_alloc_after_warmup(2);
  const clap_plugin_t* p = d.inst->plugin();
  for (size_t b = 0; b < queues.size(); ++b) {
    for (Channels& port : in)
      for (float& s : port[0]) s = static_cast<float>(unit(rng) * 2.0 - 1.0);
    const size_t heap_ops = d.host.run_on_audio_thread([&] {
      AllocWatch::begin_counting();
      p->reset(p);
      return AllocWatch::end_counting();
    });
    if (b >= 2) {
      EXPECT_EQ(heap_ops, 0u) << "reset before block " << b;
    }
    d.inst->process_block(256, in, out, queues[b].get());
    for (const Channels& port : out)
      for (float s : port[0]) ASSERT_TRUE(std::isfinite(s));
  }
  d.inst->stop_alloc_check();
}

}  // namespace
}  // namespace orvane::testhost
