// The limiter through the real orvane.clap and the test host, as a DAW drives
// it: the ceiling holds on hard material at every detector setting, true
// peak holds intersample peaks, the delay is the latency the host reads, the
// host hears of latency and layout changes, one peak's reduction and
// release, texts, odd blocks and automation without allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "host/instance_fixture.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr const char* kId = "com.orvane.limiter";

constexpr clap_id kGain = 0, kCeiling = 1, kLookahead = 2, kAttack = 3, kRelease = 4, kLinkTransients = 5,
                  kLinkRelease = 6, kChannels = 7, kOutputVolume = 8, kMode = 9, kEnvelope = 10, kWindow = 11,
                  kTruePeak = 12;

struct Stereo {
  std::vector<float> left, right;
};

class LimiterModule : public InstanceFixture {
 protected:
  LimiterModule() : InstanceFixture(kId) {}

  uint32_t latency() { return inst_->latency()->get(inst_->plugin()); }
  void start(double rate, uint32_t max_frames) {
    ASSERT_TRUE(inst_->activate(rate, 1, max_frames));
    ASSERT_TRUE(inst_->start_processing());
  }
  void stop() {
    inst_->stop_processing();
    inst_->deactivate();
    inst_->pump_main_thread();
  }

  // Runs a signal through the ports in blocks (the right channel only where
  // there are two ports); returns what came out.
  // The right channel: the main port's second, or a second one-channel port.
  static std::vector<float>* right_of(std::vector<Channels>& ports) {
    if (!ports.empty() && ports[0].size() > 1) return &ports[0][1];
    if (ports.size() > 1 && !ports[1].empty()) return &ports[1][0];
    return nullptr;
  }

  Stereo render(const Stereo& signal, uint32_t block, const InputQueue* first = nullptr) {
    Stereo result;
    for (size_t at = 0; at < signal.left.size(); at += block) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, signal.left.size() - at));
      std::vector<Channels> in = ports(true, n), out = ports(false, n, 7.0f);
      std::copy_n(signal.left.begin() + at, n, in[0][0].begin());
      if (std::vector<float>* r = right_of(in)) std::copy_n(signal.right.begin() + at, n, r->begin());
      inst_->process_block(n, in, out, at == 0 ? first : nullptr);
      result.left.insert(result.left.end(), out[0][0].begin(), out[0][0].end());
      if (const std::vector<float>* r = right_of(out)) result.right.insert(result.right.end(), r->begin(), r->end());
    }
    return result;
  }
};

Stereo silence(size_t n) { return {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)}; }

