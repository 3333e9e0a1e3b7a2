#include "plugins/modeler/reference_model.h"

#include <deque>
#include <vector>

namespace orvane::modeler::testing {

namespace {

// The last `length` frames of `width` values, newest at the back.
struct FrameHistory {
  std::size_t width = 0;
  std::deque<std::vector<float>> frames;
  FrameHistory(std::size_t w, std::size_t length) : width(w), frames(length + 1, std::vector<float>(w, 0.0f)) {}
  void push(std::vector<float> frame) {
    frames.pop_front();
    frames.push_back(std::move(frame));
  }
  // `back` frames before the newest.
  const std::vector<float>& at(std::size_t back) const { return frames[frames.size() - 1 - back]; }
};

float sigmoid(float v) { return (fast_tanh(v * 0.5f) + 1.0f) * 0.5f; }

std::vector<float> conv1x1(const Conv1x1& c, const std::vector<float>& x) {
  std::vector<float> y(c.out_channels, 0.0f);
  for (uint32_t o = 0; o < c.out_channels; ++o) {
    float acc = c.bias ? (*c.bias)[o] : 0.0f;
    for (uint32_t i = 0; i < c.in_channels; ++i) acc += c.weights[o * c.in_channels + i] * x[i];
    y[o] = acc;
  }
  return y;
}

// A dilated convolution (groups 1 or more) of the newest frame of `h`.
std::vector<float> conv1d(const Conv1d& c, const FrameHistory& h) {
  std::vector<float> y(c.out_channels, 0.0f);
  const uint32_t per_in = c.in_channels / c.groups, per_out = c.out_channels / c.groups;
  for (uint32_t o = 0; o < c.out_channels; ++o) {
    float acc = c.bias[o];
    const uint32_t g = o / per_out;
    for (uint32_t k = 0; k < c.kernel_size; ++k) {
      const std::vector<float>& x = h.at(static_cast<std::size_t>(c.kernel_size - 1 - k) * c.dilation);
      for (uint32_t i = 0; i < per_in; ++i) acc += c.weights[(k * c.out_channels + o) * per_in + i] * x[g * per_in + i];
    }
    y[o] = acc;
  }
  return y;
}

struct Runner {
  virtual ~Runner() = default;
  virtual float step(float x) = 0;
};

struct WaveNetRef : Runner {
  const WaveNetModel& m;
  std::vector<std::vector<FrameHistory>> layer_inputs;  // per array, per layer
  std::vector<FrameHistory> head_inputs;                // per array
  std::vector<FrameHistory> post_inputs;
  explicit WaveNetRef(const WaveNetModel& model) : m(model) {
    for (const WaveNetLayerArray& a : m.layer_arrays) {
      std::vector<FrameHistory> layers;
      for (const WaveNetLayer& l : a.layers) layers.emplace_back(a.channels, l.lookback);
      layer_inputs.push_back(std::move(layers));
      head_inputs.emplace_back(a.head_in, a.head_rechannel.kernel_size);
    }
    if (m.post_head)
      for (const WaveNetHeadLayer& h : *m.post_head) post_inputs.emplace_back(h.in_channels, h.conv.kernel_size);
  }
  float step(float x) override {
    std::vector<float> input{x}, head_in_prev;
    for (std::size_t a = 0; a < m.layer_arrays.size(); ++a) {
      const WaveNetLayerArray& arr = m.layer_arrays[a];
      std::vector<float> cur = conv1x1(arr.rechannel, input);
      std::vector<float> head(arr.head_in, 0.0f);
      if (head_in_prev.size() >= arr.head_in) std::copy_n(head_in_prev.begin(), arr.head_in, head.begin());
      for (std::size_t j = 0; j < arr.layers.size(); ++j) {
        const WaveNetLayer& layer = arr.layers[j];
        FrameHistory& h = layer_inputs[a][j];
        h.push(cur);
        std::vector<float> z = conv1d(layer.conv, h);
        for (uint32_t r = 0; r < z.size(); ++r)
          z[r] += layer.input_mixin.weights[layer.input_mixin.depthwise ? 0 : r] * x;
        std::vector<float> p(arr.bottleneck);
        for (uint32_t r = 0; r < arr.bottleneck; ++r) {
          float v = z[r];
          layer.activation->apply_row(std::span<float>(&v, 1), r);
          p[r] = layer.gated ? sigmoid(z[arr.bottleneck + r]) * v : v;
        }
        if (layer.head1x1) {
          const std::vector<float> hh = conv1x1(*layer.head1x1, p);
          for (std::size_t i = 0; i < hh.size(); ++i) head[i] += hh[i];
        } else {
          for (uint32_t i = 0; i < arr.bottleneck; ++i) head[i] += p[i];
        }
        std::vector<float> next = cur;
        if (layer.layer1x1) {
          const std::vector<float> r = conv1x1(*layer.layer1x1, p);
          for (uint32_t c = 0; c < arr.channels; ++c) next[c] += r[c];
        }
        cur = std::move(next);
      }
      head_inputs[a].push(head);
      head_in_prev = conv1d(arr.head_rechannel, head_inputs[a]);
      input = cur;
    }
    std::vector<float> v(head_in_prev.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = m.head_scale * head_in_prev[i];
    if (!m.post_head) return v[0];
    for (std::size_t i = 0; i < m.post_head->size(); ++i) {
      const WaveNetHeadLayer& hl = (*m.post_head)[i];
      for (float& e : v) e = hl.activation->apply_one(e);
      v.resize(hl.in_channels, 0.0f);
      post_inputs[i].push(v);
      v = conv1d(hl.conv, post_inputs[i]);
    }
    return v.empty() ? 0.0f : v[0];
  }
};

struct LstmRef : Runner {
  const LstmModel& m;
  std::vector<std::vector<float>> h, c;
  explicit LstmRef(const LstmModel& model) : m(model) {
    for (const LstmCell& cell : m.cells) {
      h.emplace_back(cell.initial_xh.begin() + cell.input_size, cell.initial_xh.end());
      c.push_back(cell.initial_c);
    }
  }
  float step(float x) override {
    std::vector<float> in{x};
    for (std::size_t l = 0; l < m.cells.size(); ++l) {
      const LstmCell& cell = m.cells[l];
      const uint32_t hs = cell.hidden_size, k = cell.input_size + hs;
      std::vector<float> xh(k, 0.0f);
      for (uint32_t i = 0; i < cell.input_size && i < in.size(); ++i) xh[i] = in[i];
      for (uint32_t i = 0; i < hs; ++i) xh[cell.input_size + i] = h[l][i];
      std::vector<float> g(4 * hs);
      for (uint32_t r = 0; r < 4 * hs; ++r) {
        float acc = cell.bias[r];
        for (uint32_t i = 0; i < k; ++i) acc += cell.weights[r * k + i] * xh[i];
        g[r] = acc;
      }
      for (uint32_t u = 0; u < hs; ++u)
        c[l][u] = sigmoid(g[hs + u]) * c[l][u] + sigmoid(g[u]) * fast_tanh(g[2 * hs + u]);
      for (uint32_t u = 0; u < hs; ++u) h[l][u] = sigmoid(g[3 * hs + u]) * fast_tanh(c[l][u]);
      in = h[l];
    }
    float out = m.head_bias;
    for (std::size_t i = 0; i < in.size() && i < m.head_weights.size(); ++i) out += m.head_weights[i] * in[i];
    return out;
  }
};

struct ConvNetRef : Runner {
  const ConvNetModel& m;
  std::vector<FrameHistory> inputs;
  explicit ConvNetRef(const ConvNetModel& model) : m(model) {
    for (const ConvNetBlock& b : m.blocks) inputs.emplace_back(b.in_channels, b.conv.dilation);
  }
  float step(float x) override {
    std::vector<float> v{x};
    for (std::size_t i = 0; i < m.blocks.size(); ++i) {
      const ConvNetBlock& b = m.blocks[i];
      inputs[i].push(v);
      v = conv1d(b.conv, inputs[i]);
      for (std::size_t c = 0; c < v.size(); ++c) {
        if (b.batchnorm) v[c] = v[c] * b.batchnorm->scale[c] + b.batchnorm->shift[c];
        v[c] = b.activation->apply_one(v[c]);
      }
    }
    float out = m.head_bias;
    for (std::size_t i = 0; i < v.size() && i < m.head_weights.size(); ++i) out += m.head_weights[i] * v[i];
    return out;
  }
};

struct LinearRef : Runner {
  const LinearModel& m;
  FrameHistory past;
  explicit LinearRef(const LinearModel& model) : m(model), past(1, model.kernel.size()) {}
  float step(float x) override {
    past.push({x});
    float acc = m.bias;
    const std::size_t r = m.kernel.size();
    for (std::size_t j = 0; j < r; ++j) acc += m.kernel[r - 1 - j] * past.at(j)[0];
    return acc;
  }
};

std::unique_ptr<Runner> make_runner(const NamModel& model) {
  const NamModel& m = active_model(const_cast<NamModel&>(model));
  if (auto* w = std::get_if<WaveNetModel>(&m.network)) return std::make_unique<WaveNetRef>(*w);
  if (auto* l = std::get_if<LstmModel>(&m.network)) return std::make_unique<LstmRef>(*l);
  if (auto* c = std::get_if<ConvNetModel>(&m.network)) return std::make_unique<ConvNetRef>(*c);
  return std::make_unique<LinearRef>(std::get<LinearModel>(m.network));
}

}  // namespace

struct ReferenceModel::State {
  std::unique_ptr<Runner> runner;
};

ReferenceModel::ReferenceModel(const NamModel& model) : state_(std::make_unique<State>()) {
  state_->runner = make_runner(model);
  for (uint64_t i = 0; i < model_prewarm_samples(model); ++i) state_->runner->step(0.0f);
}

ReferenceModel::~ReferenceModel() = default;

float ReferenceModel::step(float x) { return state_->runner->step(x); }

}  // namespace orvane::modeler::testing
