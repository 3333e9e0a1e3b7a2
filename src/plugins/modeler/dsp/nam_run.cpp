// The runs of the built networks. WaveNet works on whole passes of frames,
// stored channel-major (row r of a block holds L consecutive frames), and
// computes with the product kernel over those rows in place: no list is
// copied into a matrix and nothing is allocated. LSTM, ConvNet and Linear work sample by
// sample, with their state in lists sized at build.
#include <Eigen/Core>
#include <algorithm>
#include <cstring>

#include "common/dsp/kernels.h"
#include "plugins/modeler/dsp/nam.h"
#include "plugins/modeler/dsp/products.h"

namespace orvane::modeler {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstRows = Eigen::Map<const RowMatrix, 0, Eigen::OuterStride<>>;
using ConstVector = Eigen::Map<const Eigen::VectorXf>;
using Vector = Eigen::Map<Eigen::VectorXf>;

// The LSTM's weight matrix (out x in, row-major).
ConstRows matrix(const float* weights, Eigen::Index out, Eigen::Index in) {
  return ConstRows(weights, out, in, Eigen::OuterStride<>(in));
}

// A ring history of `span` slots of `in_channels` values: the frame is written
// into slot `position`, which then moves on.
void ring_write(std::vector<float>& history, uint32_t span, uint32_t in_channels, uint32_t& position,
                std::span<const float> frame) {
  if (span == 0 || in_channels == 0) return;
  float* slot = history.data() + static_cast<std::size_t>(position) * in_channels;
  if (frame.size() != in_channels) std::fill_n(slot, in_channels, 0.0f);
  std::copy_n(frame.begin(), std::min<std::size_t>(frame.size(), in_channels), slot);
  position = (position + 1) % span;
}

// The current frame of a dilated convolution over a ring history (written
// just before); `out` receives out_channels values.
void conv1d_step(const Conv1d& conv, const std::vector<float>& history, uint32_t span, uint32_t in_channels,
                 uint32_t position, std::vector<float>& out) {
  out.clear();
  const uint32_t groups = std::max<uint32_t>(conv.groups, 1);
  const uint32_t out_per_group = std::max<uint32_t>(conv.out_channels / groups, 1);
  const uint32_t in_per_group = conv.in_channels / groups;
  for (uint32_t o = 0; o < conv.out_channels; ++o) {
    float acc = o < conv.bias.size() ? conv.bias[o] : 0.0f;
    const uint32_t m = o / out_per_group;
    for (uint32_t k = 0; k < conv.kernel_size; ++k) {
      if (span == 0 || in_channels == 0) continue;
      const uint64_t delay = static_cast<uint64_t>(conv.kernel_size - 1 - k) * conv.dilation;
      const uint64_t slot = (position + span - 1 - std::min<uint64_t>(delay, span - 1)) % span;
      const std::size_t w0 = static_cast<std::size_t>(o + conv.out_channels * k) * in_per_group;
      const std::size_t count =
          std::min<std::size_t>(in_per_group, conv.weights.size() - std::min(w0, conv.weights.size()));
      const std::size_t v0 = static_cast<std::size_t>(m) * in_per_group;
      const std::size_t avail = v0 < in_channels ? in_channels - v0 : 0;
      const std::size_t n = std::min(count, avail);
      acc += dsp::dot_product(std::span<const float>(conv.weights.data() + w0, n),
                              std::span<const float>(history.data() + slot * in_channels + v0, n));
    }
    out.push_back(acc);  // within the capacity reserved at build
  }
}

// ---- WaveNet ---------------------------------------------------------------

// Rows of `rows` x `frames` at `y` (rows `stride` apart) set to a per-row value
// (or zero without one).
void fill_rows(float* y, std::size_t stride, std::size_t rows, std::size_t frames, const float* per_row) {
  for (std::size_t r = 0; r < rows; ++r) std::fill_n(y + r * stride, frames, per_row != nullptr ? per_row[r] : 0.0f);
}

// The terms of one product go to the kernel in groups of this many; the
// element sums keep their order across groups.
constexpr std::size_t kTermGroup = 8;

// y = W x (+ bias) over l frames; x rows `in_stride` apart, y rows `out_stride` apart.
void conv1x1_forward(const Conv1x1& conv, const float* x, std::size_t in_stride, float* y, std::size_t out_stride,
                     std::size_t frames) {
  fill_rows(y, out_stride, conv.out_channels, frames, conv.bias ? conv.bias->data() : nullptr);
  const ProductTerm term{conv.weights.data(), x, conv.in_channels, in_stride};
  accumulate_products(y, out_stride, conv.out_channels, frames, &term, 1);
}

// y (out_channels rows of l frames) = bias + the taps of a dilated convolution
// over x, whose newest `frames` frames start at x (rows `x_stride` apart, the
// look-back before them), plus the extra term when there is one.
void conv1d_forward(const Conv1d& conv, const float* x, std::size_t x_stride, float* y, std::size_t frames,
                    const ProductTerm* extra) {
  const std::size_t z = conv.out_channels, c = conv.in_channels;
  fill_rows(y, frames, z, frames, conv.bias.data());
  ProductTerm group[kTermGroup];
  std::size_t count = 0;
  for (uint32_t k = 0; k < conv.kernel_size; ++k) {
    const std::size_t delay = static_cast<std::size_t>(conv.kernel_size - 1 - k) * conv.dilation;
    group[count++] = ProductTerm{conv.weights.data() + static_cast<std::size_t>(k) * z * c, x - delay, c, x_stride};
    if (count == kTermGroup) {
      accumulate_products(y, frames, z, frames, group, count);
      count = 0;
    }
  }
  if (extra != nullptr) group[count++] = *extra;
  if (count > 0) accumulate_products(y, frames, z, frames, group, count);
}

void add_rows(float* y, std::size_t y_stride, const float* x, std::size_t x_stride, std::size_t rows,
              std::size_t frames) {
  for (std::size_t r = 0; r < rows; ++r)
    dsp::add_buffer(std::span<float>(y + r * y_stride, frames), std::span<const float>(x + r * x_stride, frames));
}

void layer_array_process(WaveNetLayerArray& arr, const float* input, const float* condition, const float* head_input,
                         std::size_t head_input_size, std::size_t l) {
  const std::size_t c = arr.channels, b = arr.bottleneck, h = arr.head_in, s = arr.head_size;

  WaveNetLayer& first = arr.layers.front();
  conv1x1_forward(arr.rechannel, input, l, first.history.data() + first.position, first.history_frames, l);

  if (head_input != nullptr && head_input_size >= h * l) {
    std::copy_n(head_input, h * l, arr.head_block.begin());
  } else {
    std::fill_n(arr.head_block.begin(), h * l, 0.0f);
  }

  for (std::size_t j = 0; j < arr.layers.size(); ++j) {
    WaveNetLayer& layer = arr.layers[j];
    const std::size_t xs = layer.history_frames;
    const float* x = layer.history.data() + layer.position;

    // Dilated convolution, one term per tap over the history in place, and
    // the condition (one row) mixed in.
    const ProductTerm mixin{layer.input_mixin.weights.data(), condition, 1, 0};
    conv1d_forward(layer.conv, x, xs, arr.conv_block.data(), l, &mixin);

    // Activation of the first B rows; a gated layer multiplies it by the
    // sigmoid of the other B rows, and both paths then take that product.
    for (std::size_t r = 0; r < b; ++r) {
      std::span<float> row(arr.activated_block.data() + r * l, l);
      std::copy_n(arr.conv_block.data() + r * l, l, row.begin());
      layer.activation->apply_row(row, r);
    }
    const float* product = arr.activated_block.data();
    if (layer.gated) {
      for (std::size_t r = 0; r < b; ++r) {
        std::span<float> dst(arr.conv_block.data() + r * l, l);
        std::fill(dst.begin(), dst.end(), 0.0f);
        dsp::gated_tanh_accumulate(dst, std::span<const float>(arr.conv_block.data() + (b + r) * l, l),
                                   std::span<const float>(arr.activated_block.data() + r * l, l));
      }
      product = arr.conv_block.data();
    }

    if (layer.head1x1) {
      conv1x1_forward(*layer.head1x1, product, l, arr.head1x1_block.data(), l, l);
      add_rows(arr.head_block.data(), l, arr.head1x1_block.data(), l, layer.head1x1->out_channels, l);
    } else {
      add_rows(arr.head_block.data(), l, product, l, b, l);
    }

    // Residual: the layer input plus the 1x1 of the product, into the next
    // layer's history (or the array output after the last layer).
    const bool last = j + 1 == arr.layers.size();
    WaveNetLayer* next_layer = last ? nullptr : &arr.layers[j + 1];
    float* next = last ? arr.output_block.data() : next_layer->history.data() + next_layer->position;
    const std::size_t next_stride = last ? l : next_layer->history_frames;
    if (layer.layer1x1) {
      conv1x1_forward(*layer.layer1x1, product, l, arr.layer1x1_block.data(), l, l);
      for (std::size_t r = 0; r < c; ++r) {
        float* out = next + r * next_stride;
        const float* in = x + r * xs;
        const float* mixed = arr.layer1x1_block.data() + r * l;
        for (std::size_t t = 0; t < l; ++t) out[t] = in[t] + mixed[t];
      }
    } else {
      for (std::size_t r = 0; r < c; ++r) std::copy_n(x + r * xs, l, next + r * next_stride);
    }
  }

  // Head convolution with its own short history.
  const Conv1d& hc = arr.head_rechannel;
  if (hc.kernel_size <= 1) {
    fill_rows(arr.head_output_block.data(), l, s, l, hc.bias.data());
    const ProductTerm term{hc.weights.data(), arr.head_block.data(), h, l};
    accumulate_products(arr.head_output_block.data(), l, s, l, &term, 1);
  } else {
    const std::size_t keep = hc.kernel_size - 1, width = keep + l;
    float* window = arr.head_window.data();
    for (std::size_t r = 0; r < h; ++r) {
      std::copy_n(arr.head_history.data() + r * keep, keep, window + r * width);
      std::copy_n(arr.head_block.data() + r * l, l, window + r * width + keep);
    }
    conv1d_forward(hc, window + keep, width, arr.head_output_block.data(), l, nullptr);
    for (std::size_t r = 0; r < h; ++r) std::copy_n(window + r * width + l, keep, arr.head_history.data() + r * keep);
  }
  for (WaveNetLayer& layer : arr.layers) layer.position += static_cast<uint32_t>(l);
}

// Each layer keeps its own look-back in front of the pass: when the next pass
// would run past the end of its history, the look-back moves to the front.
void rewind_histories(WaveNetLayerArray& arr, std::size_t l) {
  for (WaveNetLayer& layer : arr.layers) {
    if (layer.position + l <= layer.history_frames) continue;
    const uint32_t back = layer.lookback;
    if (back > 0) {
      for (uint32_t ch = 0; ch < arr.channels; ++ch) {
        float* row = layer.history.data() + static_cast<std::size_t>(ch) * layer.history_frames;
        std::memmove(row, row + layer.position - back, back * sizeof(float));
      }
    }
    layer.position = back;
  }
}

void wavenet_process(WaveNetModel& model, std::span<const float> input, std::span<float> output) {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t at = 0; at < n;) {
    const std::size_t l = std::min<std::size_t>(kWaveNetPass, n - at);
    for (WaveNetLayerArray& arr : model.layer_arrays) rewind_histories(arr, l);
    std::copy_n(input.begin() + at, l, model.condition_block.begin());
    std::copy_n(input.begin() + at, l, model.input_block.begin());
    const float* head_input = nullptr;
    std::size_t head_input_size = 0;
    for (std::size_t a = 0; a < model.layer_arrays.size(); ++a) {
      WaveNetLayerArray& arr = model.layer_arrays[a];
      layer_array_process(arr, model.input_block.data(), model.condition_block.data(), head_input, head_input_size, l);
      if (a + 1 < model.layer_arrays.size()) {
        std::copy_n(arr.output_block.begin(), arr.channels * l, model.input_block.begin());
        head_input = arr.head_output_block.data();
        head_input_size = static_cast<std::size_t>(arr.head_size) * l;
      }
    }
    const WaveNetLayerArray& last = model.layer_arrays.back();
    if (!model.post_head) {
      dsp::copy_scaled_buffer(output.subspan(at, l), std::span<const float>(last.head_output_block.data(), l),
                              model.head_scale);
    } else {
      std::vector<float>& v = model.post_head_vector;
      for (std::size_t t = 0; t < l; ++t) {
        v.clear();
        for (uint32_t row = 0; row < last.head_size; ++row)
          v.push_back(model.head_scale * last.head_output_block[row * l + t]);
        for (WaveNetHeadLayer& hl : *model.post_head) {
          hl.activation->apply_slice(v);
          ring_write(hl.history, hl.span, hl.in_channels, hl.position, v);
          conv1d_step(hl.conv, hl.history, hl.span, hl.in_channels, hl.position, hl.output_vector);
          v.assign(hl.output_vector.begin(), hl.output_vector.end());
        }
        output[at + t] = v.empty() ? 0.0f : v[0];
      }
    }
    at += l;
  }
}

