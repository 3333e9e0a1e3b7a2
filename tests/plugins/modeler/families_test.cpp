// Every network family, run by its matrix form, against the plain per-weight
// run of the same weights. The two sum in different orders, so they agree
// within a tolerance: |run - reference| <= 1e-4 x (1 + |reference|).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "plugins/modeler/dsp/nam.h"
#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/reference_model.h"

namespace orvane::modeler {
namespace {

using testing::ModelWriter;
using testing::PostHeadSpec;
using testing::ReferenceModel;
using testing::WaveNetArraySpec;

constexpr float kTolerance = 1e-4f;

std::vector<float> guitar_like(std::size_t n, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] =
        0.6f * std::sin(0.031f * static_cast<float>(i)) * std::exp(-1e-4f * static_cast<float>(i % 20000)) + noise(rng);
  return x;
}

std::unique_ptr<NamModel> build(const std::string& doc) {
  auto m = model_from_bytes(doc);
  EXPECT_TRUE(m) << m.error().text();
  return m ? std::move(*m) : nullptr;
}

struct Family {
  const char* name;
  std::string doc;
};

std::vector<Family> families() {
  ModelWriter w(3);
  WaveNetArraySpec first;
  first.channels = 6;
  first.dilations = {1, 2, 4, 8};
  first.head_size = 3;
  WaveNetArraySpec second;
  second.input_size = 6;
  second.channels = 3;
  second.dilations = {1, 3};
  second.kernel_size = 2;
  second.head_kernel = 3;
  second.head_bias = true;
  WaveNetArraySpec gated = first;
  gated.gated = true;
  gated.activation = "ReLU";
  gated.head1x1_out = 5;
  gated.bottleneck = 4;
  WaveNetArraySpec gated_tail = second;
  gated_tail.input_size = 6;
  WaveNetArraySpec prelu;
  prelu.channels = 3;
  prelu.layer1x1 = false;
  prelu.activation = "PReLU";
  const std::string plain = w.wavenet({first, second});
  return {
      {"WaveNet plain", plain},
      {"WaveNet gated with post-head", w.wavenet({gated, gated_tail}, PostHeadSpec{})},
      {"WaveNet without layer1x1", w.wavenet({prelu})},
      {"LSTM", w.lstm(2, 8)},
      {"ConvNet with batch norm", w.convnet(4, {1, 2, 4}, true, "Fasttanh")},
      {"ConvNet", w.convnet(3, {1, 3}, false)},
      {"Linear", w.linear(17, true)},
      {"container inside a container", w.container({{0.5, w.linear(3, false)}, {1.0, w.container({{1.0, plain}})}})},
  };
}

void expect_close(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], kTolerance * (1.0f + std::fabs(want[i]))) << "sample " << i;
}

TEST(ModelFamilies, MatrixRunMatchesThePerWeightReference) {
  const std::vector<float> x = guitar_like(6000);
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    auto model = build(f.doc);
    ASSERT_NE(model, nullptr);
    ReferenceModel reference(*model);
    std::vector<float> got(x.size()), want(x.size());
    model_process(*model, x, got);
    reference.process(x, want);
    expect_close(got, want);
    float peak = 0.0f;
    for (float v : want) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1e-3f) << "a silent model shows nothing";
  }
}

TEST(ModelFamilies, BlockSplitsAndResetsGiveTheSameOutput) {
  const std::vector<float> x = guitar_like(300);
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    auto whole = build(f.doc);
    auto split = build(f.doc);
    std::vector<float> a(300), b(300);
    model_process(*whole, x, a);
    model_process(*split, std::span(x).first(100), std::span(b).first(100));
    model_process(*split, std::span(x).subspan(100), std::span(b).subspan(100));
    EXPECT_EQ(a, b);
    // A reset brings the model back to its state right after the build.
    model_reset(*whole);
    std::vector<float> c(300);
    model_process(*whole, x, c);
    EXPECT_EQ(a, c);
  }
}

