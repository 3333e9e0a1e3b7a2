// The amp modeler through the real orvane.clap and the test host: models of
// every family play as their per-weight reference, block lengths and the
// layer histories' rewind leave no trace, a model at another rate reports
// its latency and survives a reactivation at a third rate with its impulse
// response, broken files leave the playing model alone, and process neither
// allocates nor frees while models and responses come and go.
//
// Models and responses are loaded the way the editor and the state loader do:
// through the slot functions on the instance's shared state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "host/test_host.h"
#include "plugins/modeler/dsp/core.h"
#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/modeler_fixture.h"
#include "plugins/modeler/plugin.h"
#include "plugins/modeler/reference_model.h"
#include "plugins/modeler/shared_state.h"

namespace orvane::testhost {
namespace {

namespace fs = std::filesystem;
using modeler::testing::FileOptions;
using modeler::testing::ModelWriter;
using modeler::testing::PostHeadSpec;
using modeler::testing::ReferenceModel;
using modeler::testing::WaveNetArraySpec;

constexpr clap_id kNoiseGateActive = 6, kToneStack = 7, kIrToggle = 8;
constexpr float kTolerance = 1e-4f;

using modeler::testing::write_float_wav;

std::vector<float> signal(std::size_t n, uint32_t seed = 11) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.5f * std::sin(0.02f * static_cast<float>(i)) + noise(rng);
  return x;
}

class ModelerModule : public ModelerFixture {
 protected:
  ModelerModule() : ModelerFixture("orvane-modeler-test-") {}

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p;
  }

  // Gate, tone stack and response off: the model and the DC blocker remain.
  void model_only(Instance& inst) {
    InputQueue q;
    for (clap_id id : {kNoiseGateActive, kToneStack, kIrToggle}) q.push(param_value_event(id, 0.0));
    inst.flush(&q);
  }

  // The mono signal through the instance in blocks cycling through `blocks`.
  std::vector<float> render(Instance& inst, const std::vector<float>& x, std::vector<uint32_t> blocks = {512}) {
    std::vector<float> y;
    y.reserve(x.size());
    std::size_t k = 0;
    for (std::size_t at = 0; at < x.size();) {
      const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(blocks[k++ % blocks.size()], x.size() - at));
      std::vector<Channels> in(1, Channels(1, std::vector<float>(x.begin() + at, x.begin() + at + n)));
      std::vector<Channels> out(1, Channels(1, std::vector<float>(n, 9.0f)));
      inst.process_block(n, in, out);
      y.insert(y.end(), out[0][0].begin(), out[0][0].end());
      at += n;
    }
    return y;
  }

  // What the chain with only the model on gives: the reference, then the
  // DC blocker.
  static std::vector<float> expected(ReferenceModel& reference, const std::vector<float>& x, float rate) {
    std::vector<float> y(x.size());
    reference.process(x, y);
    modeler::DcBlocker dc;
    dc.set_rate(rate);
    dc.run(y);
    return y;
  }
};

struct Family {
  const char* name;
  std::string doc;
};

std::vector<Family> families() {
  ModelWriter w(21);
  WaveNetArraySpec first;
  first.channels = 5;
  first.dilations = {1, 2, 4, 8, 16};
  first.head_size = 2;
  WaveNetArraySpec second;
  second.input_size = 5;
  second.channels = 3;
  second.dilations = {1, 2};
  WaveNetArraySpec gated = first;
  gated.gated = true;
  gated.bottleneck = 3;
  gated.head1x1_out = 4;
  const std::string plain = w.wavenet({first, second});
  return {
      {"WaveNet plain", plain},
      {"WaveNet gated with post-head", w.wavenet({gated, second}, PostHeadSpec{})},
      {"LSTM", w.lstm(1, 6)},
      {"ConvNet with batch norm", w.convnet(3, {1, 2, 4}, true)},
      {"Linear", w.linear(9, true)},
      {"container inside a container", w.container({{0.5, w.linear(2, true)}, {1.0, w.container({{1.0, plain}})}})},
  };
}

