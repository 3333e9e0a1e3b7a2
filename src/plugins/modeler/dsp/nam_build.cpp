// Reading a ".nam" file and building its network, with the caps that keep an
// untrusted file from asking for more than a model of any real size needs.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/base/numeric.h"
#include "plugins/modeler/dsp/nam.h"

namespace orvane::modeler {

namespace {

// What the build has committed to so far, over every submodel of a file.
struct Budget {
  uint64_t bytes = 0;
};

const json::Value* member(const json::Value& v, std::string_view name) { return json_member(v, name); }

// A non-negative JSON integer.
std::optional<uint64_t> uint_value(const json::Value* v) {
  if (v == nullptr || v->type != json::Type::Number || !v->is_integer || v->is_negative || !v->integer_fits)
    return std::nullopt;
  return v->integer_magnitude;
}
std::optional<uint64_t> uint_member(const json::Value& v, std::string_view name) { return uint_value(member(v, name)); }

std::optional<bool> bool_member(const json::Value& v, std::string_view name) {
  const json::Value* b = member(v, name);
  if (b == nullptr || b->type != json::Type::Bool) return std::nullopt;
  return b->boolean;
}

// a x b, saturating.
uint64_t mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}
uint64_t add(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::string shortest_float(float v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

ModelResult<bool> check_size(std::string_view family, std::string_view what, uint64_t value, uint64_t cap) {
  if (value > cap)
    return ModelError::config(std::string(family) + ": " + std::string(what) + " " + std::to_string(value) +
                              " exceeds " + std::to_string(cap));
  return true;
}

// A channel count or another size that a list is made of: an empty one would
// leave the run nothing to index (a WaveNet of 0 channels reads an empty
// history), so it is refused like one too large.
ModelResult<bool> check_dimension(std::string_view family, std::string_view what, uint64_t value, uint64_t cap) {
  if (value == 0) return ModelError::config(std::string(family) + ": " + std::string(what) + " must be at least 1");
  return check_size(family, what, value, cap);
}

// Commits `floats` 32-bit values of lists to the build.
ModelResult<bool> spend(Budget& budget, std::string_view family, uint64_t floats) {
  budget.bytes = add(budget.bytes, mul(floats, sizeof(float)));
  if (budget.bytes > kMaxModelBytes)
    return ModelError::config(std::string(family) + ": buffers exceed " + std::to_string(kMaxModelBytes >> 20) +
                              " MiB");
  return true;
}

ModelResult<bool> check_macs(std::string_view family, uint64_t macs, uint64_t prewarm) {
  if (macs > kMaxMacsPerSample)
    return ModelError::config(std::string(family) + ": " + std::to_string(macs) + " multiply-adds per sample exceed " +
                              std::to_string(kMaxMacsPerSample));
  if (mul(macs, prewarm) > kMaxPrewarmMacs)
    return ModelError::config(std::string(family) + ": prewarm of " + std::to_string(prewarm) + " samples is too long");
  return true;
}

#define ORVANE_TRY(expr)                            \
  do {                                              \
    auto orvane_try_r = (expr);                     \
    if (!orvane_try_r) return orvane_try_r.error(); \
  } while (0)

// ---- WaveNet ---------------------------------------------------------------

struct LayerArrayConfig {
  uint64_t input_size = 0, condition_size = 0, channels = 0;
  std::vector<uint64_t> dilations, kernel_sizes;
  std::vector<const json::Value*> activations;
  uint64_t head_size = 0, head_kernel_size = 1;
  bool head_bias = false, gated = false, layer1x1_active = true;
  uint64_t bottleneck = 0;
  std::optional<uint64_t> head1x1_out;
};

ModelResult<LayerArrayConfig> parse_layer_array_config(const json::Value& e) {
  LayerArrayConfig c;
  const auto missing = [](std::string_view key) {
    return ModelError::config("WaveNet layer: " + std::string(key) + " missing");
  };
  for (std::string_view key : {"input_size", "condition_size", "channels"}) {
    auto v = uint_member(e, key);
    if (!v) return missing(key);
    (key == "input_size" ? c.input_size : key == "condition_size" ? c.condition_size : c.channels) = *v;
  }
  const json::Value* dil = member(e, "dilations");
  if (dil == nullptr || dil->type != json::Type::Array) return ModelError::config("WaveNet layer: dilations missing");
  for (const json::Value& d : dil->array) {
    auto v = uint_value(&d);
    if (!v) return ModelError::config("WaveNet layer: invalid dilation");
    c.dilations.push_back(*v);
  }
  if (c.dilations.empty()) return ModelError::config("WaveNet layer: dilations must be non-empty");
  const std::size_t n = c.dilations.size();
  const json::Value* head = member(e, "head");
  if (head != nullptr && head->type == json::Type::Object) {
    auto out = uint_member(*head, "out_channels");
    if (!out) return ModelError::config("WaveNet layer: head.out_channels missing");
    c.head_size = *out;
    c.head_kernel_size = uint_member(*head, "kernel_size").value_or(1);
    c.head_bias = bool_member(*head, "bias").value_or(false);
  } else {
    auto hs = uint_member(e, "head_size");
    if (!hs) return missing("head_size");
    c.head_size = *hs;
    c.head_bias = bool_member(e, "head_bias").value_or(false);
  }
  const json::Value* ks = member(e, "kernel_sizes");
  if (ks != nullptr && ks->type == json::Type::Array) {
    for (const json::Value& k : ks->array) {
      auto v = uint_value(&k);
      if (!v) return ModelError::config("WaveNet layer: invalid kernel_size");
      c.kernel_sizes.push_back(*v);
    }
    if (c.kernel_sizes.size() != n)
      return ModelError::config("WaveNet layer: kernel_sizes length (" + std::to_string(c.kernel_sizes.size()) +
                                ") must match dilations length (" + std::to_string(n) + ")");
  } else {
    auto k = uint_member(e, "kernel_size");
    if (!k) return missing("kernel_size");
    c.kernel_sizes.assign(n, *k);
  }
  const json::Value* act = member(e, "activation");
  if (act != nullptr && act->type == json::Type::String) {
    c.activations.assign(n, act);
  } else if (act != nullptr && act->type == json::Type::Array) {
    if (act->array.size() != n)
      return ModelError::config("WaveNet layer: activation length (" + std::to_string(act->array.size()) +
                                ") must match dilations length (" + std::to_string(n) + ")");
    for (const json::Value& a : act->array) c.activations.push_back(&a);
  } else {
    return missing("activation");
  }
  c.gated = bool_member(e, "gated").value_or(false);
  const json::Value* gating = member(e, "gating_mode");
  if (gating != nullptr && gating->type == json::Type::Array) {
    for (const json::Value& g : gating->array)
      if (g.type != json::Type::String || g.string != "none")
        return ModelError::config("WaveNet layer: gating/blending is not supported");
    c.gated = false;
  }
  c.bottleneck = c.channels;
  const json::Value* l1 = member(e, "layer1x1");
  if (l1 != nullptr && l1->type == json::Type::Object) {
    c.layer1x1_active = bool_member(*l1, "active").value_or(false);
    auto groups = uint_member(*l1, "groups");
    if (groups && *groups != 1) return ModelError::config("WaveNet layer: grouped layer1x1 is not supported");
    auto bottleneck = uint_member(e, "bottleneck");
    if (bottleneck) {
      if (*bottleneck != c.channels && !c.layer1x1_active)
        return ModelError::config("WaveNet layer: bottleneck must equal channels when layer1x1 is inactive");
      c.bottleneck = *bottleneck;
    }
  }
  const json::Value* h1 = member(e, "head1x1");
  if (h1 != nullptr && h1->type == json::Type::Object && bool_member(*h1, "active").value_or(false)) {
    auto groups = uint_member(*h1, "groups");
    if (groups && *groups != 1) return ModelError::config("WaveNet layer: grouped head1x1 is not supported");
    auto out = uint_member(*h1, "out_channels");
    if (!out) return ModelError::config("WaveNet layer: head1x1.out_channels missing");
    c.head1x1_out = *out;
  }
  for (std::string_view key :
       {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film", "activation_pre_film",
        "activation_post_film", "layer1x1_post_film", "head1x1_post_film"}) {
    const json::Value* f = member(e, key);
    if (f != nullptr && bool_member(*f, "active").value_or(false))
      return ModelError::config("WaveNet layer: FiLM (" + std::string(key) + ") is not supported");
  }
  for (std::string_view key : {"groups_input", "groups_input_mixin"}) {
    auto g = uint_member(e, key);
    if (g && *g != 1) return ModelError::config("WaveNet layer: grouped " + std::string(key) + " is not supported");
  }
  const json::Value* slim = member(e, "slimmable");
  if (slim != nullptr && slim->type != json::Type::Null)
    return ModelError::config("WaveNet layer: per-layer slimmable configs are not supported");

  // Sizes a real model never comes near; checked before anything is allocated.
  constexpr std::string_view f = "WaveNet layer";
  ORVANE_TRY(check_size(f, "input_size", c.input_size, kMaxChannels));
  ORVANE_TRY(check_dimension(f, "channels", c.channels, kMaxChannels));
  ORVANE_TRY(check_dimension(f, "bottleneck", c.bottleneck, kMaxChannels));
  ORVANE_TRY(check_size(f, "head_size", c.head_size, kMaxChannels));
  if (c.head1x1_out) ORVANE_TRY(check_dimension(f, "head1x1.out_channels", *c.head1x1_out, kMaxChannels));
  if (c.condition_size != 1)
    return ModelError::config("WaveNet layer: condition_size " + std::to_string(c.condition_size) +
                              " is not supported (the condition is the one input row)");
  if (c.head_kernel_size < 1) return ModelError::config("WaveNet layer: head kernel_size must be >= 1");
  ORVANE_TRY(check_size(f, "head kernel_size", c.head_kernel_size, kMaxKernelSize));
  for (std::size_t i = 0; i < n; ++i) {
    if (c.kernel_sizes[i] < 1) return ModelError::config("WaveNet layer: kernel_size must be >= 1");
    ORVANE_TRY(check_size(f, "kernel_size", c.kernel_sizes[i], kMaxKernelSize));
    ORVANE_TRY(check_size(f, "(kernel_size - 1) x dilation", mul(c.kernel_sizes[i] - 1, c.dilations[i]), kMaxLookback));
  }
  ORVANE_TRY(check_size(f, "layer count", n, kMaxLayers));
  return c;
}

// Multiply-adds per sample and list sizes of one array, from its configuration.
struct ArrayCost {
  uint64_t macs = 0, floats = 0, receptive_field = 0;
};
ArrayCost array_cost(const LayerArrayConfig& c) {
  ArrayCost cost;
  const uint64_t z = c.gated ? 2 * c.bottleneck : c.bottleneck;
  const uint64_t head_in = c.head1x1_out.value_or(c.bottleneck);
  for (std::size_t i = 0; i < c.dilations.size(); ++i)
    cost.receptive_field = add(cost.receptive_field, mul(c.kernel_sizes[i] - 1, c.dilations[i]));
  cost.macs = mul(c.input_size, c.channels);
  for (std::size_t i = 0; i < c.dilations.size(); ++i) {
    uint64_t m = add(mul(mul(c.kernel_sizes[i], c.channels), z), z);
    if (c.layer1x1_active) m = add(m, mul(c.bottleneck, c.channels));
    if (c.head1x1_out) m = add(m, mul(c.bottleneck, *c.head1x1_out));
    cost.macs = add(cost.macs, m);
    // the weights, and the layer's history: its look-back plus one pass
    cost.floats = add(cost.floats, add(mul(mul(c.kernel_sizes[i], c.channels), z),
                                       mul(c.channels, add(mul(c.kernel_sizes[i] - 1, c.dilations[i]), kWaveNetPass))));
  }
  // the scratch rows the layers share
  cost.floats = add(cost.floats, mul(add(mul(z, 3), add(mul(c.channels, 2), head_in)), kWaveNetPass));
  cost.macs = add(cost.macs, mul(mul(c.head_kernel_size, head_in), c.head_size));
  return cost;
}

}  // namespace

// ---- version and record ----------------------------------------------------

ModelResult<ModelVersion> parse_model_version(std::string_view text) {
  int32_t parts[3] = {0, 0, 0};
  std::size_t count = 0, start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count >= 3) return ModelError::version(std::string(text));
    std::string_view digits = part;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || v < 0)
      return ModelError::version(std::string(text));
    parts[count++] = v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 3) return ModelError::version(std::string(text));
  return ModelVersion{parts[0], parts[1], parts[2]};
}

