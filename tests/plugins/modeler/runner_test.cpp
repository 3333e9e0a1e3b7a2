// A model at another rate than the host's: latency, block lengths, and the
// chain's small stages (noise gate, tone stack, impulse response).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <string>

#include "plugins/modeler/dsp/core.h"
#include "plugins/modeler/dsp/ir.h"
#include "plugins/modeler/dsp/runner.h"
#include "plugins/modeler/model_writer.h"

namespace orvane::modeler {
namespace {

using testing::FileOptions;
using testing::ModelWriter;

std::unique_ptr<NamModel> identity_model(std::optional<double> rate) {
  FileOptions o;
  o.sample_rate = rate;
  std::string doc =
      R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[1])";
  if (rate) doc += ",\"sample_rate\":" + std::to_string(*rate);
  auto m = model_from_bytes(doc + "}");
  EXPECT_TRUE(m) << m.error().text();
  return std::move(*m);
}

TEST(ModelRunner, LatencyFollowsTheRates) {
  struct Case {
    std::optional<double> model_rate;
    float host;
    uint32_t latency;
  };
  const Case cases[] = {
      {std::nullopt, 48000, 0}, {48000, 48000, 0}, {44100, 48000, 27}, {48000, 44100, 25}, {44100, 96000, 40}};
  for (const Case& c : cases) {
    auto r = runner_new(identity_model(c.model_rate), c.host);
    EXPECT_EQ(r->runner_latency, c.latency) << c.host;
  }
  auto r = runner_new(identity_model(44100), 48000);
  runner_set_host_rate(*r, 96000);
  EXPECT_EQ(r->runner_latency, 40u);
}

// Through an identity model, a 44.1 kHz runner on a 48 kHz host delays a
// sine by its latency and otherwise passes it.
TEST(ModelRunner, ResampledIdentityDelaysBySomeLatencyAndKeepsTheSignal) {
  auto r = runner_new(identity_model(44100), 48000);
  const uint32_t latency = r->runner_latency;
  std::vector<float> x(48000), y(48000);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
  for (std::size_t at = 0; at < x.size(); at += 512) {
    const std::size_t n = std::min<std::size_t>(512, x.size() - at);
    runner_process(*r, std::span(x).subspan(at, n), std::span(y).subspan(at, n));
  }
  double err = 0.0;
  for (std::size_t i = 2000; i < x.size(); ++i)
    err = std::max(err, static_cast<double>(std::fabs(y[i] - x[i - latency])));
  EXPECT_LT(err, 0.02);
}

// The converter's table of weights gives what evaluating the window at every
// output gives, within -120 dB of the signal, for the rates it is built for;
// rates whose ratio needs too many phases keep the direct evaluation.
TEST(StreamingResampler, TableMatchesTheDirectWindowWithin120Db) {
  struct Case {
    double in, out;
    bool tabled;
  };
  const Case cases[] = {{44100, 48000, true}, {48000, 44100, true},    {96000, 48000, true},
                        {48000, 96000, true}, {192000, 48000, true},   {48000, 192000, true},
                        {22050, 48000, true}, {48000, 48000.5, false}, {48000, 44099, false}};
  std::vector<float> x(20000);
  uint32_t seed = 1;
  for (std::size_t i = 0; i < x.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    x[i] = 0.5f * std::sin(0.031f * static_cast<float>(i)) + 0.4f * noise;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
    StreamingResampler tabled, direct;
    tabled.set_rates(c.in, c.out);
    direct.set_rates(c.in, c.out, false);
    EXPECT_EQ(tabled.phases != 0, c.tabled);
    EXPECT_EQ(direct.phases, 0u);
    tabled.reset();
    direct.reset();
    std::vector<float> a, b;
    for (std::size_t i = 0; i < x.size(); ++i) {
      tabled.push(x[i]);
      direct.push(x[i]);
      while (!tabled.output.empty()) a.push_back(tabled.output.pop());
      while (!direct.output.empty()) b.push_back(direct.output.pop());
      if (i % 700 == 0) {
        tabled.rebase();
        direct.rebase();
      }
    }
    // An output whose position the direct form accumulates a rounding above
    // a whole input index may come one input later; none is lost.
    ASSERT_LE(std::max(a.size(), b.size()) - std::min(a.size(), b.size()), 1u);
    // Every input but the last half window's gives its outputs.
    EXPECT_NEAR(static_cast<double>(b.size()), static_cast<double>(x.size()) * c.out / c.in,
                13.0 * std::max(1.0, c.out / c.in));
    double worst = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
      largest = std::max(largest, std::fabs(static_cast<double>(b[i])));
    }
    EXPECT_GT(largest, 0.5);
    EXPECT_LE(worst, 1e-6 * largest);
  }
  // Back and forth between rates: the table follows.
  StreamingResampler r;
  r.set_rates(48000, 44100);
  r.set_rates(44100, 48000);
  EXPECT_EQ(r.phases, 160u);
  EXPECT_EQ(r.step_whole, 0u);
  EXPECT_EQ(r.step_phase, 147u);
}