float peak_of(const std::vector<float>& x, size_t from = 0) {
  float p = 0.0f;
  for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

// The largest magnitude of the signal between its samples, read at eight
// points per sample with a 128-tap Blackman-windowed sinc: a reference far
// finer than any meter under test.
double oversampled_peak(const std::vector<float>& x, size_t from, size_t to) {
  constexpr int kHalf = 64;
  double peak = 0.0;
  for (size_t n = std::max<size_t>(from, kHalf); n + kHalf < std::min(to, x.size()); ++n) {
    for (int p = 0; p < 8; ++p) {
      const double t = p / 8.0;
      double y = 0.0;
      for (int k = -kHalf + 1; k <= kHalf; ++k) {
        const double d = k - t;
        const double sinc = std::fabs(d) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
        const double u = (d + kHalf) / (2.0 * kHalf);
        const double w =
            0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * u) + 0.08 * std::cos(4.0 * std::numbers::pi * u);
        y += x[n + k] * sinc * w;
      }
      peak = std::max(peak, std::fabs(y));
    }
  }
  return peak;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

// At +20 dB, on white noise, impulse trains and a full-scale square wave, no
// output sample passes the ceiling once the makeup has brought the ceiling
// back to full scale, for every detector, both attacks and three windows.
TEST_F(LimiterModule, NoSampleEverPassesTheCeilingOnHardMaterial) {
  constexpr size_t kLength = 4800;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  struct Material {
    const char* name;
    Stereo signal;
  };
  std::vector<Material> materials(3);
  materials[0].name = "noise";
  materials[1].name = "impulse trains";
  materials[2].name = "square";
  for (size_t i = 0; i < kLength; ++i) {
    materials[0].signal.left.push_back(unit(rng));
    materials[0].signal.right.push_back(unit(rng));
    materials[1].signal.left.push_back(i % 97 == 0 ? ((i / 97) % 2 ? -1.0f : 1.0f) : 0.0f);
    materials[1].signal.right.push_back(i % 131 == 5 ? 1.0f : 0.0f);
    materials[2].signal.left.push_back((i / 50) % 2 ? -1.0f : 1.0f);
    materials[2].signal.right.push_back((i / 37) % 2 ? 1.0f : -1.0f);
  }
  set({{kGain, 20.0}});
  start(48000, 512);
  for (const double ceiling : {0.0, -3.0}) {
    for (const double true_peak : {0.0, 1.0, 2.0, 3.0}) {
      for (const double attack : {0.0, 10.0}) {
        for (const double window : {0.0, 25.0, 100.0}) {
          InputQueue settings;
          for (const auto& [id, v] :
               {std::pair{kCeiling, ceiling}, {kTruePeak, true_peak}, {kAttack, attack}, {kWindow, window}})
            settings.push(param_value_event(id, v));
          for (const Material& m : materials) {
            SCOPED_TRACE(::testing::Message() << m.name << ", ceiling " << ceiling << " dB, true peak " << true_peak
                                              << ", attack " << attack << " ms, window " << window << " %");
            inst_->reset();
            const Stereo out = render(m.signal, 512, &settings);
            // Full scale, up to the float rounding of ceiling times makeup.
            EXPECT_LE(peak_of(out.left), 1.0000001f);
            EXPECT_LE(peak_of(out.right), 1.0000001f);
            EXPECT_GT(peak_of(out.left), 0.5f) << "the limiter silenced its input";
          }
        }
      }
    }
  }
  stop();
}

// A quarter-rate sine at 45 degrees has its peaks halfway between samples,
// 3 dB above its sample peaks. 6 dB over the ceiling, with 8x true peak its
// oversampled output peak settles within 0.1 dB of the ceiling; without true
// peak the samples are held at the ceiling and the peaks between them pass
// it by about 3 dB.
TEST_F(LimiterModule, TruePeakHoldsThePeaksBetweenSamples) {
  constexpr double kCeilingDb = -6.0;
  const double amplitude = 2.0 * std::pow(10.0, kCeilingDb / 20.0);
  constexpr size_t kLength = 24000;
  Stereo sine;
  for (size_t n = 0; n < kLength; ++n) {
    const float x = static_cast<float>(amplitude * std::sin(std::numbers::pi / 2.0 * n + std::numbers::pi / 4.0));
    sine.left.push_back(x);
    sine.right.push_back(x);
  }
  set({{kCeiling, kCeilingDb}});
  start(48000, 512);
  for (const double true_peak : {3.0, 0.0}) {
    SCOPED_TRACE(::testing::Message() << "true peak " << true_peak);
    InputQueue q;
    q.push(param_value_event(kTruePeak, true_peak));
    inst_->reset();
    const Stereo out = render(sine, 512, &q);
    // The ceiling is back at full scale after the makeup.
    const double over = db(oversampled_peak(out.left, 4800, kLength));
    if (true_peak == 3.0) {
      EXPECT_NEAR(over, 0.0, 0.1);
    } else {
      EXPECT_NEAR(over, 3.01, 0.1);
      EXPECT_LE(peak_of(out.left), 1.0000001f);
    }
  }
  stop();
}

// A small impulse leaves exactly at the latency the host reads, whatever the
// detector; lookahead 0, 1 and 20 ms at 48 and 44.1 kHz.
TEST_F(LimiterModule, TheDelayIsTheReportedLatency) {
  struct Case {
    double rate, ms;
    uint32_t samples;
  };
  const Case cases[] = {{48000, 0, 8}, {48000, 1, 56}, {48000, 20, 968}, {44100, 20, 890}, {44100, 1, 52}};
  // Before the first activation the latency is figured at 48 kHz.
  EXPECT_EQ(latency(), 56u);
  set({{kLookahead, 20.0}});
  EXPECT_EQ(latency(), 968u);
  for (const Case& c : cases) {
    for (const double true_peak : {0.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << c.ms << " ms at " << c.rate << " Hz, true peak " << true_peak);
      set({{kLookahead, c.ms}, {kTruePeak, true_peak}});
      start(c.rate, 256);
      ASSERT_NE(inst_->latency(), nullptr);
      EXPECT_EQ(latency(), c.samples);
      Stereo impulse = silence(2048);
      impulse.left[0] = 0.1f;
      impulse.right[0] = -0.1f;
      const Stereo out = render(impulse, 256);
      for (size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], i == c.samples ? 0.1f : 0.0f) << "sample " << i;
        ASSERT_EQ(out.right[i], i == c.samples ? -0.1f : 0.0f) << "sample " << i;
      }
      stop();
    }
  }
}

