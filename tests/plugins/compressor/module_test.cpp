// The compressor through the real orvane.clap and the test host, as a DAW
// drives it: a neutral setting is flat at every band count and blend, the
// gain computer's figures on a square wave, the lookahead as reported
// latency, texts, odd blocks, foreign states and automation without
// allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "host/instance_fixture.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr const char* kId = "com.orvane.compressor";

// Ids of the compressor's parameters used here.
constexpr clap_id kDryGain = 2, kWetGain = 3, kBypass = 5, kLookahead = 34, kTopology = 36, kChannels = 37,
                  kBandCount = 44;
constexpr clap_id kSplits[] = {6, 7, 8, 42, 43};
constexpr clap_id kThreshold[] = {9, 15, 21, 27, 45, 52};
constexpr clap_id kRatio[] = {10, 16, 22, 28, 46, 53};
constexpr clap_id kKnee[] = {13, 19, 25, 31, 49, 56};
constexpr clap_id kRange[] = {38, 39, 40, 41, 51, 58};

class CompressorModule : public InstanceFixture {
 protected:
  CompressorModule() : InstanceFixture(kId) {}

  // Runs `signal` through every port in blocks; returns output port 0.
  std::vector<float> render(const std::vector<float>& signal, uint32_t block, const InputQueue* first = nullptr) {
    std::vector<float> result;
    for (size_t at = 0; at < signal.size(); at += block) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, signal.size() - at));
      std::vector<Channels> in = ports(true, n), out = ports(false, n, 7.0f);
      for (Channels& port : in) std::copy_n(signal.begin() + at, n, port[0].begin());
      inst_->process_block(n, in, out, at == 0 ? first : nullptr);
      for (size_t p = 1; p < out.size(); ++p) EXPECT_EQ(out[p][0], out[0][0]) << "port " << p << " differs";
      result.insert(result.end(), out[0][0].begin(), out[0][0].end());
    }
    return result;
  }
};

// With every band neutral (range 0), the output's magnitude response is flat
// within 0.01 dB from 20 Hz to 20 kHz for one to six bands, both topologies,
// sorted, unsorted and equal splits, and dry/wet blends 0/1, 1/2 and 1/0.
TEST_F(CompressorModule, NeutralBandsAreFlatAtEveryBandCountTopologySplitAndBlend) {
  struct SplitSet {
    const char* what;
    double hz[5];
  };
  const SplitSet split_sets[] = {
      {"defaults", {120, 1000, 6000, 10000, 14000}},
      {"unsorted", {400, 250, 1500, 20, 19000}},
      {"equal", {300, 300, 5000, 5000, 5000}},
  };
  const double blends[][2] = {{0, 1}, {0.5, 0.5}, {1, 0}};
  constexpr uint32_t kLength = 16384;
  constexpr uint32_t kBlock = 1024;
  set({{kChannels, 2}});
  for (int b = 0; b < 6; ++b) set({{kRange[b], 0.0}, {kThreshold[b], -52.5}, {kRatio[b], 100.0}});
  ASSERT_TRUE(inst_->activate(48000, 1, kBlock));
  ASSERT_TRUE(inst_->start_processing());
  FftProcessor fft(kLength);
  std::vector<float> magnitude(kLength / 2 + 1);
  std::vector<float> impulse(kLength, 0.0f);
  impulse[0] = 1.0f;
  const uint32_t first_bin = static_cast<uint32_t>(std::ceil(20.0 * kLength / 48000.0));
  const uint32_t last_bin = static_cast<uint32_t>(std::floor(20000.0 * kLength / 48000.0));

  for (int bands = 1; bands <= 6; ++bands) {
    for (int topology = 0; topology <= 1; ++topology) {
      for (const SplitSet& splits : split_sets) {
        for (const auto& blend : blends) {
          SCOPED_TRACE(::testing::Message() << bands << " bands, topology " << topology << ", " << splits.what
                                            << " splits, dry " << blend[0] << " wet " << blend[1]);
          InputQueue settings;
          settings.push(param_value_event(kBandCount, bands));
          settings.push(param_value_event(kTopology, topology));
          settings.push(param_value_event(kDryGain, blend[0]));
          settings.push(param_value_event(kWetGain, blend[1]));
          for (int s = 0; s < 5; ++s) settings.push(param_value_event(kSplits[s], splits.hz[s]));
          render(std::vector<float>(kBlock, 0.0f), kBlock, &settings);
          inst_->reset();
          const std::vector<float> response = render(impulse, kBlock);
          fft_forward(fft, response.data(), kLength, magnitude.data(), static_cast<uint32_t>(magnitude.size()));
          float worst = 0.0f;
          uint32_t worst_bin = 0;
          for (uint32_t k = first_bin; k <= last_bin; ++k) {
            const float db = 20.0f * std::log10(magnitude[k]);
            if (std::fabs(db) > std::fabs(worst)) {
              worst = db;
              worst_bin = k;
            }
          }
          EXPECT_LE(std::fabs(worst), 0.01f) << worst << " dB at " << worst_bin * 48000.0 / kLength << " Hz";
        }
      }
    }
  }
}