// ---- LSTM, ConvNet, Linear -------------------------------------------------

// (T(v / 2) + 1) / 2 over a slice, with T the vector kernels' rational tanh.
void fast_sigmoid(std::span<float> v) {
  for (float& x : v) x = x * 0.5f;
  dsp::fast_tanh_buffer(v);
  for (float& x : v) x = (x + 1.0f) * 0.5f;
}

void lstm_process(LstmModel& model, std::span<const float> input, std::span<float> output) {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t t = 0; t < n; ++t) {
    const float* x = &input[t];
    std::size_t x_size = 1;
    for (LstmCell& cell : model.cells) {
      const std::size_t in = cell.input_size, h = cell.hidden_size, k = in + h;
      std::fill_n(cell.xh.begin(), in, 0.0f);
      std::copy_n(x, std::min(x_size, in), cell.xh.begin());
      Vector gates(cell.gates.data(), static_cast<Eigen::Index>(4 * h));
      gates.noalias() = matrix(cell.weights.data(), static_cast<Eigen::Index>(4 * h), static_cast<Eigen::Index>(k)) *
                        ConstVector(cell.xh.data(), static_cast<Eigen::Index>(k));
      gates += ConstVector(cell.bias.data(), static_cast<Eigen::Index>(4 * h));
      std::span<float> g(cell.gates);
      fast_sigmoid(g.subspan(0, 2 * h));  // input and forget gates
      dsp::fast_tanh_buffer(g.subspan(2 * h, h));
      fast_sigmoid(g.subspan(3 * h, h));
      for (std::size_t u = 0; u < h; ++u) cell.c[u] = g[h + u] * cell.c[u] + g[u] * g[2 * h + u];
      std::span<float> tanh_c(model.scratch_a.data(), h);
      std::copy_n(cell.c.begin(), h, tanh_c.begin());
      dsp::fast_tanh_buffer(tanh_c);
      for (std::size_t u = 0; u < h; ++u) cell.xh[in + u] = g[3 * h + u] * tanh_c[u];
      x = cell.xh.data() + in;
      x_size = h;
    }
    const std::size_t m = std::min(x_size, model.head_weights.size());
    output[t] = model.head_bias +
                dsp::dot_product(std::span<const float>(x, m), std::span<const float>(model.head_weights.data(), m));
  }
}