TEST_F(ModelerModule, EveryFamilyPlaysAsItsReference) {
  const std::vector<float> x = signal(4000);
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    auto inst = Instance::create(*module_, host_, "com.orvane.modeler");
    ASSERT_TRUE(inst->init());
    const fs::path path = write("model.nam", f.doc);
    ASSERT_TRUE(modeler::load_model(shared(*inst), path.string(), true)) << *shared(*inst).status_text.get();
    ASSERT_TRUE(inst->activate(48000, 1, 512));
    ASSERT_TRUE(inst->start_processing());
    model_only(*inst);
    const std::vector<float> got = render(*inst, x, {100, 200});
    auto built = modeler::model_from_bytes(f.doc);
    ASSERT_TRUE(built);
    ReferenceModel reference(**built);
    const std::vector<float> want = expected(reference, x, 48000.0f);
    for (std::size_t i = 0; i < x.size(); ++i)
      ASSERT_NEAR(got[i], want[i], kTolerance * (1.0f + std::fabs(want[i]))) << "sample " << i;
  }
}

TEST_F(ModelerModule, BlocksOf100And200GiveWhat300GiveAcrossTheRewind) {
  const std::vector<float> x = signal(65536 + 9000);
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    const fs::path path = write("model.nam", f.doc);
    std::vector<std::vector<float>> outputs;
    for (const std::vector<uint32_t>& blocks : {std::vector<uint32_t>{100, 200}, std::vector<uint32_t>{300}}) {
      auto inst = Instance::create(*module_, host_, "com.orvane.modeler");
      ASSERT_TRUE(inst->init());
      ASSERT_TRUE(modeler::load_model(shared(*inst), path.string(), false));
      ASSERT_TRUE(inst->activate(48000, 1, 300));
      ASSERT_TRUE(inst->start_processing());
      outputs.push_back(render(*inst, x, blocks));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

TEST_F(ModelerModule, LatencyOfAResampledModelAndReactivationAtAnotherRate) {
  const fs::path model = write(
      "double.nam",
      R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[2],"sample_rate":44100})");
  // Recorded at 96 kHz: at 48 kHz it is resampled, at 96 kHz its taps are the file's.
  const fs::path ir = dir_ / "unit.wav";
  write_float_wav(ir, {1.0f}, 96000);
  const clap_plugin_latency_t* latency = inst_->latency();
  ASSERT_NE(latency, nullptr);
  EXPECT_EQ(latency->get(inst_->plugin()), 0u);  // before activation

  ASSERT_TRUE(inst_->activate(48000, 1, 512));
  ASSERT_TRUE(inst_->start_processing());
  InputQueue q;
  q.push(param_value_event(kNoiseGateActive, 0.0));
  q.push(param_value_event(kToneStack, 0.0));
  inst_->flush(&q);
  ASSERT_TRUE(modeler::load_model(shared(), model.string(), true));
  ASSERT_TRUE(modeler::load_ir(shared(), ir.string(), true));
  EXPECT_EQ(latency->get(inst_->plugin()), 0u);  // not taken yet
  render(*inst_, signal(512));
  EXPECT_EQ(latency->get(inst_->plugin()), 27u);
  inst_->pump_main_thread();
  EXPECT_GE(host_.count(HostCallKind::latency_changed) + host_.count(HostCallKind::request_restart), 1u);

  inst_->stop_processing();
  inst_->deactivate();
  ASSERT_TRUE(inst_->activate(96000, 1, 512));
  EXPECT_EQ(latency->get(inst_->plugin()), 40u);
  ASSERT_TRUE(inst_->start_processing());
  // A 1 kHz sine: the model doubles it, the response (a unit impulse, which
  // passes a signal at -18 dB whatever rate it was stored at) scales it, and
  // it comes out 40 samples late.
  std::vector<float> x(9600);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = 0.25f * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) / 96000.0f);
  const std::vector<float> y = render(*inst_, x);
  const float gain = 2.0f * 0.12589254f;
  float worst = 0.0f;
  for (std::size_t i = 4800; i < x.size(); ++i) worst = std::max(worst, std::fabs(y[i] - gain * x[i - 40]));
  EXPECT_LT(worst, 0.02f * gain);
}

