// The equalizer through the real orvane.clap, driven by the test host as a
// DAW drives it: latency against the impulse it delays, restart requests
// when the latency moves while active, responses against the cookbook in
// every mode, the linear-phase kernel following automation, no old audio
// after mode switches, bad input, sessions that come back exactly, and no
// allocation while everything is automated.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "eq_reference.h"
#include "host/test_host.h"
#include "plugins/equalizer/params.h"

namespace orvane::equalizer {
namespace {

using testhost::Channels;
using testhost::Host;
using testhost::HostCallKind;
using testhost::InputQueue;
using testhost::Instance;
using testhost::Module;
using testhost::param_value_event;

constexpr double kRate = 48000.0;

using Settings = std::vector<std::pair<uint16_t, double>>;

class EqHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto module = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(module.ok()) << module.error();
    module_ = std::move(*module);
  }
  void TearDown() override {
    inst_.reset();
    host_.reset();
    module_.reset();
  }

  Instance& open() {
    host_ = std::make_unique<Host>();
    inst_ = Instance::create(*module_, *host_, "com.orvane.equalizer");
    EXPECT_NE(inst_, nullptr);
    EXPECT_TRUE(inst_->init());
    return *inst_;
  }

  // Values through the host's flush (inactive) or a block's events (active).
  void set(const Settings& values) {
    InputQueue q;
    for (const auto& [id, v] : values) q.push(param_value_event(id, v));
    inst_->flush(&q);
  }

  double value(uint16_t id) {
    double v = -1e300;
    EXPECT_TRUE(inst_->params()->get_value(inst_->plugin(), id, &v));
    return v;
  }

  uint32_t latency() { return inst_->latency()->get(inst_->plugin()); }

  uint32_t port_count(bool is_input) { return inst_->audio_ports()->count(inst_->plugin(), is_input); }

  // Mono or stereo main ports, one channel each, plus sidechain inputs.
  std::vector<Channels> ports(uint32_t count, uint32_t frames, float fill = 0.0f) {
    return std::vector<Channels>(count, Channels(1, std::vector<float>(frames, fill)));
  }

  // Runs `input` (one mono channel) through in blocks, returns the output.
  std::vector<float> run(const std::vector<float>& input, uint32_t block, const InputQueue* first_events = nullptr) {
    std::vector<float> out;
    for (size_t at = 0; at < input.size(); at += block) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, input.size() - at));
      std::vector<Channels> in = ports(1, n), o = ports(1, n);
      std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), n, in[0][0].begin());
      inst_->process_block(n, in, o, at == 0 ? first_events : nullptr);
      out.insert(out.end(), o[0][0].begin(), o[0][0].end());
    }
    return out;
  }

  std::unique_ptr<Module> module_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<Instance> inst_;
};

std::vector<float> impulse_at(size_t at, size_t length) {
  std::vector<float> x(length, 0.0f);
  x[at] = 1.0f;
  return x;
}

const Settings kSpectralBell = {{pid::of(pid::kOn, 6), 1}, {pid::of(pid::kDyn, 6), 1}};

struct LatencyCase {
  const char* what;
  Settings values;
  uint32_t latency;
  bool pair;  // the impulse leaves as two equal samples at latency - 1 and latency
};

// An impulse leaves at the latency the host reads, in every mode and in
// bypass, each 2048 later with a spectral band.
TEST_F(EqHostTest, AnImpulseLeavesAtTheReportedLatency) {
  const LatencyCase cases[] = {
      {"zero latency", {}, 0, false},
      {"natural phase", {{pid::kProcessingMode, 1}}, 31, true},
      {"linear phase", {{pid::kProcessingMode, 2}}, 3071, false},
      {"zero latency, bypass", {{pid::kBypass, 1}}, 0, false},
      {"natural phase, bypass", {{pid::kProcessingMode, 1}, {pid::kBypass, 1}}, 31, true},
      {"linear phase, bypass", {{pid::kProcessingMode, 2}, {pid::kBypass, 1}}, 3071, false},
  };
  for (const bool spectral : {false, true}) {
    for (const LatencyCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << (spectral ? ", spectral band" : ""));
      open();
      set(c.values);
      if (spectral) set(kSpectralBell);
      const uint32_t want = c.latency + (spectral ? 2048 : 0);
      EXPECT_EQ(latency(), want);
      ASSERT_TRUE(inst_->activate(kRate, 1, 512));
      ASSERT_TRUE(inst_->start_processing());
      const size_t at = 8192;
      const std::vector<float> y = run(impulse_at(at, at + want + 4096), 512);
      const auto peak =
          std::max_element(y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
      const size_t where = static_cast<size_t>(peak - y.begin()) - at;
      if (c.pair) {
        EXPECT_TRUE(where == want - 1 || where == want) << where;
        EXPECT_NEAR(y[at + want - 1], y[at + want], 1e-6f);
        EXPECT_NEAR(y[at + want], 0.634989f, 1e-4f);
      } else {
        EXPECT_EQ(where, want);
        EXPECT_NEAR(y[at + want], 1.0f, 1e-4f);
      }
      inst_->stop_processing();
      inst_->deactivate();
      inst_.reset();
    }
  }
}