// A lookahead change while active: no latency call while active, a restart
// request on the main thread, the new figure and one latency call once
// restarted. A change that keeps the sample count, and a True Peak change,
// tell the host nothing.
TEST_F(LimiterModule, LatencyChangesReachTheHostOnTheMainThread) {
  start(48000, 256);
  host_.clear_calls();
  host_.clear_requests();
  InputQueue same;
  same.push(param_value_event(kLookahead, 1.0));
  same.push(param_value_event(kTruePeak, 3.0));
  render(silence(256), 256, &same);
  inst_->pump_main_thread();
  EXPECT_FALSE(host_.restart_requested());

  InputQueue change;
  change.push(param_value_event(kLookahead, 10.0));
  render(silence(256), 256, &change);
  inst_->pump_main_thread();
  EXPECT_TRUE(host_.restart_requested());
  EXPECT_EQ(host_.count(HostCallKind::latency_changed), 0u);
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::request_restart}));
  EXPECT_EQ(latency(), 488u);
  stop();
  EXPECT_EQ(host_.count(HostCallKind::latency_changed), 1u);

  // Inactive: a state load that moves the lookahead tells the host at once.
  host_.clear_calls();
  InStream state(std::string_view("{\"params\":{\"Lookahead\":20.0}}"));
  ASSERT_TRUE(inst_->state()->load(inst_->plugin(), state.clap()));
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::latency_changed), 1u);
  EXPECT_EQ(latency(), 968u);
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::latency_changed, HostCallKind::audio_ports_rescan}));
}

// The ports follow "Channels" (one main port each way, "stereo" with two
// channels or "mono" with one), and the host hears
// of every new layout: a host event inactive and active (a restart then), a
// state load.
TEST_F(LimiterModule, PortsFollowChannelsAndTheHostIsToldToRescan) {
  auto names = [&](bool is_input) {
    std::vector<std::string> out;
    const clap_plugin_audio_ports_t* p = inst_->audio_ports();
    for (uint32_t i = 0; i < p->count(inst_->plugin(), is_input); ++i) {
      clap_audio_port_info_t info{};
      EXPECT_TRUE(p->get(inst_->plugin(), i, is_input, &info));
      EXPECT_EQ(info.flags, i == 0 ? uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u);
      EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
      out.push_back(std::string(info.name) + "/" + std::to_string(info.channel_count) + "/" + info.port_type);
    }
    return out;
  };
  EXPECT_EQ(names(true), (std::vector<std::string>{"Main In/2/stereo"}));
  EXPECT_EQ(names(false), (std::vector<std::string>{"Main Out/2/stereo"}));
  clap_audio_port_info_t info{};
  EXPECT_FALSE(inst_->audio_ports()->get(inst_->plugin(), 1, true, &info));

  set({{kChannels, 1}});
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 1u);
  EXPECT_EQ(names(true), (std::vector<std::string>{"Main In/1/mono"}));
  EXPECT_EQ(names(false), (std::vector<std::string>{"Main Out/1/mono"}));
  set({{kChannels, 1}});  // no news
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 1u);

  start(48000, 64);
  InputQueue stereo;
  stereo.push(param_value_event(kChannels, 2));
  std::vector<Channels> in = ports(true, 64), out = ports(false, 64);
  inst_->process_block(64, in, out, &stereo);
  inst_->pump_main_thread();
  EXPECT_TRUE(host_.restart_requested());
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 1u);
  stop();
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 2u);
  EXPECT_EQ(names(false), (std::vector<std::string>{"Main Out/2/stereo"}));

  InStream mono(std::string_view("orvane-limiter-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{\"Channels\":1.0}}"));
  ASSERT_TRUE(inst_->state()->load(inst_->plugin(), mono.clap()));
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 3u);
  EXPECT_EQ(names(true), (std::vector<std::string>{"Main In/1/mono"}));
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::audio_ports_rescan, HostCallKind::request_restart}));
}