TEST(ImpulseResponse, GainDelayAndLength) {
  struct Case {
    std::vector<float> samples;
    float rate;
    std::vector<float> in, out;
  };
  const float g48 = 0.12589254f;
  const Case cases[] = {
      {{1.0f}, 48000, {1, 2, -1}, {g48, 2 * g48, -g48}},
      {{0.0f, 1.0f}, 48000, {1, 2, 3}, {0, g48, 2 * g48}},
      // A unit impulse passes a signal unchanged at any rate: the same level.
      {{1.0f}, 96000, {1}, {g48}},
  };
  for (const Case& c : cases) {
    auto ir = make_impulse_response(c.samples, c.rate, c.rate, 4);
    std::vector<float> block = c.in;
    ir_convolve(*ir, block);
    for (std::size_t i = 0; i < block.size(); ++i) EXPECT_FLOAT_EQ(block[i], c.out[i]);
  }
  // [0, 1] delays by one sample across blocks and across compactions.
  auto delay = make_impulse_response({0.0f, 1.0f}, 48000, 48000, 3);
  float previous = 0.0f;
  for (int i = 0; i < 500; ++i) {
    float block[3] = {static_cast<float>(3 * i + 1), static_cast<float>(3 * i + 2), static_cast<float>(3 * i + 3)};
    ir_convolve(*delay, block);
    EXPECT_FLOAT_EQ(block[0], previous * g48);
    EXPECT_FLOAT_EQ(block[1], static_cast<float>(3 * i + 1) * g48);
    previous = static_cast<float>(3 * i + 3);
  }
  auto long_ir = make_impulse_response(std::vector<float>(10000, 0.5f), 48000, 48000, 64);
  EXPECT_EQ(long_ir->taps.size(), kMaxIrTaps);
  auto resampled = make_impulse_response(std::vector<float>(441, 1.0f), 44100, 48000, 64);
  EXPECT_NEAR(static_cast<double>(resampled->taps.size()), 480.0, 2.0);
}

// A long response file is decoded only as far as 8192 taps at any host rate
// from 8 kHz need, and gives the same taps as the whole file would.
TEST(ImpulseResponse, LongFilesAreDecodedOnlyAsFarAsTheTapsNeed) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orvane-modeler-ir-" + std::to_string(::getpid()) + ".wav");
  std::vector<float> samples(480000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.001f * static_cast<float>(i));
  modeler::testing::write_float_wav(path, samples, 48000);
  auto ir = load_ir_file(path, 48000.0f, 512);
  std::filesystem::remove(path);
  ASSERT_TRUE(ir) << ir.error();
  EXPECT_LT((*ir)->samples.size(), samples.size() / 4);
  auto whole = make_impulse_response(samples, 48000.0f, 48000.0f, 512);
  EXPECT_EQ((*ir)->taps, whole->taps);
}