TEST_F(ModelerModule, ImpulseResponsesScaleAndDelayAcrossBlocks) {
  const fs::path unit = dir_ / "unit.wav", late = dir_ / "late.wav";
  write_float_wav(unit, {1.0f}, 48000);
  write_float_wav(late, {0.0f, 1.0f}, 48000);
  const std::vector<float> x = signal(3000);
  std::vector<std::vector<float>> outputs;
  for (const fs::path& p : {unit, late}) {
    auto inst = Instance::create(*module_, host_, "com.orvane.modeler");
    ASSERT_TRUE(inst->init());
    ASSERT_TRUE(modeler::load_ir(shared(*inst), p.string(), false));
    ASSERT_TRUE(inst->activate(48000, 1, 128));
    ASSERT_TRUE(inst->start_processing());
    InputQueue q;
    q.push(param_value_event(kNoiseGateActive, 0.0));
    q.push(param_value_event(kToneStack, 0.0));
    inst->flush(&q);
    outputs.push_back(render(*inst, x, {100, 37, 128}));
  }
  // Without a response the chain is the DC blocker alone.
  std::vector<float> dry = x;
  modeler::DcBlocker dc;
  dc.set_rate(48000.0f);
  dc.run(dry);
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(outputs[0][i], 0.12589254f * dry[i], 1e-6f) << i;
  EXPECT_EQ(outputs[1][0], 0.0f);
  for (std::size_t i = 1; i < x.size(); ++i) ASSERT_EQ(outputs[1][i], outputs[0][i - 1]) << i;
}

// One bad input block, as an upstream plug-in's glitch gives it, leaves the
// model, gate and filters as they were before it: everything from the bad
// block on is finite, and the model sounds again (within two blocks: the
// third block after the bad one is not silent, and the last ones play as
// loud as a clean run's).
TEST_F(ModelerModule, AModelPlaysOnAfterABlockOfNaNOrInfinityOrAHugeSample) {
  ModelWriter w(4);
  const fs::path path = write("good.nam", w.wavenet({WaveNetArraySpec{}}));
  ASSERT_TRUE(modeler::load_model(shared(), path.string(), true));
  ASSERT_TRUE(inst_->activate(48000, 1, 256));
  ASSERT_TRUE(inst_->start_processing());
  constexpr std::size_t kBlocks = 60, kBad = 10;
  const std::vector<float> clean = render(*inst_, signal(256 * kBlocks), {256});
  float clean_peak = 0.0f;
  for (std::size_t i = 256 * (kBlocks - 10); i < clean.size(); ++i)
    clean_peak = std::max(clean_peak, std::fabs(clean[i]));
  ASSERT_GT(clean_peak, 0.0f);
  struct Fault {
    const char* what;
    float value;
    bool whole_block;
  };
  const Fault faults[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), true},
                          {"+inf", std::numeric_limits<float>::infinity(), true},
                          {"3.4e38", 3.4e38f, false},
                          {"-FLT_MAX", -std::numeric_limits<float>::max(), false}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    std::vector<float> x = signal(256 * kBlocks);
    for (std::size_t i = 0; i < 256; ++i)
      if (f.whole_block || i == 100) x[256 * kBad + i] = f.value;
    const std::vector<float> y = render(*inst_, x, {256});
    for (std::size_t i = 256 * kBad; i < y.size(); ++i) ASSERT_TRUE(std::isfinite(y[i])) << "frame " << i;
    float third = 0.0f, tail = 0.0f;
    for (std::size_t i = 256 * (kBad + 3); i < 256 * (kBad + 4); ++i) third = std::max(third, std::fabs(y[i]));
    for (std::size_t i = 256 * (kBlocks - 10); i < y.size(); ++i) tail = std::max(tail, std::fabs(y[i]));
    EXPECT_GT(third, 0.0f);
    EXPECT_GT(tail, 0.5f * clean_peak);
  }
}