// Changing the mode, or "On" of a bell whose "Dyn" is on, while active asks
// the host for a restart on its main thread; after it the host reads the new
// latency, and hears of it once deactivated.
TEST_F(EqHostTest, ALatencyChangeWhileActiveAsksForARestart) {
  struct Case {
    const char* what;
    Settings before;
    Settings change;
    uint32_t latency;
    bool ports_change;
  };
  const Case cases[] = {
      {"processing mode", {}, {{pid::kProcessingMode, 2}}, 3071, false},
      {"On of a dynamic bell", {{pid::of(pid::kDyn, 3), 1}}, {{pid::of(pid::kOn, 3), 1}}, 2048, false},
      {"a band's sidechain source",
       {{pid::of(pid::kOn, 3), 1}, {pid::of(pid::kDyn, 3), 1}, {pid::of(pid::kType, 3), 3}},
       {{pid::of(pid::kDynSource, 3), 1}},
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    set(c.before);
    ASSERT_TRUE(inst_->activate(kRate, 1, 256));
    ASSERT_TRUE(inst_->start_processing());
    host_->clear_calls();
    host_->clear_requests();
    InputQueue q;
    for (const auto& [id, v] : c.change) q.push(param_value_event(id, v));
    std::vector<Channels> in = ports(1, 256), out = ports(1, 256);
    inst_->process_block(256, in, out, &q);
    EXPECT_EQ(host_->count(HostCallKind::latency_changed), 0u) << "told while active";
    inst_->pump_main_thread();
    EXPECT_TRUE(host_->restart_requested());
    EXPECT_EQ(host_->count(HostCallKind::request_restart), 1u);
    EXPECT_TRUE(host_->all_on_main_thread({HostCallKind::request_restart}));
    EXPECT_EQ(latency(), c.latency);
    inst_->stop_processing();
    inst_->deactivate();
    inst_->pump_main_thread();
    EXPECT_EQ(host_->count(HostCallKind::latency_changed), c.ports_change ? 0u : 1u);
    EXPECT_EQ(host_->count(HostCallKind::audio_ports_rescan), c.ports_change ? 1u : 0u);
    EXPECT_TRUE(host_->all_on_main_thread({HostCallKind::latency_changed, HostCallKind::audio_ports_rescan}));
    if (c.ports_change) {
      EXPECT_EQ(port_count(true), 2u);
    }
    // A block that changes nothing that matters asks for nothing.
    host_->clear_calls();
    host_->clear_requests();
    ASSERT_TRUE(inst_->activate(kRate, 1, 256));
    ASSERT_TRUE(inst_->start_processing());
    InputQueue gain;
    gain.push(param_value_event(pid::gain(3), 5));
    inst_->process_block(256, in, out, &gain);
    inst_->pump_main_thread();
    EXPECT_FALSE(host_->restart_requested());
    inst_.reset();
  }
}

// A +6 dB bell at 1 kHz, Q 1, and a slope-2 low shelf: the impulse response
// matches the cookbook cascade at the mode's rate within 0.1 dB from 50 Hz to
// 15 kHz in every mode; the linear-phase one is symmetric about its latency.
TEST_F(EqHostTest, ResponsesMatchTheCookbookInEveryMode) {
  struct Band {
    int type, slope;
    double freq, q, gain;
  };
  const Band bands[] = {{1, 0, 1000, 1, 6}, {3, 2, 200, 0.7, 6}};
  for (const Band& b : bands) {
    for (const uint32_t mode : {0u, 1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "type " << b.type << ", mode " << mode);
      open();
      set({{pid::kProcessingMode, static_cast<double>(mode)},
           {pid::of(pid::kOn, 0), 1},
           {pid::of(pid::kType, 0), static_cast<double>(b.type)},
           {pid::of(pid::kSlope, 0), static_cast<double>(b.slope)},
           {pid::freq(0), b.freq},
           {pid::q(0), b.q},
           {pid::gain(0), b.gain}});
      ASSERT_TRUE(inst_->activate(kRate, 1, 1024));
      ASSERT_TRUE(inst_->start_processing());
      const uint32_t delay = latency();
      const size_t at = 24000;  // after any kernel rebuild
      const size_t length = 16384;
      const std::vector<float> y = run(impulse_at(at, at + delay + length), 1024);
      const size_t start = at + delay - (mode == 2 ? 2048 : mode == 1 ? 31 : 0);
      const std::vector<float> h(y.begin() + static_cast<std::ptrdiff_t>(start), y.end());
      const double rate = mode == 1 ? 2.0 * kRate : kRate;
      const auto want = reference::cascade(b.type, b.slope, rate, b.freq, b.q, b.gain);
      for (double f : reference::log_frequencies(50.0, 15000.0, 48)) {
        EXPECT_NEAR(reference::impulse_response_db(h, f, kRate), reference::response_db(want, f, rate), 0.1)
            << f << " Hz";
      }
      if (mode == 2) {
        const size_t centre = at + delay;
        float peak = 0.0f;
        for (float v : y) peak = std::max(peak, std::fabs(v));
        for (size_t d = 1; d < 2048; ++d) ASSERT_NEAR(y[centre - d], y[centre + d], 1e-3f * peak) << d;
      }
      inst_.reset();
    }
  }
}

// In "Linear Phase" a gain the host automates shows in the response half a
// second of audio later within 0.1 dB, at small and large blocks paced in
// real time.
TEST_F(EqHostTest, LinearPhaseFollowsAutomationWithinHalfASecond) {
  for (const uint32_t block : {64u, 4096u}) {
    SCOPED_TRACE(block);
    open();
    set({{pid::kProcessingMode, 2}, {pid::of(pid::kOn, 0), 1}, {pid::freq(0), 1000}, {pid::gain(0), 0}});
    ASSERT_TRUE(inst_->activate(kRate, 1, block));
    ASSERT_TRUE(inst_->start_processing());
    const size_t total = 48000 * 2;
    const size_t change_at = 48000 / 2;
    std::vector<float> out;
    const auto period = std::chrono::duration<double>(block / kRate);
    auto next = std::chrono::steady_clock::now();
    for (size_t at = 0; at < total; at += block) {
      std::vector<Channels> in = ports(1, block), o = ports(1, block);
      for (uint32_t i = 0; i < block; ++i) in[0][0][i] = 0.5f * std::sin(2.0 * M_PI * 1000.0 * (at + i) / kRate);
      InputQueue q;
      if (at <= change_at && change_at < at + block) q.push(param_value_event(pid::gain(0), 6.0));
      inst_->process_block(block, in, o, &q);
      out.insert(out.end(), o[0][0].begin(), o[0][0].end());
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
    // Half a second after the change (and after the latency), 4800 samples.
    const size_t from = change_at + 24000;
    double sum = 0.0;
    for (size_t i = from; i < from + 4800; ++i) sum += double(out[i]) * out[i];
    const double gain_db = 20.0 * std::log10(std::sqrt(sum / 4800.0) / (0.5 / std::sqrt(2.0)));
    EXPECT_NEAR(gain_db, 6.0, 0.1);
    inst_.reset();
  }
}

// Loud audio, a mode switch, silence and a switch back: no old audio comes
// back, whatever the two modes and with the spectral stage too.
TEST_F(EqHostTest, ModeSwitchesReplayNoOldAudio) {
  for (const bool spectral : {false, true}) {
    for (const uint32_t a : {0u, 1u, 2u}) {
      for (const uint32_t b : {0u, 1u, 2u}) {
        if (a == b) continue;
        SCOPED_TRACE(::testing::Message() << a << " to " << b << (spectral ? ", spectral band" : ""));
        open();
        set({{pid::kProcessingMode, static_cast<double>(a)}, {pid::of(pid::kOn, 0), 1}, {pid::gain(0), 6}});
        if (spectral) set(kSpectralBell);
        ASSERT_TRUE(inst_->activate(kRate, 1, 512));
        ASSERT_TRUE(inst_->start_processing());
        std::mt19937 rng(a * 3 + b);
        std::uniform_real_distribution<float> d(-0.9f, 0.9f);
        std::vector<float> loud(24000);
        for (float& v : loud) v = d(rng);
        run(loud, 512);
        InputQueue to_b, to_a;
        to_b.push(param_value_event(pid::kProcessingMode, b));
        to_a.push(param_value_event(pid::kProcessingMode, a));
        const std::vector<float> silence(12000, 0.0f);
        const std::vector<float> in_b = run(silence, 512, &to_b);
        const std::vector<float> back = run(silence, 512, &to_a);
        // The spectral stage runs in both modes: what it had in flight plays
        // out (its latency, and the frames that still overlap the loud audio).
        const size_t in_flight = spectral ? 2 * 2048 : 0;
        for (size_t i = in_flight; i < in_b.size(); ++i) ASSERT_EQ(in_b[i], 0.0f) << "in the other mode, sample " << i;
        for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], 0.0f) << "after switching back, sample " << i;
        inst_.reset();
      }
    }
  }
}

