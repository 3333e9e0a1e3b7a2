#include "plugins/modeler/model_writer.h"

#include <fstream>

#include <sstream>

#include "common/base/json.h"

namespace orvane::modeler::testing {

namespace {

std::string int_list(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

}  // namespace

void ModelWriter::random_weights(std::vector<float>& w, std::size_t n) {
  std::uniform_real_distribution<float> d(-scale_, scale_);
  for (std::size_t i = 0; i < n; ++i) w.push_back(d(rng_));
}

std::string ModelWriter::document(const std::string& architecture, const std::string& config,
                                  const std::vector<float>& weights, const FileOptions& options) {
  std::string out = "{\"version\":\"" + options.version + "\",\"architecture\":\"" + architecture +
                    "\",\"config\":" + config + ",\"metadata\":" + options.metadata + ",\"weights\":[";
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (i) out += ",";
    json::write_number(out, weights[i]);
  }
  out += "]";
  if (options.sample_rate) {
    out += ",\"sample_rate\":";
    json::write_number(out, *options.sample_rate);
  }
  return out + "}";
}

std::string ModelWriter::wavenet(const std::vector<WaveNetArraySpec>& arrays, const std::optional<PostHeadSpec>& post,
                                 const FileOptions& options) {
  std::vector<float> w;
  std::string layers = "[";
  for (std::size_t a = 0; a < arrays.size(); ++a) {
    const WaveNetArraySpec& s = arrays[a];
    const int b = s.bottleneck.value_or(s.channels);
    std::string e = "{\"input_size\":" + std::to_string(s.input_size) +
                    ",\"condition_size\":1,\"channels\":" + std::to_string(s.channels) +
                    ",\"dilations\":" + int_list(s.dilations) + ",\"kernel_size\":" + std::to_string(s.kernel_size) +
                    ",\"activation\":\"" + s.activation + "\",\"gated\":" + (s.gated ? "true" : "false");
    if (s.head_kernel > 1) {
      e += ",\"head\":{\"out_channels\":" + std::to_string(s.head_size) +
           ",\"kernel_size\":" + std::to_string(s.head_kernel) + ",\"bias\":" + (s.head_bias ? "true" : "false") + "}";
    } else {
      e += ",\"head_size\":" + std::to_string(s.head_size) + ",\"head_bias\":" + (s.head_bias ? "true" : "false");
    }
    if (!s.layer1x1 || s.bottleneck) {
      e += std::string(",\"layer1x1\":{\"active\":") + (s.layer1x1 ? "true" : "false") + "}";
      e += ",\"bottleneck\":" + std::to_string(b);
    }
    if (s.head1x1_out) e += ",\"head1x1\":{\"active\":true,\"out_channels\":" + std::to_string(*s.head1x1_out) + "}";
    e += "}";
    layers += (a ? "," : "") + e;
  }
  layers += "]";
  std::string config = "{\"layers\":" + layers;
  if (post) {
    config += ",\"head\":{\"channels\":" + std::to_string(post->channels) +
              ",\"out_channels\":" + std::to_string(post->out_channels) +
              ",\"kernel_sizes\":" + int_list(post->kernel_sizes) + ",\"activation\":\"" + post->activation + "\"}";
    int in = arrays.back().head_size;
    for (std::size_t i = 0; i < post->kernel_sizes.size(); ++i) {
      const int out = i + 1 == post->kernel_sizes.size() ? post->out_channels : post->channels;
      random_weights(w, static_cast<std::size_t>(in) * out * post->kernel_sizes[i] + out);
      in = out;
    }
  }
  config += "}";
  for (const WaveNetArraySpec& s : arrays) {
    const int b = s.bottleneck.value_or(s.channels);
    const int z = s.gated ? 2 * b : b;
    const int head_in = s.head1x1_out.value_or(b);
    random_weights(w, static_cast<std::size_t>(s.input_size) * s.channels);  // rechannel
    for (std::size_t l = 0; l < s.dilations.size(); ++l) {
      random_weights(w, static_cast<std::size_t>(s.channels) * z * s.kernel_size + z);  // conv and bias
      random_weights(w, static_cast<std::size_t>(z));                                   // input mixin
      if (s.layer1x1) random_weights(w, static_cast<std::size_t>(b) * s.channels + s.channels);
      if (s.head1x1_out) random_weights(w, static_cast<std::size_t>(b) * *s.head1x1_out + *s.head1x1_out);
    }
    random_weights(w,
                   static_cast<std::size_t>(head_in) * s.head_size * s.head_kernel + (s.head_bias ? s.head_size : 0));
  }
  random_weights(w, 1);  // head scale
  return document("WaveNet", config, w, options);
}

std::string ModelWriter::lstm(int layers, int hidden, const FileOptions& options) {
  std::vector<float> w;
  for (int l = 0; l < layers; ++l) {
    const int in = l == 0 ? 1 : hidden;
    random_weights(w, static_cast<std::size_t>(4 * hidden) * (in + hidden) + 4 * hidden + 2 * hidden);
  }
  random_weights(w, static_cast<std::size_t>(hidden) + 1);
  const std::string config =
      "{\"num_layers\":" + std::to_string(layers) + ",\"input_size\":1,\"hidden_size\":" + std::to_string(hidden) + "}";
  return document("LSTM", config, w, options);
}

std::string ModelWriter::convnet(int channels, const std::vector<int>& dilations, bool batchnorm,
                                 const std::string& activation, const FileOptions& options) {
  std::vector<float> w;
  std::uniform_real_distribution<float> positive(0.5f, 1.5f);
  for (std::size_t i = 0; i < dilations.size(); ++i) {
    const int in = i == 0 ? 1 : channels;
    random_weights(w, static_cast<std::size_t>(channels) * in * 2 + (batchnorm ? 0 : channels));
    if (batchnorm) {
      random_weights(w, static_cast<std::size_t>(channels));           // running mean
      for (int c = 0; c < channels; ++c) w.push_back(positive(rng_));  // running variance
      random_weights(w, static_cast<std::size_t>(channels) * 2);       // weight, bias
      w.push_back(1e-5f);                                              // epsilon
    }
  }
  random_weights(w, static_cast<std::size_t>(channels) + 1);
  const std::string config = "{\"channels\":" + std::to_string(channels) +
                             ",\"batchnorm\":" + (batchnorm ? "true" : "false") +
                             ",\"dilations\":" + int_list(dilations) + ",\"activation\":\"" + activation + "\"}";
  return document("ConvNet", config, w, options);
}

std::string ModelWriter::linear(int receptive_field, bool bias, const FileOptions& options) {
  std::vector<float> w;
  random_weights(w, static_cast<std::size_t>(receptive_field) + (bias ? 1 : 0));
  const std::string config =
      "{\"receptive_field\":" + std::to_string(receptive_field) + ",\"bias\":" + (bias ? "true" : "false") + "}";
  return document("Linear", config, w, options);
}

std::string ModelWriter::container(const std::vector<std::pair<double, std::string>>& submodels,
                                   const FileOptions& options) {
  std::string config = "{\"submodels\":[";
  for (std::size_t i = 0; i < submodels.size(); ++i) {
    config += (i ? "," : "") + std::string("{\"max_value\":");
    json::write_number(config, submodels[i].first);
    config += ",\"model\":" + submodels[i].second + "}";
  }
  config += "]}";
  return document("SlimmableContainer", config, {}, options);
}

std::string ModelWriter::with_weight_change(const std::string& doc, int extra) {
  const std::size_t start = doc.find("\"weights\":[") + 11;
  const std::size_t end = doc.find(']', start);
  std::string list = doc.substr(start, end - start);
  if (extra > 0) {
    for (int i = 0; i < extra; ++i) list += list.empty() && i == 0 ? "0.25" : ",0.25";
  } else {
    for (int i = 0; i < -extra; ++i) {
      const std::size_t comma = list.rfind(',');
      list = comma == std::string::npos ? "" : list.substr(0, comma);
    }
  }
  return doc.substr(0, start) + list + doc.substr(end);
}

void write_float_wav(const std::filesystem::path& path, const std::vector<float>& samples, uint32_t rate) {
  std::ofstream f(path, std::ios::binary);
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 4);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(3);
  u16(1);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(32);
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

}  // namespace orvane::modeler::testing