// One band at 4:1, threshold -20 dB, hard knee, range -12 dB: a -10 dBFS
// square wave settles 7.5 dB lower, a 0 dBFS one 12 dB lower (the range).
TEST_F(CompressorModule, SquareWavesSettleOnTheGainComputersFigures) {
  set({{kThreshold[0], -20}, {kRatio[0], 4}, {kKnee[0], 0}, {kRange[0], -12}});
  ASSERT_TRUE(inst_->activate(48000, 1, 512));
  ASSERT_TRUE(inst_->start_processing());
  for (const double level_db : {-10.0, 0.0}) {
    inst_->reset();
    const float a = static_cast<float>(std::pow(10.0, level_db / 20.0));
    std::vector<float> square(96000);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 == 0 ? a : -a;
    const std::vector<float> out = render(square, 512);
    const double change = 20.0 * std::log10(std::fabs(out.back()) / a);
    EXPECT_NEAR(change, level_db == 0.0 ? -12.0 : -7.5, 0.01) << level_db << " dBFS";
  }
}

// Through one neutral band an impulse comes out exactly at the latency the
// host reads; a change while active asks for a restart on the main thread.
TEST_F(CompressorModule, LookaheadIsTheReportedLatency) {
  struct Case {
    double rate, ms;
    uint32_t samples;
  };
  const Case cases[] = {{48000, 0, 0}, {48000, 5, 240}, {48000, 20, 960}, {44100, 20, 882}};
  set({{kRange[0], 0.0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ms << " ms at " << c.rate << " Hz");
    set({{kLookahead, c.ms}});
    ASSERT_TRUE(inst_->activate(c.rate, 1, 256));
    ASSERT_TRUE(inst_->start_processing());
    ASSERT_NE(inst_->latency(), nullptr);
    EXPECT_EQ(inst_->latency()->get(inst_->plugin()), c.samples);
    std::vector<float> impulse(2048, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> out = render(impulse, 256);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i == c.samples ? 1.0f : 0.0f) << "sample " << i;
    inst_->stop_processing();
    inst_->deactivate();
    inst_->pump_main_thread();
  }

  // A change while active: no latency call while active, a restart request
  // made on the main thread, the new figure once restarted.
  set({{kLookahead, 0.0}});
  inst_->pump_main_thread();
  ASSERT_TRUE(inst_->activate(48000, 1, 256));
  ASSERT_TRUE(inst_->start_processing());
  host_.clear_calls();
  host_.clear_requests();
  InputQueue change;
  change.push(param_value_event(kLookahead, 10.0));
  render(std::vector<float>(256, 0.0f), 256, &change);
  inst_->pump_main_thread();
  EXPECT_TRUE(host_.restart_requested());
  EXPECT_EQ(host_.count(HostCallKind::latency_changed), 0u);
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::request_restart}));
  EXPECT_EQ(inst_->latency()->get(inst_->plugin()), 480u);
  inst_->stop_processing();
  inst_->deactivate();
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::latency_changed), 1u);
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::latency_changed}));
}

