// Writes ".nam" model files of every family with random weights, for tests
// and benchmarks: the configuration as given, the weights in the order a
// real file stores them (counted from the configuration here, independently
// of the builders).
#pragma once

#include <filesystem>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace orvane::modeler::testing {

struct WaveNetArraySpec {
  int input_size = 1;
  int channels = 4;
  std::optional<int> bottleneck;  // written with an active layer1x1 object when set
  int head_size = 1;
  int head_kernel = 1;  // above 1: the "head" object form
  bool head_bias = true;
  std::vector<int> dilations = {1, 2};
  int kernel_size = 3;
  std::string activation = "Tanh";
  bool gated = false;
  bool layer1x1 = true;
  std::optional<int> head1x1_out;
};

// The standard-size WaveNet: two arrays of ten kernel-3 layers, 16 and 8
// channels, about 13,800 weights.
inline std::vector<WaveNetArraySpec> standard_wavenet_arrays() {
  WaveNetArraySpec first;
  first.channels = 16;
  first.head_size = 8;
  first.kernel_size = 3;
  first.dilations = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
  first.head_bias = false;
  WaveNetArraySpec second = first;
  second.input_size = 16;
  second.channels = 8;
  second.head_size = 1;
  second.head_bias = true;
  return {first, second};
}

struct PostHeadSpec {
  int channels = 3;
  int out_channels = 1;
  std::vector<int> kernel_sizes = {2, 1};
  std::string activation = "Tanh";
};

struct FileOptions {
  std::optional<double> sample_rate = 48000.0;
  std::string version = "0.5.4";
  std::string metadata = "{}";  // a JSON value
};

class ModelWriter {
 public:
  explicit ModelWriter(uint32_t seed = 1, float scale = 0.3f) : rng_(seed), scale_(scale) {}

  std::string wavenet(const std::vector<WaveNetArraySpec>& arrays, const std::optional<PostHeadSpec>& post_head = {},
                      const FileOptions& options = {});
  std::string lstm(int layers, int hidden, const FileOptions& options = {});
  std::string convnet(int channels, const std::vector<int>& dilations, bool batchnorm,
                      const std::string& activation = "Tanh", const FileOptions& options = {});
  std::string linear(int receptive_field, bool bias, const FileOptions& options = {});
  // Submodels as (max_value, whole model document).
  std::string container(const std::vector<std::pair<double, std::string>>& submodels, const FileOptions& options = {});

  // The document with `extra` weights appended (negative: removed from the end).
  static std::string with_weight_change(const std::string& doc, int extra);

 private:
  void random_weights(std::vector<float>& w, std::size_t n);
  std::string document(const std::string& architecture, const std::string& config, const std::vector<float>& weights,
                       const FileOptions& options);
  std::mt19937 rng_;
  float scale_;
};

// A mono 32-bit float WAV file.
void write_float_wav(const std::filesystem::path& path, const std::vector<float>& samples, uint32_t rate);

}  // namespace orvane::modeler::testing