TEST_F(ModelerModule, BrokenFilesSetTheirStatusAndTheOldModelPlaysOn) {
  ModelWriter w(4);
  const std::string good = w.wavenet({WaveNetArraySpec{}});
  const fs::path good_path = write("good.nam", good);
  ASSERT_TRUE(modeler::load_model(shared(), good_path.string(), true));
  ASSERT_TRUE(inst_->activate(48000, 1, 256));
  ASSERT_TRUE(inst_->start_processing());
  model_only(*inst_);

  const fs::path fifo = dir_ / "fifo.nam";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FileOptions fast;
  fast.sample_rate = 1e12;
  std::string nested = w.linear(1, false);
  for (int i = 0; i < 9; ++i) nested = w.container({{1.0, nested}});
  struct Case {
    const char* name;
    std::string doc;       // written to name; empty: the path exists already
    const char* expected;  // the status after "Failed to load model '<path>': "
  };
  const std::string lstm = w.lstm(1, 4);
  const std::vector<Case> cases = {
      {"old.nam", R"({"version":"0.4.0","architecture":"Linear","config":{},"weights":[]})",
       "unsupported model version 0.4.0. The earliest supported version is 0.5.0. Try either converting the model to "
       "a more recent version, or update your version of the NAM plugin."},
      {"other.nam", R"({"version":"0.5.0","architecture":"Transformer","config":{},"weights":[]})",
       "unsupported architecture Transformer"},
      {"short.nam", ModelWriter::with_weight_change(lstm, -2), "invalid model config: LSTM head underflow"},
      {"empty.nam",
       [&] {
         WaveNetArraySpec none;
         none.channels = 0;
         return w.wavenet({none});
       }(),
       "invalid model config: WaveNet layer: channels must be at least 1"},
      {"long.nam", ModelWriter::with_weight_change(lstm, 2),
       "invalid model config: LSTM weight mismatch: 2 weights remaining"},
      {"dilation.nam",
       R"({"version":"0.5.0","architecture":"WaveNet","config":{"layers":[{"input_size":1,"condition_size":1,"channels":2,"head_size":1,"activation":"Tanh","kernel_size":2,"dilations":[2147483648]}]},"weights":[]})",
       "invalid model config: WaveNet layer: (kernel_size - 1) x dilation 2147483648 exceeds 65536"},
      {"rate.nam", w.lstm(1, 4, fast), "invalid model config: sample_rate 1e+12 outside 8000 to 384000 Hz"},
      {"nested.nam", nested, "invalid model config: SlimmableContainer: containers nested deeper than 8"},
      {"garbage.nam", "{", nullptr},
      {"fifo.nam", "", "failed to read model: not a regular file"},
      {"missing.nam", "", "failed to read model: No such file or directory (os error 2)"},
  };
  auto good_model = modeler::model_from_bytes(good);
  ASSERT_TRUE(good_model);
  ReferenceModel reference(**good_model);
  modeler::DcBlocker dc;
  dc.set_rate(48000.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = c.doc.empty() ? dir_ / c.name : write(c.name, c.doc);
    const std::size_t logged = host_.count(HostCallKind::log);
    EXPECT_FALSE(modeler::load_model(shared(), p.string(), true));
    // The host's log hears of it once, naming the file.
    const std::vector<HostCall> lines = host_.calls_of(HostCallKind::log);
    ASSERT_EQ(lines.size(), logged + 1);
    EXPECT_NE(lines.back().text.find(p.string()), std::string::npos) << lines.back().text;
    const std::optional<std::string> status = shared().status_text.get();
    ASSERT_TRUE(status);
    const std::string prefix = "Failed to load model '" + p.string() + "': ";
    ASSERT_EQ(status->rfind(prefix, 0), 0u) << *status;
    if (c.expected != nullptr) {
      EXPECT_EQ(status->substr(prefix.size()), c.expected);
    }
    EXPECT_EQ(shared().model_path.get(), good_path.string());
    const std::vector<float> x = signal(256, static_cast<uint32_t>(status->size()));
    const std::vector<float> got = render(*inst_, x);
    std::vector<float> want(x.size());
    reference.process(x, want);
    dc.run(want);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(got[i], want[i], kTolerance * (1.0f + std::fabs(want[i])));
  }
  // Impulse responses: a file that is no audio, and a FIFO.
  const fs::path text = write("text.wav", "not audio at all");
  EXPECT_FALSE(modeler::load_ir(shared(), text.string(), true));
  EXPECT_EQ(
      shared().status_text.get()->rfind("Failed to load IR '" + text.string() + "': failed to probe IR file: ", 0), 0u)
      << *shared().status_text.get();
  const fs::path ir_fifo = dir_ / "fifo.wav";
  ASSERT_EQ(::mkfifo(ir_fifo.c_str(), 0600), 0);
  const std::size_t logged = host_.count(HostCallKind::log);
  EXPECT_FALSE(modeler::load_ir(shared(), ir_fifo.string(), true));
  ASSERT_EQ(host_.count(HostCallKind::log), logged + 1);
  EXPECT_NE(host_.calls_of(HostCallKind::log).back().text.find(ir_fifo.string()), std::string::npos);
  EXPECT_EQ(*shared().status_text.get(),
            "Failed to load IR '" + ir_fifo.string() + "': failed to open IR file: not a regular file");
}