// The ports follow "Channels": one main port each way, "stereo" with two
// channels (a new instance) or "mono" with one. A change from the host while
// active asks for a restart, not a rescan.
TEST_F(CompressorModule, PortsFollowChannels) {
  // Each port as "name/channels/type".
  auto names = [&](bool is_input) {
    std::vector<std::string> out;
    const clap_plugin_audio_ports_t* p = inst_->audio_ports();
    for (uint32_t i = 0; i < p->count(inst_->plugin(), is_input); ++i) {
      clap_audio_port_info_t info{};
      EXPECT_TRUE(p->get(inst_->plugin(), i, is_input, &info));
      EXPECT_EQ(info.flags, i == 0 ? uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u);
      EXPECT_EQ(info.id, i);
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

  ASSERT_TRUE(inst_->activate(48000, 1, 64));
  ASSERT_TRUE(inst_->start_processing());
  InputQueue mono;
  mono.push(param_value_event(kChannels, 2));
  std::vector<Channels> in = ports(true, 64), out = ports(false, 64);
  inst_->process_block(64, in, out, &mono);
  inst_->pump_main_thread();
  EXPECT_TRUE(host_.restart_requested());
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 1u);
  inst_->stop_processing();
  inst_->deactivate();
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 2u);
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::audio_ports_rescan, HostCallKind::request_restart}));
}

TEST_F(CompressorModule, TextsAndInfoThroughTheHost) {
  const clap_plugin_params_t* params = inst_->params();
  const clap_plugin_t* p = inst_->plugin();
  ASSERT_EQ(params->count(p), 59u);
  clap_param_info_t info{};
  ASSERT_TRUE(params->get_info(p, kWetGain, &info));
  EXPECT_STREQ(info.name, "Wet Gain");
  EXPECT_EQ(info.default_value, 1.0);
  EXPECT_EQ(info.max_value, 1.0);
  EXPECT_EQ(value(kWetGain), 1.0);
  ASSERT_TRUE(params->get_info(p, 53, &info));
  EXPECT_STREQ(info.name, "Band 6 Ratio");
  EXPECT_STREQ(info.module, "Band 6");
  EXPECT_EQ(info.flags, uint32_t{CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS});

  struct ToText {
    clap_id id;
    double v;
    const char* text;
  };
  for (const ToText& c :
       {ToText{kLookahead, 1.5, "1.50 ms"}, ToText{35, 3, "BT +6dB"}, ToText{kThreshold[2], -3, "-3.0 dB"},
        ToText{kSplits[1], 1000, "1000 Hz"}, ToText{kBypass, 1, "On"}}) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_TRUE(params->value_to_text(p, c.id, c.v, buf, sizeof buf));
    EXPECT_STREQ(buf, c.text);
  }
  char small[4];
  ASSERT_TRUE(params->value_to_text(p, kLookahead, 12.5, small, sizeof small));
  EXPECT_STREQ(small, "12.");

  double v = 0.0;
  EXPECT_TRUE(params->text_to_value(p, kThreshold[1], " -12 dB ", &v));
  EXPECT_EQ(v, -12.0);
  EXPECT_TRUE(params->text_to_value(p, 35, "mt +3db", &v));
  EXPECT_EQ(v, 2.0);
  EXPECT_FALSE(params->text_to_value(p, kBypass, "0.0", &v));
  EXPECT_FALSE(params->text_to_value(p, kThreshold[0], "nan dB", &v));
  EXPECT_FALSE(params->text_to_value(p, 59, "1", &v));
}