void convnet_process(ConvNetModel& model, std::span<const float> input, std::span<float> output) {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t t = 0; t < n; ++t) {
    model.current_vector.assign(1, input[t]);
    for (ConvNetBlock& block : model.blocks) {
      ring_write(block.history, block.span, block.in_channels, block.position, model.current_vector);
      conv1d_step(block.conv, block.history, block.span, block.in_channels, block.position, model.next_vector);
      if (block.batchnorm) {
        const std::size_t m =
            std::min({model.next_vector.size(), block.batchnorm->scale.size(), block.batchnorm->shift.size()});
        dsp::multiply_add_buffers(std::span<float>(model.next_vector.data(), m),
                                  std::span<const float>(block.batchnorm->scale.data(), m),
                                  std::span<const float>(block.batchnorm->shift.data(), m));
      }
      for (float& v : model.next_vector) v = block.activation->apply_one(v);
      std::swap(model.current_vector, model.next_vector);
    }
    const std::size_t m = std::min(model.current_vector.size(), model.head_weights.size());
    output[t] = model.head_bias + dsp::dot_product(std::span<const float>(model.current_vector.data(), m),
                                                   std::span<const float>(model.head_weights.data(), m));
  }
}

void linear_process(LinearModel& model, std::span<const float> input, std::span<float> output) {
  history_convolve(model.history, model.kernel, input, output, model.bias);
}

}  // namespace

