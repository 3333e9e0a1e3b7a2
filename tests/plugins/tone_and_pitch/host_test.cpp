// The tone and pitch plug-ins through the real orvane.clap, as a host drives
// them: every row automated at 44.1, 96 and 192 kHz with finite output and no
// allocation after warm-up; states that round-trip into a fresh instance; and
// malformed, foreign and truncated states refused without changing anything.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/test_host.h"

namespace orvane::testhost {
namespace {

// The plug-ins of this family whose engines are built.
const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = {"saturator", "formant", "tuner", "random", "vocoder"};
  return k;
}

class ToneAndPitch : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
  }
  void TearDown() override { module_.reset(); }

  std::unique_ptr<Instance> open(Host& host) {
    auto inst = Instance::create(*module_, host, "com.orvane." + GetParam());
    if (inst == nullptr || !inst->init()) {
      ADD_FAILURE() << "cannot open " << GetParam();
      return nullptr;
    }
    return inst;
  }

  std::unique_ptr<Module> module_;
};

std::vector<uint32_t> port_shape(const Instance& inst, bool is_input) {
  std::vector<uint32_t> shape;
  const clap_plugin_audio_ports_t* ports = inst.audio_ports();
  const uint32_t n = ports->count(inst.plugin(), is_input);
  for (uint32_t i = 0; i < n; ++i) {
    clap_audio_port_info_t info{};
    EXPECT_TRUE(ports->get(inst.plugin(), i, is_input, &info));
    shape.push_back(info.channel_count);
  }
  return shape;
}

std::vector<Channels> make_ports(const std::vector<uint32_t>& shape, uint32_t frames) {
  std::vector<Channels> ports;
  for (uint32_t channels : shape) ports.emplace_back(channels, std::vector<float>(frames, 0.0f));
  return ports;
}

std::vector<clap_param_info_t> param_infos(const Instance& inst) {
  std::vector<clap_param_info_t> infos;
  const clap_plugin_params_t* params = inst.params();
  const uint32_t n = params->count(inst.plugin());
  for (uint32_t i = 0; i < n; ++i) {
    clap_param_info_t info{};
    EXPECT_TRUE(params->get_info(inst.plugin(), i, &info));
    infos.push_back(info);
  }
  return infos;
}

// Stepped rows go through every value, the others through minimum, default,
// maximum and two values between.
std::vector<double> sweep(const clap_param_info_t& info) {
  std::vector<double> values;
  if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0) {
    for (double v = std::ceil(info.min_value); v <= info.max_value; v += 1.0) values.push_back(v);
    return values;
  }
  const double span = info.max_value - info.min_value;
  return {info.min_value, info.default_value, info.max_value, info.min_value + 0.37 * span,
          info.min_value + 0.81 * span};
}

bool all_finite(const std::vector<Channels>& ports) {
  for (const Channels& port : ports)
    for (const auto& channel : port)
      for (float s : channel)
        if (!std::isfinite(s)) return false;
  return true;
}

