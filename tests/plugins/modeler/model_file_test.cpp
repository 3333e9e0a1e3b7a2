// Reading and building model files: the version rules, the record, the
// weight order of the convolution readers, and the refusals of files that
// are broken or ask for more than any real model needs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plugins/modeler/dsp/nam.h"
#include "plugins/modeler/model_writer.h"

namespace orvane::modeler {
namespace {

using testing::FileOptions;
using testing::ModelWriter;
using testing::WaveNetArraySpec;

std::string error_of(const std::string& doc) {
  auto m = model_from_bytes(doc);
  return m ? std::string("built") : m.error().text();
}

TEST(ModelVersion, AcceptsFiveToSevenAndNamesTheBoundOtherwise) {
  struct Case {
    const char* version;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"0.5.0", ""},
      {"0.7.0", ""},
      {"0.7.9", ""},
      {"+0.6.0", ""},
      {"0.8.0", "unsupported model version 0.8.0. The latest fully-supported version is 0.7.0."},
      {"1.0.0", "unsupported model version 1.0.0. The latest fully-supported version is 0.7.0."},
      {"0.4.9",
       "unsupported model version 0.4.9. The earliest supported version is 0.5.0. Try either converting the model to "
       "a more recent version, or update your version of the NAM plugin."},
      {"0.6", "unsupported model version 0.6"},
      {"0.6.0.1", "unsupported model version 0.6.0.1"},
      {"0.-1.0", "unsupported model version 0.-1.0"},
      {" 0.6.0", "unsupported model version  0.6.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto r = check_model_version(c.version);
    if (*c.error == '\0') {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(ModelFile, RecordRulesAndMetadata) {
  ModelWriter w;
  FileOptions meta;
  meta.metadata = R"({"loudness": -18.5, "input_level_dbu": 12, "output_level_dbu": "3"})";
  auto m = model_from_bytes(w.linear(3, true, meta));
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ((*m)->loudness, -18.5f);
  EXPECT_EQ((*m)->input_level_dbu, 12.0f);
  EXPECT_FALSE((*m)->output_level_dbu);
  EXPECT_EQ((*m)->sample_rate, 48000.0f);

  FileOptions no_rate;
  no_rate.sample_rate.reset();
  no_rate.metadata = "[]";
  auto n = model_from_bytes(w.linear(2, false, no_rate));
  ASSERT_TRUE(n);
  EXPECT_FALSE((*n)->sample_rate);
  EXPECT_FALSE((*n)->loudness);

  // An extra key is ignored; a missing or repeated one is the reader's error.
  EXPECT_EQ(
      error_of(
          R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[1],"extra":{"x":1}})"),
      "built");
  EXPECT_EQ(error_of(R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":0,"bias":false}})"),
            "failed to parse model JSON: missing field `weights` at line 1 column 1");
  EXPECT_EQ(error_of(R"({"version":"0.5.0","version":"0.5.0","architecture":"Linear","config":{},"weights":[]})")
                .rfind("failed to parse model JSON: duplicate field `version`", 0),
            0u);
  EXPECT_EQ(error_of(R"({"version":"0.5.0","architecture":"wavenet","config":{},"weights":[]})"),
            "unsupported architecture wavenet");
  EXPECT_EQ(error_of(R"(["0.5.0","Linear",{"receptive_field":1,"bias":false},null,[2.0],null])"), "built");
}

TEST(ModelFile, ConvolutionReadersTakeWeightsInFileOrder) {
  // 2 inputs, 3 outputs, kernel 2: the file lists (o, i, k) with k fastest.
  std::vector<float> w(15);
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(i);
  WeightCursor cursor{w};
  auto c = read_conv1d(2, 3, 2, 1, true, 1, cursor);
  ASSERT_TRUE(c);
  EXPECT_EQ(cursor.remaining(), 0u);
  for (int o = 0; o < 3; ++o)
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 2; ++k) EXPECT_EQ(c->weights[(k * 3 + o) * 2 + i], static_cast<float>(o * 4 + i * 2 + k));
  EXPECT_EQ(c->bias, (std::vector<float>{12, 13, 14}));

  std::vector<float> two = {3.0f, 4.0f};
  WeightCursor c2{two};
  auto one = read_conv1x1(1, 1, true, c2);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->depthwise);
  EXPECT_EQ(one->weights[0], 3.0f);
  EXPECT_EQ((*one->bias)[0], 4.0f);

  WeightCursor c3{two};
  auto grouped = read_conv1d(3, 2, 1, 1, false, 2, c3);
  ASSERT_FALSE(grouped);
  EXPECT_EQ(grouped.error().text(), "invalid model config: Conv1D in_channels (3) must be divisible by groups (2)");
}

TEST(ModelFile, WeightCountsMustMatchTheLayoutExactly) {
  ModelWriter w;
  const std::string wavenet = w.wavenet({WaveNetArraySpec{}});
  const std::string lstm = w.lstm(1, 16);
  struct Case {
    std::string doc;
    const char* error;
  };
  const Case cases[] = {
      {wavenet, "built"},
      {ModelWriter::with_weight_change(wavenet, 1),
       "invalid model config: WaveNet weight mismatch: 1 weights remaining"},
      {ModelWriter::with_weight_change(wavenet, -1), "invalid model config: WaveNet head scale missing"},
      {lstm, "built"},
      {ModelWriter::with_weight_change(lstm, 1), "invalid model config: LSTM weight mismatch: 1 weights remaining"},
      {ModelWriter::with_weight_change(w.linear(4, true), 3),
       "invalid model config: Linear weight mismatch: 3 weights remaining"},
      {ModelWriter::with_weight_change(w.convnet(3, {1, 2}, true), -1), "invalid model config: ConvNet head underflow"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.doc), c.error);
}

// Files that would ask for gigabytes, hours of work or unbounded recursion,
// or that the run cannot serve, are refused before anything is allocated.
TEST(ModelFile, OversizedAndUnservableFilesAreInvalidConfigs) {
  ModelWriter w;
  const auto wavenet_config = [](const std::string& layer) {
    return R"({"version":"0.5.0","architecture":"WaveNet","config":{"layers":[)" + layer + R"(]},"weights":[]})";
  };
  const std::string base_layer =
      R"({"input_size":1,"condition_size":1,"channels":2,"head_size":1,"activation":"Tanh","gated":false,)";
  std::string nested = w.linear(1, false);
  for (int i = 0; i < 9; ++i) nested = w.container({{1.0, nested}});
  FileOptions fast;
  fast.sample_rate = 1e12;
  const std::string cases[] = {
      wavenet_config(base_layer + R"("kernel_size":2,"dilations":[2147483648]})"),
      wavenet_config(base_layer + R"("kernel_size":0,"dilations":[1]})"),
      wavenet_config(
          R"({"input_size":1,"condition_size":2,"channels":2,"head_size":1,"activation":"Tanh","kernel_size":2,"dilations":[1]})"),
      wavenet_config(
          R"({"input_size":1,"condition_size":1,"channels":5000,"head_size":1,"activation":"Tanh","kernel_size":2,"dilations":[1]})"),
      wavenet_config(
          R"({"input_size":1,"condition_size":1,"channels":1024,"head_size":1,"activation":"Tanh","kernel_size":3,"dilations":[1,1]})"),
      wavenet_config(
          R"({"input_size":1,"condition_size":1,"channels":16,"head_size":1,"activation":"Tanh","kernel_size":2,"dilations":[65536,65536,65536,65536,65536,65536,65536,65536,65536,65536,65536,65536,65536,65536,65536,65536]})"),
      w.lstm(1, 4, fast),
      nested,
      R"({"version":"0.5.0","architecture":"ConvNet","config":{"channels":2,"batchnorm":false,"dilations":[1],"activation":{"type":"PReLU","negative_slopes":[]}},"weights":[]})",
  };
  for (const std::string& doc : cases) {
    SCOPED_TRACE(doc.substr(0, 160));
    const std::string e = error_of(doc);
    EXPECT_EQ(e.rfind("invalid model config: ", 0), 0u) << e;
  }
}

// A dimension of 0 leaves the run nothing to index: such a file is refused,
// with its weights exactly as the layout asks (the same file with the
// dimension 1 builds), so that only the dimension is wrong.
TEST(ModelFile, EmptyDimensionsAreRefused) {
  ModelWriter w;
  const auto wavenet_with = [&](int value, auto set) {
    WaveNetArraySpec first;
    WaveNetArraySpec second;
    second.input_size = first.channels;
    set(first, second, value);
    return w.wavenet({first, second});
  };
  testing::PostHeadSpec post;
  struct Case {
    const char* what;
    std::function<std::string(int)> doc;  // the file with the dimension at the value
    const char* error;
  };
  const Case cases[] = {
      {"WaveNet channels",
       [&](int v) { return wavenet_with(v, [](auto& a, auto& b, int x) { a.channels = x, b.input_size = x; }); },
       "invalid model config: WaveNet layer: channels must be at least 1"},
      {"WaveNet bottleneck", [&](int v) { return wavenet_with(v, [](auto& a, auto&, int x) { a.bottleneck = x; }); },
       "invalid model config: WaveNet layer: bottleneck must be at least 1"},
      {"WaveNet head1x1", [&](int v) { return wavenet_with(v, [](auto& a, auto&, int x) { a.head1x1_out = x; }); },
       "invalid model config: WaveNet layer: head1x1.out_channels must be at least 1"},
      {"WaveNet head between arrays",
       [&](int v) { return wavenet_with(v, [](auto& a, auto&, int x) { a.head_size = x; }); },
       "invalid model config: WaveNet layer: head_size must be at least 1"},
      {"WaveNet second input", [&](int v) { return wavenet_with(v, [](auto&, auto& b, int x) { b.input_size = x; }); },
       "invalid model config: WaveNet layer: input_size must be at least 1"},
      {"WaveNet post-head channels",
       [&](int v) {
         testing::PostHeadSpec p = post;
         p.channels = v;
         return w.wavenet({WaveNetArraySpec{}}, p);
       },
       "invalid model config: WaveNet Head: channels must be at least 1"},
      {"LSTM hidden size", [&](int v) { return w.lstm(1, v); },
       "invalid model config: LSTM: hidden_size must be at least 1"},
      {"ConvNet channels",
       [&](int v) {
         return w.convnet(v, {1, 2}, false);
       },
       "invalid model config: ConvNet: channels must be at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.doc(1)), "built");
    EXPECT_EQ(error_of(c.doc(0)), c.error);
  }
}

TEST(ModelFile, ContainerRules) {
  ModelWriter w;
  const std::string sub = w.wavenet({WaveNetArraySpec{}});
  FileOptions at44;
  at44.sample_rate = 44100.0;
  const std::string sub44 = w.wavenet({WaveNetArraySpec{}}, {}, at44);
  struct Case {
    std::string doc;
    const char* error;
  };
  const Case cases[] = {
      {w.container({{0.5, sub}, {1.0, sub}}), "built"},
      {w.container({{0.5, sub}, {0.5, sub}}),
       "invalid model config: ContainerModel: submodels must be sorted by ascending max_value"},
      {w.container({{0.25, sub}, {0.75, sub}}),
       "invalid model config: ContainerModel: last submodel max_value must be >= 1.0"},
      {w.container({{0.5, sub}, {1.0, sub44}}),
       "invalid model config: ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
      {w.container({{1.0, w.container({{1.0, sub}})}}), "built"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.doc), c.error);
}

TEST(Activations, NamesParametersAndSlopes) {
  const auto parse = [](const char* text) { return parse_activation(*json::parse(text)); };
  EXPECT_EQ((*parse(R"({"type":"Hardtanh","min_val":5})"))->apply_one(3.0f), 1.0f);
  EXPECT_EQ(parse(R"("HardTanh")").error().text(), "invalid model config: unknown activation HardTanh");
  EXPECT_FLOAT_EQ((*parse(R"("LeakyHardTanh")"))->apply_one(-3.0f), -1.02f);
  EXPECT_FLOAT_EQ((*parse(R"("LeakyHardtanh")"))->apply_one(2.0f), 1.01f);
  EXPECT_EQ((*parse(R"({"type":"LeakyReLU","negative_slope":"x"})"))->apply_one(-1.0f), -0.01f);
  std::vector<float> v = {-1, -1, -1};
  auto prelu = *parse(R"({"type":"PReLU","negative_slopes":[0.1,0.2]})");
  prelu->apply_slice(v);
  EXPECT_EQ(v, (std::vector<float>{-0.1f, -0.2f, -0.1f}));
  EXPECT_EQ(prelu->apply_one(-1.0f), -0.1f);
  EXPECT_EQ(parse("3").error().text(), "invalid model config: activation must be a string or object");
  EXPECT_EQ(parse(R"({"name":"Tanh"})").error().text(), "invalid model config: activation type missing");
  EXPECT_NEAR(fast_tanh(1.0f), 0.76184f, 1e-4f);
  EXPECT_NEAR(fast_tanh(100.0f), 1.0067f, 1e-4f);
}

}  // namespace
}  // namespace orvane::modeler