NamModel& active_model(NamModel& model) {
  NamModel* m = &model;
  while (auto* c = std::get_if<ContainerModel>(&m->network)) m = c->submodels[c->active].model.get();
  return *m;
}

namespace {
const NamModel& active_model(const NamModel& model) { return active_model(const_cast<NamModel&>(model)); }
}  // namespace

uint32_t model_in_channels(const NamModel& model) {
  const NamModel& m = active_model(model);
  if (auto* w = std::get_if<WaveNetModel>(&m.network)) return w->layer_arrays.front().rechannel.in_channels;
  return 1;
}

uint32_t model_out_channels(const NamModel& model) {
  const NamModel& m = active_model(model);
  if (auto* w = std::get_if<WaveNetModel>(&m.network)) return w->layer_arrays.back().head_size;
  return 1;
}

uint64_t model_prewarm_samples(const NamModel& model) {
  const NamModel& m = active_model(model);
  if (auto* w = std::get_if<WaveNetModel>(&m.network)) return w->receptive_field;
  if (auto* c = std::get_if<ConvNetModel>(&m.network)) return c->receptive_field;
  if (auto* l = std::get_if<LstmModel>(&m.network)) return l->prewarm_samples;
  return 0;
}

uint64_t model_macs_per_sample(const NamModel& model) {
  const NamModel& m = active_model(model);
  uint64_t macs = 0;
  if (auto* w = std::get_if<WaveNetModel>(&m.network)) {
    for (const WaveNetLayerArray& a : w->layer_arrays) {
      macs += a.rechannel.weights.size() + a.head_rechannel.weights.size();
      for (const WaveNetLayer& l : a.layers) {
        macs += l.conv.weights.size() + l.input_mixin.weights.size();
        if (l.layer1x1) macs += l.layer1x1->weights.size();
        if (l.head1x1) macs += l.head1x1->weights.size();
      }
    }
    if (w->post_head)
      for (const WaveNetHeadLayer& h : *w->post_head) macs += h.conv.weights.size();
  } else if (auto* l = std::get_if<LstmModel>(&m.network)) {
    for (const LstmCell& c : l->cells) macs += c.weights.size();
    macs += l->head_weights.size();
  } else if (auto* c = std::get_if<ConvNetModel>(&m.network)) {
    for (const ConvNetBlock& b : c->blocks) macs += b.conv.weights.size();
    macs += c->head_weights.size();
  } else if (auto* li = std::get_if<LinearModel>(&m.network)) {
    macs = li->kernel.size();
  }
  return macs;
}