// One sample at twice the ceiling (Window 100 %, Attack 0, no true peak) on
// a quiet probe: the peak leaves exactly at the ceiling, and the gain then
// recovers no faster than 24 dB per release time. Linked at 100 %, the
// other channel's probe is reduced alike; at 0 % it passes untouched.
TEST_F(LimiterModule, OnePeakIsHeldAtTheCeilingAndReleasedAtTheReleaseRate) {
  constexpr float kProbe = 0.01f;
  constexpr double kReleaseMs = 20.0;
  constexpr uint32_t kLatency = 56;
  Stereo signal{std::vector<float>(9600, kProbe), std::vector<float>(9600, kProbe)};
  signal.left[100] = 2.0f;
  set({{kWindow, 100.0}, {kAttack, 0.0}, {kRelease, kReleaseMs}});
  start(48000, 480);
  for (const double link : {100.0, 0.0}) {
    SCOPED_TRACE(::testing::Message() << "linking " << link << " %");
    InputQueue q;
    q.push(param_value_event(kLinkTransients, link));
    q.push(param_value_event(kLinkRelease, link));
    inst_->reset();
    const Stereo out = render(signal, 480, &q);
    const size_t at = 100 + kLatency;
    EXPECT_FLOAT_EQ(out.left[at], 1.0f);
    const double rise_per_sample = 24.0 / (48000.0 * kReleaseMs / 1000.0);
    double previous = db(out.left[at + 1] / kProbe);
    EXPECT_LT(previous, -5.9);
    for (size_t i = at + 2; i < out.left.size(); ++i) {
      const double gain = db(out.left[i] / kProbe);
      ASSERT_LE(gain - previous, rise_per_sample + 1e-4) << "sample " << i;
      previous = gain;
    }
    EXPECT_NEAR(previous, 0.0, 1e-4) << "not recovered";
    for (size_t i = kLatency; i < out.right.size(); ++i) {
      if (link == 100.0 && i == at) {
        ASSERT_NEAR(out.right[i], kProbe * 0.5f, 1e-8f);
      } else if (link == 100.0) {
        ASSERT_EQ(out.right[i], out.left[i]) << "sample " << i;
      } else {
        ASSERT_EQ(out.right[i], kProbe) << "sample " << i;
      }
    }
  }
  stop();
}