ModelResult<bool> check_model_version(std::string_view text) {
  auto v = parse_model_version(text);
  if (!v) return v.error();
  const auto below = [](const ModelVersion& a, const ModelVersion& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.patch < b.patch;
  };
  if (below(*v, ModelVersion{0, 5, 0}))
    return ModelError::version(std::string(text) +
                               ". The earliest supported version is 0.5.0. Try either converting the model to a more "
                               "recent version, or update your version of the NAM plugin.");
  if (v->major > 0 || v->minor > 7)
    return ModelError::version(std::string(text) + ". The latest fully-supported version is 0.7.0.");
  return true;
}

Result<NamFile> nam_file_from_value(const json::Value& value) {
  static constexpr std::string_view kFields[] = {"version",  "architecture", "config",
                                                 "metadata", "weights",      "sample_rate"};
  NamFile file;
  auto seen =
      json::read_record(value, kFields, 6, "struct NamFile", [&](std::size_t i, const json::Value& v) -> Result<bool> {
        switch (i) {
          case 0: {
            auto s = json::as_string(v, "a string");
            if (!s) return Error{s.error()};
            file.version = std::move(*s);
            return true;
          }
          case 1: {
            auto s = json::as_string(v, "a string");
            if (!s) return Error{s.error()};
            file.architecture = std::move(*s);
            return true;
          }
          case 2: file.config = v; return true;
          case 3:
            if (v.type != json::Type::Null) file.metadata = v;
            return true;
          case 4: {
            if (v.type != json::Type::Array) return json::type_error(v, "a sequence");
            file.weights.reserve(v.array.size());
            for (const json::Value& w : v.array) {
              if (w.type != json::Type::Number) return json::type_error(w, "f32");
              file.weights.push_back(static_cast<float>(w.number));
            }
            return true;
          }
          default:
            if (v.type == json::Type::Null) return true;
            if (v.type != json::Type::Number) return json::type_error(v, "f32");
            file.sample_rate = static_cast<float>(v.number);
            return true;
        }
      });
  if (!seen) return Error{seen.error()};
  for (std::size_t i : {0u, 1u, 2u, 4u})
    if (!(*seen)[i]) return json::missing_field(kFields[i], value.pos);
  return file;
}