void model_process(NamModel& model, std::span<const float> input, std::span<float> output) {
  NamModel& m = active_model(model);
  std::visit(
      [&](auto& net) {
        using T = std::decay_t<decltype(net)>;
        if constexpr (std::is_same_v<T, WaveNetModel>) wavenet_process(net, input, output);
        if constexpr (std::is_same_v<T, LstmModel>) lstm_process(net, input, output);
        if constexpr (std::is_same_v<T, ConvNetModel>) convnet_process(net, input, output);
        if constexpr (std::is_same_v<T, LinearModel>) linear_process(net, input, output);
      },
      m.network);
}

void model_prewarm(NamModel& model, uint64_t samples) {
  const std::size_t chunk =
      std::min<std::size_t>({std::max<uint32_t>(model.max_block_size, 1), model.zeros.size(), model.discard.size()});
  if (chunk == 0) return;
  while (samples > 0) {
    const std::size_t m = static_cast<std::size_t>(std::min<uint64_t>(samples, chunk));
    model_process(model, std::span<const float>(model.zeros.data(), m), std::span<float>(model.discard.data(), m));
    samples -= m;
  }
}

void model_reset(NamModel& model) {
  std::visit(
      [&](auto& net) {
        using T = std::decay_t<decltype(net)>;
        if constexpr (std::is_same_v<T, LinearModel>) {
          net.history.clear();
        } else if constexpr (std::is_same_v<T, ConvNetModel>) {
          for (ConvNetBlock& b : net.blocks) {
            std::fill(b.history.begin(), b.history.end(), 0.0f);
            b.position = 0;
          }
        } else if constexpr (std::is_same_v<T, LstmModel>) {
          for (LstmCell& c : net.cells) {
            std::copy(c.initial_xh.begin(), c.initial_xh.end(), c.xh.begin());
            std::copy(c.initial_c.begin(), c.initial_c.end(), c.c.begin());
            std::fill(c.gates.begin(), c.gates.end(), 0.0f);
          }
        } else if constexpr (std::is_same_v<T, WaveNetModel>) {
          for (WaveNetLayerArray& a : net.layer_arrays) {
            for (WaveNetLayer& layer : a.layers) {
              std::fill(layer.history.begin(), layer.history.end(), 0.0f);
              layer.position = layer.lookback;
            }
            std::fill(a.head_history.begin(), a.head_history.end(), 0.0f);
          }
          if (net.post_head)
            for (WaveNetHeadLayer& h : *net.post_head) {
              std::fill(h.history.begin(), h.history.end(), 0.0f);
              h.position = 0;
            }
        } else {
          for (ContainerSubmodel& s : net.submodels) model_reset(*s.model);
        }
      },
      model.network);
  model_prewarm(model, model_prewarm_samples(model));
}

}  // namespace orvane::modeler