struct BadEventCase {
  const char* what;
  clap_event_param_value_t event;
  uint16_t id;
  double want;
};

clap_event_param_value_t with_size(clap_event_param_value_t ev, uint32_t size) {
  ev.header.size = size;
  return ev;
}
clap_event_param_value_t with_space(clap_event_param_value_t ev, uint16_t space) {
  ev.header.space_id = space;
  return ev;
}

TEST_F(EqHostTest, BadInputGivesTheRulesAnswerNeverACrash) {
  const BadEventCase events[] = {
      {"above the range", param_value_event(pid::freq(0), 1e9), pid::freq(0), 20000},
      {"below the range", param_value_event(pid::gain(1), -1e9), pid::gain(1), -24},
      {"NaN", param_value_event(pid::gain(2), std::nan("")), pid::gain(2), 0},
      {"minus infinity", param_value_event(pid::kInputGain, -INFINITY), pid::kInputGain, 0},
      {"wrong size", with_size(param_value_event(pid::gain(3), 5), 40), pid::gain(3), 0},
      {"foreign space", with_space(param_value_event(pid::gain(4), 5), 1), pid::gain(4), 0},
      {"unknown id", param_value_event(526, 5), pid::gain(5), 0},
  };
  for (const bool active : {false, true}) {
    open();
    if (active) {
      ASSERT_TRUE(inst_->activate(kRate, 1, 64));
      ASSERT_TRUE(inst_->start_processing());
    }
    for (const BadEventCase& c : events) {
      InputQueue q;
      q.push(c.event);
      if (active) {
        std::vector<Channels> in = ports(1, 64, 0.5f), out = ports(1, 64);
        inst_->process_block(64, in, out, &q);
        for (float v : out[0][0]) ASSERT_TRUE(std::isfinite(v)) << c.what;
      } else {
        inst_->flush(&q);
      }
      EXPECT_EQ(value(c.id), c.want) << c.what << (active ? " (process)" : " (flush)");
    }
    inst_.reset();
  }

  // Port lists a host should not send: silence where input is missing, no
  // sidechain unless complete, never a crash or a non-finite sample.
  open();
  set({{pid::kChannels, 2},
       {pid::of(pid::kOn, 0), 1},
       {pid::of(pid::kDyn, 0), 1},
       {pid::of(pid::kDynSource, 0), 1},
       {pid::of(pid::kType, 0), 3}});
  ASSERT_TRUE(inst_->activate(kRate, 1, 128));
  ASSERT_TRUE(inst_->start_processing());
  struct PortCase {
    const char* what;
    std::vector<uint32_t> in, out;
  };
  const PortCase layouts[] = {
      {"one sidechain port in stereo", {1, 1, 1}, {1, 1}},
      {"no inputs", {}, {1, 1}},
      {"a channelless sidechain port", {1, 1, 0, 1}, {1, 1}},
      {"a channelless main input", {0, 1}, {1, 1}},
      {"no outputs", {1, 1}, {}},
  };
  for (const PortCase& c : layouts) {
    std::vector<Channels> in, out;
    for (uint32_t ch : c.in) in.push_back(Channels(ch, std::vector<float>(128, 0.5f)));
    for (uint32_t ch : c.out) out.push_back(Channels(ch, std::vector<float>(128, 7.0f)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(inst_->process_block(128, in, out), CLAP_PROCESS_CONTINUE) << c.what;
    for (const Channels& port : out)
      for (const auto& ch : port)
        for (float v : ch) ASSERT_TRUE(std::isfinite(v) && v != 7.0f) << c.what;
  }
  inst_.reset();

  // Rates the designs have no room at: activate answers false.
  open();
  for (const double rate : {0.0, 10.0, 44.0, -48000.0, std::nan(""), double{INFINITY}}) {
    EXPECT_FALSE(inst_->activate(rate, 1, 512)) << rate;
  }
  EXPECT_TRUE(inst_->activate(45.0, 1, 64));
  std::vector<Channels> in = ports(1, 64, 0.5f), out = ports(1, 64);
  inst_->process_block(64, in, out);
  for (float v : out[0][0]) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(EqHostTest, ASessionComesBackBitForBitAndBadStatesChangeNothing) {
  open();
  const clap_plugin_params_t* params = inst_->params();
  ASSERT_EQ(params->count(inst_->plugin()), kEqParamCount);
  std::mt19937 rng(42);
  InputQueue q;
  for (uint32_t i = 0; i < kEqParamCount; ++i) {
    clap_param_info_t info;
    ASSERT_TRUE(params->get_info(inst_->plugin(), i, &info));
    std::uniform_real_distribution<double> d(info.min_value, info.max_value);
    q.push(param_value_event(info.id, d(rng)));
  }
  inst_->flush(&q);
  std::vector<double> saved_values(kEqParamCount);
  for (uint32_t id = 0; id < kEqParamCount; ++id) saved_values[id] = value(static_cast<uint16_t>(id));
  testhost::OutStream saved;
  ASSERT_TRUE(inst_->state()->save(inst_->plugin(), saved.clap()));
  const std::string text(saved.bytes().begin(), saved.bytes().end());
  ASSERT_TRUE(text.starts_with("orvane-equalizer-state-v0.2.0\n"));

  Host other_host;
  auto other = Instance::create(*module_, other_host, "com.orvane.equalizer");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->init());
  testhost::InStream in(saved.bytes());
  ASSERT_TRUE(other->state()->load(other->plugin(), in.clap()));
  for (uint32_t id = 0; id < kEqParamCount; ++id) {
    double v = 0.0;
    ASSERT_TRUE(other->params()->get_value(other->plugin(), id, &v));
    EXPECT_EQ(std::memcmp(&v, &saved_values[id], sizeof v), 0) << id;
  }
  other->pump_main_thread();

  // Truncated at every tenth byte, or another plug-in's: refused, nothing changes.
  for (size_t cut = 0; cut < text.size(); cut += text.size() / 10) {
    testhost::InStream truncated(std::string_view(text).substr(0, cut));
    EXPECT_FALSE(other->state()->load(other->plugin(), truncated.clap())) << cut;
  }
  testhost::InStream foreign(std::string_view("orvane-compressor-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{}}"));
  EXPECT_FALSE(other->state()->load(other->plugin(), foreign.clap()));
  for (uint32_t id = 0; id < kEqParamCount; ++id) {
    double v = 0.0;
    ASSERT_TRUE(other->params()->get_value(other->plugin(), id, &v));
    EXPECT_EQ(std::memcmp(&v, &saved_values[id], sizeof v), 0) << id;
  }
  other->destroy();
}

TEST_F(EqHostTest, ParameterTextIsTwoDecimalsAndAPlainNumber) {
  open();
  const clap_plugin_params_t* p = inst_->params();
  char buffer[16];
  ASSERT_TRUE(p->value_to_text(inst_->plugin(), pid::freq(0), 100.0, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "100.00");
  ASSERT_TRUE(p->value_to_text(inst_->plugin(), pid::gain(0), -24.0, buffer, 4));
  EXPECT_STREQ(buffer, "-24");
  ASSERT_TRUE(p->value_to_text(inst_->plugin(), pid::kBypass, 0.5, buffer, 1));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(p->value_to_text(inst_->plugin(), 526, 1.0, buffer, sizeof buffer));
  double v = 0.0;
  EXPECT_TRUE(p->text_to_value(inst_->plugin(), pid::gain(0), "12.5", &v));
  EXPECT_EQ(v, 12.5);
  EXPECT_TRUE(p->text_to_value(inst_->plugin(), pid::freq(0), "3e2", &v));
  EXPECT_EQ(v, 300.0);
  EXPECT_FALSE(p->text_to_value(inst_->plugin(), pid::gain(0), " 12.5", &v));
  EXPECT_FALSE(p->text_to_value(inst_->plugin(), pid::gain(0), "12.5 dB", &v));
}

TEST_F(EqHostTest, PortsFollowChannelsAndTheSidechainBands) {
  struct Case {
    Settings values;
    std::vector<std::string> in, out;
    uint32_t channels;  // of every port
  };
  // A new instance is stereo; each signal is one port of the layout's width.
  const Case cases[] = {
      {{}, {"Main In"}, {"Main Out"}, 2},
      {{{pid::kChannels, 1}}, {"Main In"}, {"Main Out"}, 1},
      {{{pid::of(pid::kOn, 4), 1}, {pid::of(pid::kDyn, 4), 1}, {pid::of(pid::kDynSource, 4), 1}},
       {"Main In", "Sidechain In"},
       {"Main Out"},
       2},
      {{{pid::kChannels, 1}, {pid::of(pid::kOn, 4), 1}, {pid::of(pid::kDyn, 4), 1}, {pid::of(pid::kDynSource, 4), 1}},
       {"Main In", "Sidechain In"},
       {"Main Out"},
       1},
  };
  for (const Case& c : cases) {
    open();
    set(c.values);
    inst_->pump_main_thread();
    for (const bool is_input : {true, false}) {
      const std::vector<std::string>& names = is_input ? c.in : c.out;
      ASSERT_EQ(port_count(is_input), names.size());
      for (uint32_t i = 0; i < names.size(); ++i) {
        clap_audio_port_info_t info{};
        ASSERT_TRUE(inst_->audio_ports()->get(inst_->plugin(), i, is_input, &info));
        EXPECT_EQ(std::string(info.name), names[i]);
        EXPECT_EQ(info.channel_count, c.channels);
        EXPECT_STREQ(info.port_type, c.channels == 2 ? "stereo" : "mono");
        EXPECT_EQ(info.flags, i == 0 ? uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u);
      }
    }
    inst_.reset();
  }
}

TEST_F(EqHostTest, TailIsTwentyMillisecondsAtTheActivatedRate) {
  open();
  EXPECT_EQ(inst_->tail()->get(inst_->plugin()), 960u);
  ASSERT_TRUE(inst_->activate(44100.0, 1, 256));
  EXPECT_EQ(inst_->tail()->get(inst_->plugin()), 882u);
}

// Automating every band kind, switching modes, types, slopes and spectral
// bands, on a stereo instance with a sidechain: no allocation or free after
// warm-up, finite output.
TEST_F(EqHostTest, AutomatingEverythingNeitherAllocatesNorFrees) {
  open();
  set({{pid::kChannels, 2}, {pid::of(pid::kOn, 0), 1}, {pid::of(pid::kDyn, 0), 1}, {pid::of(pid::kDynSource, 0), 1}});
  ASSERT_TRUE(inst_->activate(kRate, 1, 256));
  ASSERT_TRUE(inst_->start_processing());
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> audio(-0.8f, 0.8f);
  const ParamTable table = eq_param_table();
  std::vector<std::unique_ptr<InputQueue>> queues;
  for (int block = 0; block < 1500; ++block) {
    auto q = std::make_unique<InputQueue>();
    for (int e = 0; e < 6; ++e) {
      const ParamSpec& row = table[std::uniform_int_distribution<size_t>(0, table.size() - 1)(rng)];
      if (row.id == pid::kChannels) continue;
      const double v = std::uniform_real_distribution<double>(row.min, row.max)(rng);
      q->push(param_value_event(row.id, v));
    }
    if (block % 100 == 0) q->push(param_value_event(pid::kProcessingMode, (block / 100) % 3));
    queues.push_back(std::move(q));
  }
  std::vector<Channels> in = ports(4, 256), out = ports(2, 256);
  inst_->expect_no_alloc_after_warmup(3);
  for (const auto& q : queues) {
    for (Channels& port : in)
      for (float& v : port[0]) v = audio(rng);
    inst_->process_block(256, in, out, q.get());
    for (const Channels& port : out)
      for (float v : port[0]) ASSERT_TRUE(std::isfinite(v));
  }
  inst_->stop_alloc_check();
}

}  // namespace
}  // namespace orvane::equalizer