TEST_F(LimiterModule, TextsThroughTheHost) {
  const clap_plugin_params_t* params = inst_->params();
  const clap_plugin_t* p = inst_->plugin();
  ASSERT_EQ(params->count(p), 13u);
  clap_param_info_t info{};
  ASSERT_TRUE(params->get_info(p, kTruePeak, &info));
  EXPECT_STREQ(info.name, "True Peak");
  EXPECT_STREQ(info.module, "Envelope");
  EXPECT_EQ(info.flags, uint32_t{CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS | CLAP_PARAM_IS_STEPPED |
                                 CLAP_PARAM_IS_ENUM});
  ASSERT_TRUE(params->get_info(p, kLinkTransients, &info));
  EXPECT_STREQ(info.name, "Channel Linking Transients");
  EXPECT_EQ(info.flags, uint32_t{CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS});

  struct ToText {
    clap_id id;
    double v;
    const char* text;
  };
  const ToText to_text[] = {
      {kGain, 0.25, "0.2 dB"},     {kGain, 0.35, "0.3 dB"},
      {kGain, -0.04, "0.0 dB"},    {kOutputVolume, -90, "-90.0 dB"},
      {kRelease, 250, "250.0 ms"}, {kLookahead, 0.05, "0.1 ms"},
      {kWindow, 2.5, "2%"},        {kWindow, 3.5, "4%"},
      {kLinkRelease, 100, "100%"}, {kChannels, 1, "Mono"},
      {kChannels, 1.5, "Stereo"},  {kChannels, 0.4, "0"},
      {kChannels, 3, "3"},         {kTruePeak, 2.6, "8x"},
      {kTruePeak, -1, "8x"},       {kTruePeak, 0.4, "Off"},
      {kTruePeak, 1, "2x"},        {kTruePeak, 2, "4x"},
      {kMode, 7, "1 (Discrete)"},  {kEnvelope, 1, "1 (Raised Cosine)"},
      {kCeiling, NAN, "NaN dB"},   {kTruePeak, NAN, "Off"},
      {kChannels, NAN, "NaN"},     {kAttack, INFINITY, "inf ms"},
  };
  for (const ToText& c : to_text) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_TRUE(params->value_to_text(p, c.id, c.v, buf, sizeof buf));
    EXPECT_STREQ(buf, c.text) << "id " << c.id << " value " << c.v;
  }
  char small[4];
  ASSERT_TRUE(params->value_to_text(p, kRelease, 250, small, sizeof small));
  EXPECT_STREQ(small, "250");
  EXPECT_FALSE(params->value_to_text(p, 13, 1.0, small, sizeof small));

  struct FromText {
    clap_id id;
    const char* text;
    std::optional<double> value;
  };
  const FromText from_text[] = {
      {kGain, "-3 dB", -3},
      {kGain, "-3dB", -3},
      {kGain, " -3 db ", -3},
      {kGain, "\t-3.0 dB\n", -3},
      {kGain, "\xC2\xA0-3 dB", -3},
      {kGain, "-3 DB", std::nullopt},
      {kGain, "-3 dbdB", std::nullopt},
      {kGain, "-3 dBdb", -3},
      {kCeiling, "-1.5dBdB", -1.5},
      {kRelease, "250ms", 250},
      {kRelease, "250 ms", 250},
      {kRelease, "250 MS", std::nullopt},
      {kWindow, "25%", 25},
      {kWindow, "25 %", 25},
      {kLinkTransients, "50%%", 50},
      {kChannels, "Stereo", 2},
      {kChannels, "STEREO", 2},
      {kChannels, "2", 2},
      {kChannels, "mono", 1},
      {kChannels, "1.5", 1.5},
      {kTruePeak, "8x", 3},
      {kTruePeak, "8", 3},
      {kTruePeak, "4", 2},
      {kTruePeak, "OFF", 0},
      {kTruePeak, "1x", 0},
      {kTruePeak, "1", 1},
      {kTruePeak, "3", 3},
      {kMode, "1 (Discrete)", std::nullopt},
      {kMode, "1", 1},
      {kLookahead, "1e1", 10},
      {kLookahead, "inf", std::nullopt},
      {kGain, "nan dB", std::nullopt},
      {kGain, "", std::nullopt},
      {kGain, "dB", std::nullopt},
      {kRelease,
       "\xFF"
       "1",
       std::nullopt},
  };
  for (const FromText& c : from_text) {
    double v = -12345.0;
    EXPECT_EQ(params->text_to_value(p, c.id, c.text, &v), c.value.has_value())
        << "id " << c.id << " '" << c.text << "'";
    if (c.value) {
      EXPECT_EQ(v, *c.value) << "id " << c.id << " '" << c.text << "'";
    }
  }
  double v = 0.0;
  EXPECT_FALSE(params->text_to_value(p, 13, "1", &v));
  EXPECT_FALSE(params->text_to_value(p, kGain, nullptr, &v));
}

// Host values are held to their rows and snapped to their steps; a value
// that is not finite is ignored; one made while its gesture is open is
// dropped, not deferred.
TEST_F(LimiterModule, HostValuesAreNormalisedAndNonFiniteOnesIgnored) {
  set({{kLookahead, 3.37}, {kGain, -120}, {kCeiling, NAN}, {kRelease, INFINITY}, {kTruePeak, 2.6}, {13, 1.0}});
  EXPECT_EQ(value(kLookahead), 0.1 * 34);
  EXPECT_EQ(value(kGain), -90.0);
  EXPECT_EQ(value(kCeiling), 0.0);
  EXPECT_EQ(value(kRelease), 250.0);
  EXPECT_EQ(value(kTruePeak), 3.0);
  InputQueue gesture;
  gesture.push(gesture_begin_event(kWindow));
  gesture.push(param_value_event(kWindow, 80.0));
  inst_->flush(&gesture);
  EXPECT_EQ(value(kWindow), 25.0);
  InputQueue end;
  end.push(gesture_end_event(kWindow));
  inst_->flush(&end);
  EXPECT_EQ(value(kWindow), 25.0);
}