// ---- convolution readers ---------------------------------------------------

ModelResult<Conv1d> read_conv1d(uint64_t in_channels, uint64_t out_channels, uint64_t kernel_size, uint64_t dilation,
                                bool bias, uint64_t groups, WeightCursor& cursor) {
  const auto in_text = [&] {
    return ModelError::config("Conv1D in_channels (" + std::to_string(in_channels) + ") must be divisible by groups (" +
                              std::to_string(groups) + ")");
  };
  const auto out_text = [&] {
    return ModelError::config("Conv1D out_channels (" + std::to_string(out_channels) +
                              ") must be divisible by groups (" + std::to_string(groups) + ")");
  };
  if (groups == 0) return in_channels != 0 ? in_text() : out_text();
  if (in_channels % groups != 0) return in_text();
  if (out_channels % groups != 0) return out_text();
  const uint64_t per_group = in_channels / groups;
  const uint64_t n = mul(mul(out_channels, per_group), kernel_size);
  if (cursor.remaining() < n) return ModelError::config("conv1d weight underflow");
  Conv1d c;
  c.kernel_size = static_cast<uint32_t>(kernel_size);
  c.dilation = static_cast<uint32_t>(dilation);
  c.out_channels = static_cast<uint32_t>(out_channels);
  c.in_channels = static_cast<uint32_t>(in_channels);
  c.groups = static_cast<uint32_t>(groups);
  c.weights.resize(n);
  auto w = cursor.take(n);
  std::size_t at = 0;
  for (uint64_t o = 0; o < out_channels; ++o)
    for (uint64_t i = 0; i < per_group; ++i)
      for (uint64_t k = 0; k < kernel_size; ++k) c.weights[(k * out_channels + o) * per_group + i] = w[at++];
  if (bias) {
    if (cursor.remaining() < out_channels) return ModelError::config("conv1d bias underflow");
    auto b = cursor.take(out_channels);
    c.bias.assign(b.begin(), b.end());
  } else {
    c.bias.assign(out_channels, 0.0f);
  }
  return c;
}