TEST_F(ModelerModule, ProcessNeitherAllocatesNorFreesWhileModelsAndResponsesComeAndGo) {
  ModelWriter w(8);
  const fs::path a = write("a.nam", w.wavenet({WaveNetArraySpec{}}, PostHeadSpec{}));
  FileOptions at44;
  at44.sample_rate = 44100.0;
  const fs::path b = write("b.nam", w.lstm(1, 8, at44));
  const fs::path c = write("c.nam", w.convnet(3, {1, 2}, true));
  const fs::path ir1 = dir_ / "one.wav", ir2 = dir_ / "two.wav";
  write_float_wav(ir1, std::vector<float>(300, 0.01f), 44100);
  write_float_wav(ir2, {0.0f, 1.0f}, 48000);
  ASSERT_TRUE(inst_->activate(48000, 1, 512));
  ASSERT_TRUE(inst_->start_processing());
  const std::vector<float> x = signal(512);
  render(*inst_, x);
  inst_->expect_no_alloc_after_warmup(0);
  const std::vector<std::function<void()>> steps = {
      [&] { modeler::load_model(shared(), a.string(), true); },
      [&] { modeler::load_ir(shared(), ir1.string(), true); },
      [&] {
        modeler::load_model(shared(), b.string(), true);
        modeler::load_ir(shared(), ir2.string(), true);
      },
      [&] { modeler::clear_model(shared(), true); },
      [&] { inst_->reset(); },
      [&] { modeler::load_model(shared(), c.string(), true); },
      [&] { modeler::clear_ir(shared(), true); },
      [&] {
        modeler::load_model(shared(), a.string(), true);
        modeler::clear_model(shared(), true);
        modeler::load_model(shared(), b.string(), true);
      },
  };
  for (const auto& step : steps) {
    step();
    for (int i = 0; i < 3; ++i) {
      render(*inst_, x);
      EXPECT_EQ(inst_->last_allocations(), 0u);
    }
    inst_->pump_main_thread();  // frees what the audio thread handed back
  }
}

TEST_F(ModelerModule, ValueTextsAndTypedValues) {
  const clap_plugin_params_t* p = inst_->params();
  struct Case {
    clap_id id;
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {0, "1e1", 10.0},         {0, " 1", std::nullopt}, {0, "nan", std::nullopt},
      {5, "inf", std::nullopt}, {6, "On", 1.0},          {6, "yes", std::nullopt},
      {6, "2", std::nullopt},   {13, "BAND EQ", 1.0},    {13, "band  eq", std::nullopt},
      {11, "calibrated", 2.0},  {11, "1", 1.0},          {12, "Shelf", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -1.0;
    EXPECT_EQ(p->text_to_value(inst_->plugin(), c.id, c.text, &v), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(v, *c.value);
    }
  }
  struct Text {
    clap_id id;
    double value;
    const char* text;
  };
  const Text texts[] = {{6, 0.5, "On"},      {6, 0.4999, "Off"},   {11, 2.6, "3"},     {11, 1.5, "Calibrated"},
                        {12, -0.4, "Shelf"}, {1, -80.0, "-80.00"}, {10, 12.0, "12.00"}};
  for (const Text& t : texts) {
    char buf[64];
    ASSERT_TRUE(p->value_to_text(inst_->plugin(), t.id, t.value, buf, sizeof buf));
    EXPECT_STREQ(buf, t.text);
  }
  const clap_plugin_tail_t* tail = inst_->tail();
  EXPECT_EQ(tail->get(inst_->plugin()), 96000u);
  ASSERT_TRUE(inst_->activate(44100, 1, 64));
  EXPECT_EQ(tail->get(inst_->plugin()), 88200u);
}

}  // namespace
}  // namespace orvane::testhost