// Blocks a host may send: no ports at all, or ports without channels. They
// crash nothing and write nothing they should not; the next ordinary block
// runs as usual.
TEST_F(LimiterModule, BlocksWithoutUsablePortsAreSafe) {
  set({{kLookahead, 0.0}});
  start(48000, 128);
  inst_->expect_no_alloc_after_warmup(1);
  std::vector<Channels> none;
  EXPECT_EQ(inst_->process_block(128, none, none), CLAP_PROCESS_CONTINUE);
  for (const bool is_input : {true, false}) {
    for (const uint32_t port : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << (is_input ? "input " : "output ") << port << " without channels");
      inst_->reset();
      // A host that splits left and right into two one-channel ports.
      std::vector<Channels> in(2, Channels(1, std::vector<float>(128, 0.5f)));
      std::vector<Channels> out(2, Channels(1, std::vector<float>(128, 7.0f)));
      BlockOptions options;
      options.faults.push_back({is_input, port, BufferFault::zero_channels_null_data});
      EXPECT_EQ(inst_->process_block(128, in, out, nullptr, nullptr, options), CLAP_PROCESS_CONTINUE);
      // Port 0 without channels: nothing to process. Port 1 without: the
      // first pair runs as mono; the other output keeps what the host left.
      EXPECT_EQ(out[0][0][64], port == 0 ? 7.0f : 0.5f);
      EXPECT_EQ(out[1][0][64], 7.0f);
    }
  }
  std::vector<Channels> in = ports(true, 128, 0.25f), out = ports(false, 128, 7.0f);
  inst_->process_block(128, in, out);
  EXPECT_EQ(out[0][1][127], 0.25f);
}

// A host automating True Peak, Lookahead and "Channels" every block, at
// +20 dB on noise: no allocation or free after warm-up, a finite output
// within full scale.
TEST_F(LimiterModule, AutomatingTheDetectorLookaheadAndChannelsNeverAllocates) {
  set({{kGain, 20.0}, {kWindow, 100.0}});
  start(48000, 256);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::unique_ptr<InputQueue>> queues;
  for (int b = 0; b < 200; ++b) {
    auto q = std::make_unique<InputQueue>();
    const uint32_t t = static_cast<uint32_t>(unit(rng) * 255);
    q->push(param_value_event(kTruePeak, b % 4, t));
    q->push(param_value_event(kLookahead, unit(rng) * 20.0, t));
    q->push(param_value_event(kChannels, 1 + (b / 3) % 2, t));
    queues.push_back(std::move(q));
  }
  std::vector<Channels> in = ports(true, 256), out = ports(false, 256);
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(in[0].size(), 2u) << "one stereo main port";
  inst_->expect_no_alloc_after_warmup(3);
  for (const auto& q : queues) {
    for (Channels& port : in)
      for (std::vector<float>& ch : port)
        for (float& s : ch) s = static_cast<float>(unit(rng) * 2.0 - 1.0);
    inst_->process_block(256, in, out, q.get());
    for (const Channels& port : out)
      for (const std::vector<float>& ch : port)
        for (float s : ch) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0000001f) << s;
  }
  inst_->stop_alloc_check();
  stop();
}

// Non-finite input samples are silence to the limiter: they neither come
// out nor disturb what follows.
TEST_F(LimiterModule, NonFiniteInputIsSilence) {
  set({{kLookahead, 0.0}});
  start(48000, 64);
  Stereo signal{std::vector<float>(256, 0.25f), std::vector<float>(256, 0.25f)};
  signal.left[10] = NAN;
  signal.right[20] = INFINITY;
  signal.right[21] = -INFINITY;
  const Stereo out = render(signal, 64);
  for (size_t i = 8; i < 256; ++i) {
    ASSERT_EQ(out.left[i], i == 18 ? 0.0f : 0.25f) << i;
    ASSERT_EQ(out.right[i], i == 28 || i == 29 ? 0.0f : 0.25f) << i;
  }
  stop();
}

}  // namespace
}  // namespace orvane::testhost