// Blocks a host may send: no ports at all, or ports without channels. They
// change no audio and crash nothing; the next ordinary block runs as usual.
TEST_F(CompressorModule, BlocksWithoutUsablePortsChangeNothing) {
  set({{kChannels, 2}});
  ASSERT_TRUE(inst_->activate(48000, 1, 128));
  ASSERT_TRUE(inst_->start_processing());
  inst_->expect_no_alloc_after_warmup(1);
  std::vector<Channels> none;
  EXPECT_EQ(inst_->process_block(128, none, none), CLAP_PROCESS_CONTINUE);
  for (const bool is_input : {true, false}) {
    for (const uint32_t port : {0u, 1u}) {
      // A host that splits left and right into two one-channel ports.
      std::vector<Channels> in(2, Channels(1, std::vector<float>(128, 0.5f)));
      std::vector<Channels> out(2, Channels(1, std::vector<float>(128, 7.0f)));
      BlockOptions options;
      options.faults.push_back({is_input, port, BufferFault::zero_channels_null_data});
      EXPECT_EQ(inst_->process_block(128, in, out, nullptr, nullptr, options), CLAP_PROCESS_CONTINUE);
      // Port 0 without channels: nothing to process. Port 1 without: the
      // first pair runs as mono.
      const float want = port == 0 ? 7.0f : 0.5f;
      EXPECT_NEAR(out[0][0][64], want, 0.01f) << (is_input ? "input " : "output ") << port;
    }
  }
  std::vector<Channels> in = ports(true, 128, 0.25f), out = ports(false, 128, 7.0f);
  inst_->process_block(128, in, out);
  EXPECT_NEAR(out[0][1][127], 0.25f, 0.01f);
}

TEST_F(CompressorModule, ForeignOrTruncatedStatesChangeNothing) {
  set({{kBandCount, 3}, {kChannels, 2}, {kLookahead, 4}});
  const clap_plugin_state_t* state = inst_->state();
  OutStream saved;
  ASSERT_TRUE(state->save(inst_->plugin(), saved.clap()));
  const std::string good(saved.bytes().begin(), saved.bytes().end());
  inst_->pump_main_thread();
  host_.clear_calls();
  for (const std::string& text :
       {std::string("orvane-limiter-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{\"Band Count\":6}}"),
        good.substr(0, good.size() - 2), good.substr(0, 31)}) {
    InStream in(text);
    EXPECT_FALSE(state->load(inst_->plugin(), in.clap())) << text;
    OutStream again;
    ASSERT_TRUE(state->save(inst_->plugin(), again.clap()));
    EXPECT_EQ(std::string(again.bytes().begin(), again.bytes().end()), good);
  }
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 0u);
  EXPECT_EQ(host_.count(HostCallKind::latency_changed), 0u);
}

// A host automating the crossover, band count, topology and lookahead every
// block, in mono and stereo: no allocation or free after warm-up and a
// finite output.
TEST_F(CompressorModule, AutomatingTheCrossoverAndLookaheadNeverAllocates) {
  for (const double channels : {1.0, 2.0}) {
    SCOPED_TRACE(channels);
    set({{kChannels, channels}});
    ASSERT_TRUE(inst_->activate(48000, 1, 256));
    ASSERT_TRUE(inst_->start_processing());
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::unique_ptr<InputQueue>> queues;
    for (int b = 0; b < 300; ++b) {
      auto q = std::make_unique<InputQueue>();
      const uint32_t t = static_cast<uint32_t>(unit(rng) * 255);
      q->push(param_value_event(kSplits[b % 5], 20.0 + unit(rng) * 19980.0, t));
      q->push(param_value_event(kBandCount, 1 + b % 6, t));
      q->push(param_value_event(kTopology, (b / 6) % 2, t));
      q->push(param_value_event(kLookahead, unit(rng) * 20.0, t));
      queues.push_back(std::move(q));
    }
    std::vector<Channels> in = ports(true, 256), out = ports(false, 256);
    inst_->expect_no_alloc_after_warmup(3);
    for (const auto& q : queues) {
      for (Channels& port : in)
        for (float& s : port[0]) s = static_cast<float>(unit(rng) * 2.0 - 1.0);
      inst_->process_block(256, in, out, q.get());
      for (const Channels& port : out)
        for (float s : port[0]) ASSERT_TRUE(std::isfinite(s));
    }
    inst_->stop_alloc_check();
    inst_->stop_processing();
    inst_->deactivate();
    inst_->pump_main_thread();
  }
}

}  // namespace
}  // namespace orvane::testhost