ModelResult<Conv1x1> read_conv1x1(uint64_t in_channels, uint64_t out_channels, bool bias, WeightCursor& cursor) {
  Conv1x1 c;
  c.in_channels = static_cast<uint32_t>(in_channels);
  c.out_channels = static_cast<uint32_t>(out_channels);
  if (in_channels == 1 && out_channels == 1) {
    if (cursor.remaining() < 1) return ModelError::config("conv1x1 depthwise weight underflow");
    c.weights.push_back(cursor.take(1)[0]);
    if (bias) {
      if (cursor.remaining() < 1) return ModelError::config("conv1x1 bias underflow");
      c.bias = std::vector<float>{cursor.take(1)[0]};
    }
    c.depthwise = true;
    return c;
  }
  const uint64_t n = mul(in_channels, out_channels);
  if (cursor.remaining() < n) return ModelError::config("conv1x1 weight underflow");
  auto w = cursor.take(n);
  c.weights.assign(w.begin(), w.end());
  if (bias) {
    if (cursor.remaining() < out_channels) return ModelError::config("conv1x1 bias underflow");
    auto b = cursor.take(out_channels);
    c.bias = std::vector<float>(b.begin(), b.end());
  }
  return c;
}

namespace {

// ---- family builders -------------------------------------------------------

ModelResult<WaveNetModel> build_wavenet(const json::Value& config, WeightCursor& cursor, Budget& budget) {
  const json::Value* layers = member(config, "layers");
  if (layers == nullptr || layers->type != json::Type::Array)
    return ModelError::config("WaveNet.layers must be a non-empty array");
  std::vector<LayerArrayConfig> configs;
  for (const json::Value& e : layers->array) {
    auto c = parse_layer_array_config(e);
    if (!c) return c.error();
    configs.push_back(std::move(*c));
  }
  if (configs.empty()) return ModelError::config("WaveNet.layers must be non-empty");
  uint64_t layer_count = 0;
  for (const LayerArrayConfig& c : configs) layer_count += c.dilations.size();
  ORVANE_TRY(check_size("WaveNet", "layer count", layer_count, kMaxLayers));
  if (configs.front().input_size != 1) return ModelError::channels(1, configs.front().input_size);
  if (configs.back().head_size != 1) return ModelError::channels(1, configs.back().head_size);
  // The first array's input and the last one's head are the model's channels,
  // tested above; the sizes between arrays must not be empty either.
  for (const LayerArrayConfig& c : configs) {
    ORVANE_TRY(check_dimension("WaveNet layer", "input_size", c.input_size, kMaxChannels));
    ORVANE_TRY(check_dimension("WaveNet layer", "head_size", c.head_size, kMaxChannels));
  }

  // Cost of the whole network before anything is read or allocated.
  uint64_t macs = 0, floats = 0, receptive_field = 1;
  for (const LayerArrayConfig& c : configs) {
    const ArrayCost cost = array_cost(c);
    macs = add(macs, cost.macs);
    floats = add(floats, cost.floats);
    receptive_field = add(receptive_field, add(cost.receptive_field, c.head_kernel_size - 1));
  }

  WaveNetModel model;
  const json::Value* head = member(config, "head");
  if (head != nullptr && head->type != json::Type::Null) {
    auto channels = uint_member(*head, "channels");
    if (!channels) return ModelError::config("WaveNet Head: channels missing");
    auto out_channels = uint_member(*head, "out_channels");
    if (!out_channels) return ModelError::config("WaveNet Head: out_channels missing");
    const json::Value* ks = member(*head, "kernel_sizes");
    if (ks == nullptr || ks->type != json::Type::Array) return ModelError::config("WaveNet Head: kernel_sizes missing");
    std::vector<uint64_t> kernel_sizes;
    for (const json::Value& k : ks->array) {
      auto v = uint_value(&k);
      if (!v) return ModelError::config("WaveNet Head: invalid kernel_size");
      kernel_sizes.push_back(*v);
    }
    const json::Value* act = member(*head, "activation");
    if (act == nullptr || act->type == json::Type::Null) return ModelError::config("WaveNet Head: activation missing");
    if (kernel_sizes.empty()) return ModelError::config("WaveNet Head: kernel_sizes must be non-empty");
    ORVANE_TRY(check_size("WaveNet Head", "layer count", kernel_sizes.size(), kMaxLayers));
    ORVANE_TRY(check_dimension("WaveNet Head", "channels", *channels, kMaxChannels));
    ORVANE_TRY(check_dimension("WaveNet Head", "out_channels", *out_channels, kMaxChannels));
    auto activation = parse_activation(*act);
    if (!activation) return activation.error();
    std::vector<WaveNetHeadLayer> post;
    uint64_t in = configs.back().head_size;
    for (std::size_t i = 0; i < kernel_sizes.size(); ++i) {
      const uint64_t k = kernel_sizes[i];
      if (k == 0) return ModelError::config("WaveNet Head: kernel_sizes entries must be >= 1");
      ORVANE_TRY(check_size("WaveNet Head", "kernel_size", k, kMaxKernelSize));
      const uint64_t out = i + 1 == kernel_sizes.size() ? *out_channels : *channels;
      macs = add(macs, mul(mul(k, in), out));
      ORVANE_TRY(check_macs("WaveNet", macs, 0));
      ORVANE_TRY(spend(budget, "WaveNet Head", add(mul(mul(k, in), out), mul(in, k))));
      auto conv = read_conv1d(in, out, k, 1, true, 1, cursor);
      if (!conv) return conv.error();
      WaveNetHeadLayer layer;
      layer.conv = std::move(*conv);
      layer.span = static_cast<uint32_t>(k);
      layer.in_channels = static_cast<uint32_t>(in);
      layer.history.assign(in * k, 0.0f);
      layer.output_vector.reserve(out);
      layer.activation = *activation;
      post.push_back(std::move(layer));
      in = out;
    }
    model.post_head = std::move(post);
  }
  ORVANE_TRY(check_macs("WaveNet", macs, receptive_field));
  ORVANE_TRY(spend(budget, "WaveNet", floats));

  uint64_t widest = 1;
  for (const LayerArrayConfig& c : configs) {
    WaveNetLayerArray arr;
    auto rechannel = read_conv1x1(c.input_size, c.channels, false, cursor);
    if (!rechannel) return rechannel.error();
    arr.rechannel = std::move(*rechannel);
    const uint64_t z = c.gated ? 2 * c.bottleneck : c.bottleneck;
    const uint64_t head_in = c.head1x1_out.value_or(c.bottleneck);
    for (std::size_t i = 0; i < c.dilations.size(); ++i) {
      WaveNetLayer layer;
      auto conv = read_conv1d(c.channels, z, c.kernel_sizes[i], c.dilations[i], true, 1, cursor);
      if (!conv) return conv.error();
      layer.conv = std::move(*conv);
      auto mixin = read_conv1x1(c.condition_size, z, false, cursor);
      if (!mixin) return mixin.error();
      layer.input_mixin = std::move(*mixin);
      auto activation = parse_activation(*c.activations[i]);
      if (!activation) return activation.error();
      layer.activation = std::move(*activation);
      if (c.layer1x1_active) {
        auto l1 = read_conv1x1(c.bottleneck, c.channels, true, cursor);
        if (!l1) return l1.error();
        layer.layer1x1 = std::move(*l1);
      }
      if (c.head1x1_out) {
        auto h1 = read_conv1x1(c.bottleneck, *c.head1x1_out, true, cursor);
        if (!h1) return h1.error();
        layer.head1x1 = std::move(*h1);
      }
      layer.gated = c.gated;
      layer.lookback = static_cast<uint32_t>((c.kernel_sizes[i] - 1) * c.dilations[i]);
      arr.layers.push_back(std::move(layer));
    }
    auto head_conv = read_conv1d(head_in, c.head_size, c.head_kernel_size, 1, c.head_bias, 1, cursor);
    if (!head_conv) return head_conv.error();
    arr.head_rechannel = std::move(*head_conv);
    arr.channels = static_cast<uint32_t>(c.channels);
    arr.bottleneck = static_cast<uint32_t>(c.bottleneck);
    arr.head_size = static_cast<uint32_t>(c.head_size);
    arr.head_in = static_cast<uint32_t>(head_in);
    uint32_t rf = 0;
    for (const WaveNetLayer& l : arr.layers) rf += l.lookback;
    arr.receptive_field = rf;
    widest = std::max({widest, c.channels, c.input_size});
    model.layer_arrays.push_back(std::move(arr));
  }
  if (cursor.remaining() < 1) return ModelError::config("WaveNet head scale missing");
  model.head_scale = cursor.take(1)[0];
  if (cursor.remaining() > 0)
    return ModelError::config("WaveNet weight mismatch: " + std::to_string(cursor.remaining()) + " weights remaining");
  model.receptive_field = static_cast<uint32_t>(receptive_field);

  // Every list the runs use, sized once.
  const std::size_t l = kWaveNetPass;
  model.condition_block.assign(l, 0.0f);
  model.input_block.assign(widest * l, 0.0f);
  std::size_t post_width = 1;
  if (model.post_head)
    for (const WaveNetHeadLayer& h : *model.post_head)
      post_width = std::max<std::size_t>({post_width, h.in_channels, h.conv.out_channels});
  model.post_head_vector.reserve(post_width);
  for (WaveNetLayerArray& arr : model.layer_arrays) {
    const std::size_t c = arr.channels, b = arr.bottleneck, h = arr.head_in, s = arr.head_size;
    arr.output_block.assign(c * l, 0.0f);
    arr.head_block.assign(std::max(b, h) * l, 0.0f);
    arr.head_output_block.assign(s * l, 0.0f);
    const std::size_t kh = arr.head_rechannel.kernel_size;
    arr.head_history.assign(h * (kh - 1), 0.0f);
    arr.head_window.assign(kh > 1 ? h * (kh - 1 + l) : 0, 0.0f);
    std::size_t z = 0, head1x1_rows = 0;
    bool layer1x1 = false;
    for (WaveNetLayer& layer : arr.layers) {
      z = std::max<std::size_t>(z, layer.conv.out_channels);
      if (layer.head1x1) head1x1_rows = std::max<std::size_t>(head1x1_rows, layer.head1x1->out_channels);
      layer1x1 = layer1x1 || layer.layer1x1.has_value();
      layer.history_frames = layer.lookback + kWaveNetPass;
      layer.history.assign(c * layer.history_frames, 0.0f);
      layer.position = layer.lookback;
    }
    arr.conv_block.assign(z * l, 0.0f);
    arr.activated_block.assign(b * l, 0.0f);
    arr.layer1x1_block.assign(layer1x1 ? c * l : 0, 0.0f);
    arr.head1x1_block.assign(head1x1_rows * l, 0.0f);
  }
  return model;
}

ModelResult<LstmModel> build_lstm(const json::Value& config, WeightCursor& cursor, float sample_rate, Budget& budget) {
  auto layers = uint_member(config, "num_layers");
  if (!layers) return ModelError::config("LSTM.num_layers missing");
  auto input_size = uint_member(config, "input_size");
  if (!input_size) return ModelError::config("LSTM.input_size missing");
  auto hidden = uint_member(config, "hidden_size");
  if (!hidden) return ModelError::config("LSTM.hidden_size missing");
  ORVANE_TRY(check_dimension("LSTM", "input_size", *input_size, kMaxChannels));
  ORVANE_TRY(check_dimension("LSTM", "hidden_size", *hidden, kMaxChannels));
  ORVANE_TRY(check_size("LSTM", "num_layers", *layers, kMaxLayers));
  const uint64_t h = *hidden;
  uint64_t macs = h, floats = 3 * h;
  for (uint64_t i = 0; i < *layers; ++i) {
    const uint64_t in = i == 0 ? *input_size : h;
    macs = add(macs, mul(4 * h, in + h));
    floats = add(floats, add(mul(4 * h, in + h), 4 * h + 2 * (in + h) + 2 * h + 4 * h));
  }
  uint64_t prewarm = 1;
  if (sample_rate > 0.0f) prewarm = saturating_cast<uint64_t>(static_cast<double>(sample_rate) / 2.0);
  ORVANE_TRY(check_macs("LSTM", macs, prewarm));
  ORVANE_TRY(spend(budget, "LSTM", floats));

  LstmModel model;
  for (uint64_t i = 0; i < *layers; ++i) {
    const uint64_t in = i == 0 ? *input_size : h;
    LstmCell cell;
    cell.input_size = static_cast<uint32_t>(in);
    cell.hidden_size = static_cast<uint32_t>(h);
    const uint64_t nw = 4 * h * (in + h);
    if (cursor.remaining() < nw) return ModelError::config("LSTM weight underflow");
    auto w = cursor.take(nw);
    cell.weights.assign(w.begin(), w.end());
    if (cursor.remaining() < 4 * h) return ModelError::config("LSTM bias underflow");
    auto b = cursor.take(4 * h);
    cell.bias.assign(b.begin(), b.end());
    if (cursor.remaining() < h) return ModelError::config("LSTM hidden init underflow");
    auto hidden_init = cursor.take(h);
    cell.xh.assign(in, 0.0f);
    cell.xh.insert(cell.xh.end(), hidden_init.begin(), hidden_init.end());
    if (cursor.remaining() < h) return ModelError::config("LSTM cell init underflow");
    auto cell_init = cursor.take(h);
    cell.c.assign(cell_init.begin(), cell_init.end());
    cell.initial_xh = cell.xh;
    cell.initial_c = cell.c;
    cell.gates.assign(4 * h, 0.0f);
    model.cells.push_back(std::move(cell));
  }
  if (cursor.remaining() < h + 1) return ModelError::config("LSTM head underflow");
  auto head = cursor.take(h);
  model.head_weights.assign(head.begin(), head.end());
  model.head_bias = cursor.take(1)[0];
  if (cursor.remaining() > 0)
    return ModelError::config("LSTM weight mismatch: " + std::to_string(cursor.remaining()) + " weights remaining");
  model.prewarm_samples = prewarm;
  model.scratch_a.assign(std::max<uint64_t>(h, 1), 0.0f);
  model.scratch_b.assign(std::max<uint64_t>(h, 1), 0.0f);
  return model;
}

ModelResult<ConvNetModel> build_convnet(const json::Value& config, WeightCursor& cursor, Budget& budget) {
  auto channels = uint_member(config, "channels");
  if (!channels) return ModelError::config("ConvNet.channels missing");
  auto batchnorm = bool_member(config, "batchnorm");
  if (!batchnorm) return ModelError::config("ConvNet.batchnorm missing");
  const json::Value* dilations = member(config, "dilations");
  if (dilations == nullptr || dilations->type != json::Type::Array)
    return ModelError::config("ConvNet.dilations missing");
  static const json::Value kNull;
  const json::Value* act = member(config, "activation");
  auto activation = parse_activation(act != nullptr ? *act : kNull);
  if (!activation) return activation.error();
  const uint64_t groups = uint_member(config, "groups").value_or(1);
  ORVANE_TRY(check_dimension("ConvNet", "channels", *channels, kMaxChannels));
  ORVANE_TRY(check_size("ConvNet", "block count", dilations->array.size(), kMaxLayers));
  const uint64_t c = *channels;

  // Cost first (dilations that are not integers are found block by block below).
  uint64_t macs = c, floats = 2 * c + 2, receptive_field = 1;
  for (std::size_t i = 0; i < dilations->array.size(); ++i) {
    auto d = uint_value(&dilations->array[i]);
    if (!d) break;
    ORVANE_TRY(check_size("ConvNet", "dilation", *d, kMaxLookback));
    const uint64_t in = i == 0 ? 1 : c;
    macs = add(macs, add(mul(2 * c, in / std::max<uint64_t>(groups, 1)), 2 * c));
    floats = add(floats, add(mul(2 * c, in), add(mul(in, *d + 1), 3 * c)));
    receptive_field = add(receptive_field, *d);
  }
  ORVANE_TRY(check_macs("ConvNet", macs, receptive_field));
  ORVANE_TRY(spend(budget, "ConvNet", floats));

  ConvNetModel model;
  receptive_field = 1;
  for (std::size_t i = 0; i < dilations->array.size(); ++i) {
    auto d = uint_value(&dilations->array[i]);
    if (!d) return ModelError::config("invalid dilation");
    const uint64_t in = i == 0 ? 1 : c;
    ConvNetBlock block;
    auto conv = read_conv1d(in, c, 2, *d, !*batchnorm, groups, cursor);
    if (!conv) return conv.error();
    block.conv = std::move(*conv);
    if (*batchnorm) {
      std::span<const float> parts[4];
      for (auto& p : parts) {
        if (cursor.remaining() < c) return ModelError::config("batchnorm underflow");
        p = cursor.take(c);
      }
      if (cursor.remaining() < 1) return ModelError::config("batchnorm epsilon missing");
      const float eps = cursor.take(1)[0];
      BatchNorm bn;
      for (uint64_t k = 0; k < c; ++k) {
        const float scale = parts[2][k] / std::sqrt(parts[1][k] + eps);
        bn.scale.push_back(scale);
        bn.shift.push_back(parts[3][k] - parts[0][k] * scale);
      }
      block.batchnorm = std::move(bn);
    }
    block.span = static_cast<uint32_t>(*d + 1);
    block.in_channels = static_cast<uint32_t>(in);
    block.history.assign(in * block.span, 0.0f);
    block.activation = *activation;
    receptive_field += *d;
    model.blocks.push_back(std::move(block));
  }
  if (cursor.remaining() < c + 1) return ModelError::config("ConvNet head underflow");
  auto head = cursor.take(c);
  model.head_weights.assign(head.begin(), head.end());
  model.head_bias = cursor.take(1)[0];
  if (cursor.remaining() > 0)
    return ModelError::config("ConvNet weight mismatch: " + std::to_string(cursor.remaining()) + " weights remaining");
  model.receptive_field = static_cast<uint32_t>(receptive_field);
  model.current_vector.reserve(std::max<uint64_t>(c, 1));
  model.next_vector.reserve(std::max<uint64_t>(c, 1));
  return model;
}

ModelResult<LinearModel> build_linear(uint64_t receptive_field, bool bias, WeightCursor& cursor, Budget& budget) {
  if (cursor.remaining() < add(receptive_field, bias ? 1 : 0))
    return ModelError::config("linear weights size mismatch");
  ORVANE_TRY(check_macs("Linear", receptive_field, 0));
  ORVANE_TRY(spend(budget, "Linear", add(mul(receptive_field, 2), 32 * kModelBlock)));
  LinearModel model;
  auto w = cursor.take(receptive_field);
  model.kernel.assign(w.rbegin(), w.rend());
  if (bias) model.bias = cursor.take(1)[0];
  model.history.init(receptive_field, kModelBlock);
  return model;
}

// "in_channels" / "out_channels" of a config: a non-negative integer, else 1.
uint64_t channel_count(const json::Value& config, std::string_view key) { return uint_member(config, key).value_or(1); }

ModelResult<bool> check_lstm_like_channels(const json::Value& config) {
  const uint64_t in = channel_count(config, "in_channels");
  if (in != 1) return ModelError::channels(1, in);
  const uint64_t out = channel_count(config, "out_channels");
  if (out != 1) return ModelError::channels(1, out);
  return true;
}

std::optional<float> metadata_value(const std::optional<json::Value>& metadata, std::string_view key) {
  if (!metadata || metadata->type != json::Type::Object) return std::nullopt;
  const json::Value* v = member(*metadata, key);
  if (v == nullptr || v->type != json::Type::Number) return std::nullopt;
  return static_cast<float>(v->number);
}

ModelResult<std::unique_ptr<NamModel>> build(NamFile file, int nesting, Budget& budget);

ModelResult<ContainerModel> build_container(const NamFile& file, int nesting, Budget& budget) {
  const json::Value* subs = member(file.config, "submodels");
  if (subs == nullptr || subs->type != json::Type::Array)
    return ModelError::config("SlimmableContainer: 'submodels' must be an array");
  if (subs->array.empty()) return ModelError::config("SlimmableContainer: 'submodels' must be non-empty");
  if (nesting + 1 > kMaxNesting)
    return ModelError::config("SlimmableContainer: containers nested deeper than " + std::to_string(kMaxNesting));
  ContainerModel container;
  for (const json::Value& entry : subs->array) {
    const json::Value* max_value = member(entry, "max_value");
    if (max_value == nullptr || max_value->type != json::Type::Number)
      return ModelError::config("SlimmableContainer: max_value missing");
    static const json::Value kNull;
    const json::Value* model_value = member(entry, "model");
    auto sub_file = nam_file_from_value(model_value != nullptr ? *model_value : kNull);
    if (!sub_file) return ModelError::config("SlimmableContainer: invalid submodel: " + sub_file.error());
    auto sub = build(std::move(*sub_file), nesting + 1, budget);
    if (!sub) return sub.error();
    container.submodels.push_back({std::move(*sub), max_value->number});
  }
  for (std::size_t i = 1; i < container.submodels.size(); ++i)
    if (!(container.submodels[i - 1].max_value < container.submodels[i].max_value))
      return ModelError::config("ContainerModel: submodels must be sorted by ascending max_value");
  if (container.submodels.back().max_value < 1.0)
    return ModelError::config("ContainerModel: last submodel max_value must be >= 1.0");
  if (file.sample_rate && *file.sample_rate > 0.0f) {
    for (const ContainerSubmodel& s : container.submodels) {
      const std::optional<float> rate = s.model->sample_rate;
      if (rate && *rate > 0.0f && std::fabs(*rate - *file.sample_rate) > std::numeric_limits<float>::epsilon())
        return ModelError::config("ContainerModel: submodel sample rate mismatch (expected " +
                                  shortest_float(*file.sample_rate) + ", got " + shortest_float(*rate) + ")");
    }
  }
  container.active = container.submodels.size() - 1;
  return container;
}

ModelResult<std::unique_ptr<NamModel>> build(NamFile file, int nesting, Budget& budget) {
  ORVANE_TRY(check_model_version(file.version));
  auto model = std::make_unique<NamModel>();
  model->loudness = metadata_value(file.metadata, "loudness");
  model->input_level_dbu = metadata_value(file.metadata, "input_level_dbu");
  model->output_level_dbu = metadata_value(file.metadata, "output_level_dbu");
  if (file.sample_rate) {
    const float rate = *file.sample_rate;
    if (!(rate >= kMinModelRate && rate <= kMaxModelRate))
      return ModelError::config("sample_rate " + shortest_float(rate) + " outside " +
                                std::to_string(static_cast<int>(kMinModelRate)) + " to " +
                                std::to_string(static_cast<int>(kMaxModelRate)) + " Hz");
  }
  WeightCursor cursor{file.weights};
  const std::string& arch = file.architecture;
  if (arch == "LSTM") {
    ORVANE_TRY(check_lstm_like_channels(file.config));
    auto lstm = build_lstm(file.config, cursor, file.sample_rate.value_or(-1.0f), budget);
    if (!lstm) return lstm.error();
    model->network = std::move(*lstm);
  } else if (arch == "Linear") {
    auto rf = uint_member(file.config, "receptive_field");
    if (!rf) return ModelError::config("Linear.receptive_field missing");
    auto bias = bool_member(file.config, "bias");
    if (!bias) return ModelError::config("Linear.bias missing");
    ORVANE_TRY(check_lstm_like_channels(file.config));
    auto linear = build_linear(*rf, *bias, cursor, budget);
    if (!linear) return linear.error();
    if (cursor.remaining() > 0)
      return ModelError::config("Linear weight mismatch: " + std::to_string(cursor.remaining()) + " weights remaining");
    model->network = std::move(*linear);
  } else if (arch == "ConvNet") {
    ORVANE_TRY(check_lstm_like_channels(file.config));
    auto convnet = build_convnet(file.config, cursor, budget);
    if (!convnet) return convnet.error();
    model->network = std::move(*convnet);
  } else if (arch == "WaveNet") {
    auto wavenet = build_wavenet(file.config, cursor, budget);
    if (!wavenet) return wavenet.error();
    model->network = std::move(*wavenet);
  } else if (arch == "SlimmableContainer") {
    auto container = build_container(file, nesting, budget);
    if (!container) return container.error();
    model->network = std::move(*container);
  } else {
    return ModelError::architecture(arch);
  }
  const uint32_t in = model_in_channels(*model);
  if (in != 1) return ModelError::channels(1, in);
  const uint32_t out = model_out_channels(*model);
  if (out != 1) return ModelError::channels(1, out);
  model->sample_rate = file.sample_rate;
  ORVANE_TRY(spend(budget, "model", 2 * kModelBlock));
  model->zeros.assign(kModelBlock, 0.0f);
  model->discard.assign(kModelBlock, 0.0f);
  model_prewarm(*model, model_prewarm_samples(*model));
  return model;
}

}  // namespace

ModelResult<std::unique_ptr<NamModel>> build_model(NamFile file, int nesting) {
  Budget budget;
  return build(std::move(file), nesting, budget);
}

ModelResult<std::unique_ptr<NamModel>> model_from_bytes(std::string_view bytes) {
  if (bytes.size() > kMaxModelFileBytes)
    return ModelError::config("model file of " + std::to_string(bytes.size()) + " bytes exceeds " +
                              std::to_string(kMaxModelFileBytes >> 20) + " MiB");
  auto doc = json::parse(bytes);
  if (!doc) return ModelError::json(doc.error());
  auto file = nam_file_from_value(*doc);
  if (!file) return ModelError::json(file.error());
  return build_model(std::move(*file));
}

}  // namespace orvane::modeler