TEST_P(ToneAndPitch, EveryRowAutomatedAtEveryRateStaysFiniteWithoutAllocating) {
  constexpr uint32_t kFrames = 256;
  for (const double rate : {44100.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    Host host;
    auto inst = open(host);
    ASSERT_NE(inst, nullptr);
    const std::vector<clap_param_info_t> infos = param_infos(*inst);
    ASSERT_TRUE(inst->activate(rate, 1, kFrames));
    ASSERT_TRUE(inst->start_processing());
    std::vector<Channels> in = make_ports(port_shape(*inst, true), kFrames);
    std::vector<Channels> out = make_ports(port_shape(*inst, false), kFrames);
    std::vector<std::unique_ptr<InputQueue>> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(std::make_unique<InputQueue>());
    for (const clap_param_info_t& info : infos) {
      for (const double v : sweep(info)) {
        // Each value held for a few blocks, so that glides and analyses run.
        auto q = std::make_unique<InputQueue>();
        q->push(param_value_event(info.id, v, kFrames / 3));
        blocks.push_back(std::move(q));
        for (int i = 0; i < 3; ++i) blocks.push_back(std::make_unique<InputQueue>());
      }
    }
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    double phase = 0.0;
    OutputQueue events;
    inst->expect_no_alloc_after_warmup(4);
    for (size_t b = 0; b < blocks.size(); ++b) {
      // A loud tone with noise: loud enough for every analysis to run.
      for (Channels& port : in)
        for (auto& channel : port)
          for (uint32_t i = 0; i < kFrames; ++i)
            channel[i] = static_cast<float>(0.6 * std::sin(phase + 2.0 * M_PI * 220.0 * i / rate)) + noise(rng);
      phase += 2.0 * M_PI * 220.0 * kFrames / rate;
      events.clear();
      ASSERT_NE(inst->process_block(kFrames, in, out, blocks[b].get(), &events), CLAP_PROCESS_ERROR);
      ASSERT_TRUE(all_finite(out)) << "block " << b;
    }
    inst->stop_alloc_check();
  }
}

std::vector<uint8_t> save(Instance& inst) {
  OutStream out;
  EXPECT_TRUE(inst.state()->save(inst.plugin(), out.clap()));
  return out.bytes();
}

// Moves every row off its default (to 0.3 of its range, whole for stepped
// rows) through the host's flush.
void move_every_row(Instance& inst) {
  InputQueue q;
  for (const clap_param_info_t& info : param_infos(inst)) {
    double v = info.min_value + 0.3 * (info.max_value - info.min_value);
    if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0) v = std::round(v);
    q.push(param_value_event(info.id, v));
  }
  inst.flush(&q);
}

TEST_P(ToneAndPitch, StateRoundTripsIntoAFreshInstance) {
  Host host;
  auto a = open(host);
  ASSERT_NE(a, nullptr);
  move_every_row(*a);
  const std::vector<uint8_t> bytes = save(*a);
  Host host_b;
  auto b = open(host_b);
  ASSERT_NE(b, nullptr);
  InStream in(bytes);
  ASSERT_TRUE(b->state()->load(b->plugin(), in.clap()));
  for (const clap_param_info_t& info : param_infos(*a)) {
    double va = 0, vb = 0;
    ASSERT_TRUE(a->params()->get_value(a->plugin(), info.id, &va));
    ASSERT_TRUE(b->params()->get_value(b->plugin(), info.id, &vb));
    EXPECT_EQ(va, vb) << info.name;
    EXPECT_NE(vb, info.default_value) << info.name << " did not move";
  }
  EXPECT_EQ(save(*b), bytes);
}

TEST_P(ToneAndPitch, MalformedForeignAndTruncatedStatesFailAndChangeNothing) {
  Host host;
  auto inst = open(host);
  ASSERT_NE(inst, nullptr);
  move_every_row(*inst);
  const std::vector<uint8_t> good = save(*inst);
  const std::string text(good.begin(), good.end());
  const std::string header = "orvane-" + GetParam() + "-state-v0.1.0\n";
  const std::vector<std::string> bad = {
      "",
      "{",
      text.substr(0, text.size() / 2),
      text.substr(0, text.size() - 1),
      "orvane-delay-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{}}",
      header + "[1,2,3]",
      header + "{\"version\":\"0.1.0\",\"params\":{\"a\":\"b\"}}",
      header + "{\"version\":\"0.1.0\",\"params\":{},\"params\":{}}",
      header + "{\"version\":\"0.1.0\",\"params\":7}",
      std::string("\xff\xfe", 2) + text,
  };
  for (const std::string& b : bad) {
    SCOPED_TRACE(b);
    InStream in(b);
    EXPECT_FALSE(inst->state()->load(inst->plugin(), in.clap()));
    EXPECT_EQ(save(*inst), good) << "a failed load changed the state";
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, ToneAndPitch, ::testing::ValuesIn(keys()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace orvane::testhost