// The same cabinet stored at 48 and at 96 kHz (each file the filter's own
// samples at its rate: twice as many, half as large) plays at one level at
// every host rate, through the files and the loader.
TEST(ImpulseResponse, LevelDoesNotDependOnTheRateTheFileWasStoredAt) {
  const auto response_at = [](double rate) {
    std::vector<float> ir(static_cast<std::size_t>(rate * 0.05));
    for (std::size_t i = 0; i < ir.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      ir[i] = static_cast<float>(std::exp(-t / 0.004) * std::cos(2.0 * std::numbers::pi * 900.0 * t) * 2000.0 / rate);
    }
    ir[0] *= 0.5f;  // the trapezoid rule: both rates then sample one filter closely
    return ir;
  };
  // RMS of a 300 Hz sine through the response, after its first 0.1 s.
  const auto level_db = [](ImpulseResponse& ir, float host_rate) {
    std::vector<float> x(static_cast<std::size_t>(host_rate * 0.3));
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 300.0 * static_cast<double>(i) / host_rate));
    for (std::size_t at = 0; at < x.size(); at += 512)
      ir_convolve(ir, std::span(x).subspan(at, std::min<std::size_t>(512, x.size() - at)));
    double sum = 0.0;
    const std::size_t from = static_cast<std::size_t>(host_rate * 0.1);
    for (std::size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(sum / static_cast<double>(x.size() - from));
  };
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string tag = std::to_string(::getpid());
  const std::filesystem::path at48 = dir / ("orvane-modeler-ir48-" + tag + ".wav");
  const std::filesystem::path at96 = dir / ("orvane-modeler-ir96-" + tag + ".wav");
  modeler::testing::write_float_wav(at48, response_at(48000.0), 48000);
  modeler::testing::write_float_wav(at96, response_at(96000.0), 96000);
  auto reference = load_ir_file(at48, 48000.0f, 512);
  ASSERT_TRUE(reference) << reference.error();
  const double want = level_db(**reference, 48000.0f);
  struct Case {
    const std::filesystem::path* file;
    float host_rate;
  };
  const Case cases[] = {{&at96, 48000.0f}, {&at96, 96000.0f}, {&at48, 96000.0f}, {&at96, 44100.0f}, {&at48, 44100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file->filename().string() + " at " + std::to_string(c.host_rate));
    auto ir = load_ir_file(*c.file, c.host_rate, 512);
    ASSERT_TRUE(ir) << ir.error();
    EXPECT_NEAR(level_db(**ir, c.host_rate), want, 0.1);
  }
  std::filesystem::remove(at48);
  std::filesystem::remove(at96);
}

TEST(NoiseGate, ClosedInSilenceOpensOnATone) {
  NoiseGate gate;
  gate.init(48000, 48000);
  std::vector<float> silence(4800, 0.0f);
  gate.detect(-80.0f, silence);
  EXPECT_FLOAT_EQ(gate.outputs[silence.size() - 1], -160.0f);
  std::vector<float> tone(4800);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  gate.detect(-80.0f, tone);
  EXPECT_EQ(gate.outputs[tone.size() - 1], 0.0f);
  EXPECT_TRUE(gate.holding);  // opening ends in the hold
  // A tone that stops: once the level has fallen below the threshold and the
  // hold has passed, the gate closes towards its floor.
  gate.detect(-80.0f, std::vector<float>(48000, 0.0f));
  EXPECT_FALSE(gate.holding);
  EXPECT_LT(gate.outputs.back(), -100.0f);
}

TEST(ToneStack, FlatKnobsPassTheSignalAndBassBoostsLows) {
  for (bool band : {false, true}) {
    ToneStack ts;
    ts.bass_band = ts.treble_band = band;
    ts.update();
    std::vector<float> x = {1, -0.5f, 0.25f, 0, 0.7f};
    const std::vector<float> in = x;
    ts.run(x);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], in[i], 1e-5f);  // rounding of the cancelling terms
  }
  ToneStack ts;
  ts.bass = 10.0f;
  ts.update();
  std::vector<float> low(48000);
  for (std::size_t i = 0; i < low.size(); ++i)
    low[i] = std::sin(2.0f * 3.14159265f * 30.0f * static_cast<float>(i) / 48000.0f);
  ts.run(low);
  float peak = 0.0f;
  for (std::size_t i = 24000; i < low.size(); ++i) peak = std::max(peak, std::fabs(low[i]));
  EXPECT_NEAR(20.0f * std::log10(peak), 20.0f, 0.5f);
}

}  // namespace
}  // namespace orvane::modeler