// The layer histories rewind when the next pass would run past their end;
// where that happens depends on the pass lengths, the output must not.
TEST(ModelFamilies, WaveNetOutputIsTheSameAcrossTheRewindWhateverTheBlockLength) {
  ModelWriter w(5);
  WaveNetArraySpec spec;
  spec.dilations = {1, 2, 4, 8, 16, 32, 64};
  const std::string doc = w.wavenet({spec});
  const std::vector<float> x = guitar_like(3 * 65536 + 777);
  std::vector<float> by_4096(x.size()), by_1000(x.size()), at_once(x.size());
  auto a = build(doc), b = build(doc), c = build(doc);
  for (std::size_t at = 0; at < x.size(); at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, x.size() - at);
    model_process(*a, std::span(x).subspan(at, n), std::span(by_4096).subspan(at, n));
  }
  for (std::size_t at = 0; at < x.size(); at += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, x.size() - at);
    model_process(*b, std::span(x).subspan(at, n), std::span(by_1000).subspan(at, n));
  }
  model_process(*c, x, at_once);
  EXPECT_EQ(by_4096, by_1000);
  EXPECT_EQ(by_4096, at_once);
  auto for_reference = build(doc);
  ReferenceModel reference(*for_reference);
  std::vector<float> want(x.size());
  reference.process(x, want);
  expect_close(at_once, want);
}

TEST(ModelFamilies, LinearWeighsThePastAsTheFileOrdersIt) {
  auto m = build(
      R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":3,"bias":true},"weights":[2,3,5,0.5]})");
  const std::vector<float> x = {1, 0, 0, 0, 1, 1};
  std::vector<float> y(6);
  model_process(*m, x, y);
  EXPECT_EQ(y, (std::vector<float>{2.5f, 3.5f, 5.5f, 0.5f, 2.5f, 5.5f}));
}

TEST(ModelFamilies, ContainerRunsOnlyItsActiveSubmodel) {
  ModelWriter w(9);
  const std::string lin = w.linear(2, false);
  auto container = build(w.container({{0.5, lin}, {1.0, w.lstm(1, 4)}}));
  auto& c = std::get<ContainerModel>(container->network);
  c.active = 0;
  auto alone = build(lin);
  const std::vector<float> x = guitar_like(50);
  std::vector<float> a(50), b(50);
  model_process(*container, x, a);
  model_process(*alone, x, b);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace orvane::modeler

namespace orvane::modeler {
namespace {

// A standard-size WaveNet keeps histories and scratch in proportion to its
// look-back and weights, not a fixed margin per layer: within twice its
// weights plus its look-back over every channel.
TEST(ModelFamilies, WaveNetMemoryFollowsTheLookBackAndTheWeights) {
  ModelWriter w(1, 0.1f);
  auto model = build(w.wavenet(testing::standard_wavenet_arrays()));
  ASSERT_NE(model, nullptr);
  const auto& net = std::get<WaveNetModel>(model->network);
  std::size_t weights = 0, lookback_values = 0, lists = 0;
  for (const WaveNetLayerArray& a : net.layer_arrays) {
    for (const WaveNetLayer& l : a.layers) {
      weights += l.conv.weights.size() + l.input_mixin.weights.size() + (l.layer1x1 ? l.layer1x1->weights.size() : 0);
      lookback_values += static_cast<std::size_t>(l.lookback) * a.channels;
      lists += l.history.capacity();
    }
    for (const std::vector<float>* v :
         {&a.conv_block, &a.activated_block, &a.layer1x1_block, &a.head1x1_block, &a.output_block, &a.head_block,
          &a.head_output_block, &a.head_history, &a.head_window})
      lists += v->capacity();
  }
  lists += net.condition_block.capacity() + net.input_block.capacity();
  EXPECT_GT(weights, 13000u);
  EXPECT_LE(lists, 2 * (weights + lookback_values)) << lists * sizeof(float) << " bytes";
}

}  // namespace
}  // namespace orvane::modeler
