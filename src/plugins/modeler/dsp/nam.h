// Neural amplifier models: the ".nam" file (one JSON document: version,
// architecture, config, weights, metadata, sample rate), the built networks
// of its five families (WaveNet, LSTM, ConvNet, Linear and containers of
// several models) and their runs.
//
// Files are outside input: every size they give is checked against the caps
// below before anything is allocated, so a few bytes cannot ask for
// gigabytes, hours of prewarm or unbounded recursion.
//
// Threads: reading and building run on the loading thread; a built model is
// run by one thread at a time (the audio thread once installed). Every
// scratch list is sized at build for passes of at most `kModelBlock` frames
// (`kWaveNetPass` for WaveNet), and the runs split longer calls into such
// passes, so a run never allocates.
//
// WaveNet layers compute with the product kernel (products.h): a dilated
// convolution is one small matrix product per tap over the layer history in
// place, a 1x1 convolution one product, all over a whole pass of frames. The
// LSTM gates are one Eigen matrix-vector product.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/base/json.h"
#include "plugins/modeler/dsp/activations.h"
#include "plugins/modeler/dsp/history.h"
#include "plugins/modeler/dsp/model_error.h"

namespace orvane::modeler {

// The largest pass a model runs at once (also the prewarm chunk).
inline constexpr uint32_t kModelBlock = 4096;
// Frames a WaveNet computes at once: each layer history keeps its look-back
// plus one pass, and the scratch rows hold one pass. Short enough for a
// layer's rows to stay in the first-level cache.
inline constexpr uint32_t kWaveNetPass = 128;

// Caps on what a file may ask for.
inline constexpr uint64_t kMaxModelFileBytes = uint64_t{256} << 20;
inline constexpr uint64_t kMaxChannels = 1024;     // channels, bottleneck, hidden size, head sizes
inline constexpr uint64_t kMaxLookback = 65536;    // (kernel - 1) x dilation of one layer
inline constexpr uint64_t kMaxKernelSize = 65537;  // any one kernel
inline constexpr uint64_t kMaxLayers = 4096;       // layers (or blocks, or cells) of one model
inline constexpr double kMinModelRate = 8000.0;    // Hz, when the file states a rate
inline constexpr double kMaxModelRate = 384000.0;
inline constexpr int kMaxNesting = 8;                               // containers inside containers
inline constexpr uint64_t kMaxMacsPerSample = 1000000;              // multiply-adds per model sample
inline constexpr uint64_t kMaxModelBytes = uint64_t{512} << 20;     // every list of a built model together
inline constexpr uint64_t kMaxPrewarmMacs = uint64_t{20000000000};  // prewarm samples x multiply-adds

// The version rules: three non-negative decimal numbers, 0.5.0 up to 0.7.x.
struct ModelVersion {
  int32_t major = 0, minor = 0, patch = 0;
};
ModelResult<ModelVersion> parse_model_version(std::string_view text);
ModelResult<bool> check_model_version(std::string_view text);

// The file record. `config` and `metadata` stay JSON for the builders.
struct NamFile {
  std::string version;
  std::string architecture;
  json::Value config;
  std::optional<json::Value> metadata;
  std::vector<float> weights;
  std::optional<float> sample_rate;
};
// Reads the record from a JSON value (an object, or the six-element array
// form); the error text is the reader's.
Result<NamFile> nam_file_from_value(const json::Value& value);

struct Conv1d {
  // tap-major: weight (tap k, output o, input i of o's group) at
  // (k x out_channels + o) x (in_channels / groups) + i
  std::vector<float> weights;
  std::vector<float> bias;  // out_channels values (zeros without bias)
  uint32_t kernel_size = 0, dilation = 0, out_channels = 0, in_channels = 0, groups = 1;
};

struct Conv1x1 {
  std::vector<float> weights;  // output-major: o x in_channels + i
  std::optional<std::vector<float>> bias;
  uint32_t out_channels = 0, in_channels = 0, groups = 1;
  bool depthwise = false;
};

// Reads weights front to back; the counters keep what the builders have taken.
struct WeightCursor {
  std::span<const float> weights;
  std::size_t next = 0;
  std::size_t remaining() const { return weights.size() - next; }
  std::span<const float> take(std::size_t n) {
    auto s = weights.subspan(next, n);
    next += n;
    return s;
  }
};

ModelResult<Conv1d> read_conv1d(uint64_t in_channels, uint64_t out_channels, uint64_t kernel_size, uint64_t dilation,
                                bool bias, uint64_t groups, WeightCursor& cursor);
ModelResult<Conv1x1> read_conv1x1(uint64_t in_channels, uint64_t out_channels, bool bias, WeightCursor& cursor);

struct WaveNetLayer {
  Conv1d conv;          // channels -> conv channels (2 x bottleneck when gated)
  Conv1x1 input_mixin;  // condition (1) -> conv channels
  std::optional<Conv1x1> layer1x1;
  std::optional<Conv1x1> head1x1;
  ActivationHandle activation;
  bool gated = false;
  uint32_t lookback = 0;  // (kernel - 1) x dilation
  // The layer's input history: channels rows of history_frames frames (the
  // look-back, then room for one pass); the pass is written at `position`.
  std::vector<float> history;
  uint32_t history_frames = 0, position = 0;
};

struct WaveNetLayerArray {
  Conv1x1 rechannel;
  std::vector<WaveNetLayer> layers;
  Conv1d head_rechannel;
  uint32_t channels = 0, bottleneck = 0, head_size = 0, head_in = 0;
  uint32_t receptive_field = 0;
  // scratch, rows of kWaveNetPass frames; the layers use the first four in turn
  std::vector<float> conv_block, activated_block, layer1x1_block, head1x1_block;
  std::vector<float> output_block, head_block, head_output_block, head_history, head_window;
};

struct WaveNetHeadLayer {
  Conv1d conv;
  std::vector<float> history;  // span slots of in_channels values
  uint32_t span = 0, in_channels = 0, position = 0;
  std::vector<float> output_vector;
  ActivationHandle activation;
};

struct WaveNetModel {
  std::vector<WaveNetLayerArray> layer_arrays;
  std::optional<std::vector<WaveNetHeadLayer>> post_head;
  uint32_t receptive_field = 0;
  float head_scale = 0.0f;
  std::vector<float> condition_block, input_block, post_head_vector;
};

struct LstmCell {
  std::vector<float> weights;  // 4H x (in + H), row-major
  std::vector<float> bias;     // 4H
  std::vector<float> xh, c, gates, initial_xh, initial_c;
  uint32_t input_size = 0, hidden_size = 0;
};

struct LstmModel {
  std::vector<LstmCell> cells;
  std::vector<float> head_weights;
  uint64_t prewarm_samples = 1;
  float head_bias = 0.0f;
  std::vector<float> scratch_a, scratch_b;  // H values each
};

struct BatchNorm {
  std::vector<float> scale, shift;
};

struct ConvNetBlock {
  Conv1d conv;
  std::vector<float> history;
  uint32_t span = 0, in_channels = 0, position = 0;
  std::optional<BatchNorm> batchnorm;
  ActivationHandle activation;
};

struct ConvNetModel {
  std::vector<ConvNetBlock> blocks;
  std::vector<float> head_weights;
  std::vector<float> current_vector, next_vector;
  uint32_t receptive_field = 1;
  float head_bias = 0.0f;
};

struct LinearModel {
  std::vector<float> kernel;  // oldest first: the last value weighs the current sample
  HistoryBuffer history;
  float bias = 0.0f;
};

struct NamModel;

struct ContainerSubmodel {
  std::unique_ptr<NamModel> model;
  double max_value = 0.0;
};

struct ContainerModel {
  std::vector<ContainerSubmodel> submodels;
  std::size_t active = 0;
};

using ModelNetwork = std::variant<LinearModel, ConvNetModel, LstmModel, WaveNetModel, ContainerModel>;

struct NamModel {
  ModelNetwork network;
  std::optional<float> loudness, input_level_dbu, output_level_dbu;
  std::optional<float> sample_rate;
  uint32_t max_block_size = kModelBlock;
  std::vector<float> zeros;    // the prewarm's input, kModelBlock zeros
  std::vector<float> discard;  // the prewarm's output
};

// Reads and builds a whole file; the bytes are the file's contents.
ModelResult<std::unique_ptr<NamModel>> model_from_bytes(std::string_view bytes);
// Builds a record (nesting: how many containers hold it).
ModelResult<std::unique_ptr<NamModel>> build_model(NamFile file, int nesting = 0);

// The network that runs: a container's active submodel, followed down.
NamModel& active_model(NamModel& model);
uint32_t model_in_channels(const NamModel& model);
uint32_t model_out_channels(const NamModel& model);
uint64_t model_prewarm_samples(const NamModel& model);
// Multiply-adds per sample of the running network (what the caps count).
uint64_t model_macs_per_sample(const NamModel& model);

// n = min(sizes) samples in, n out; output t depends on inputs up to t.
void model_process(NamModel& model, std::span<const float> input, std::span<float> output);
// Back to the built state, then prewarmed.
void model_reset(NamModel& model);
void model_prewarm(NamModel& model, uint64_t samples);

}  // namespace orvane::modeler
