// The runs of the built networks. WaveNet works on whole passes of frames,
// stored channel-major (row r of a block holds L consecutive frames), and
// computes with Eigen over maps of those rows: no list is copied into a
// matrix and nothing is allocated. LSTM, ConvNet and Linear work sample by
// sample, with their state in lists sized at build.
#include <Eigen/Core>
#include <algorithm>
#include <cstring>

#include "common/dsp/kernels.h"
#include "plugins/modeler/dsp/nam.h"

namespace orvane::modeler {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Rows = Eigen::Map<RowMatrix, 0, Eigen::OuterStride<>>;
using ConstRows = Eigen::Map<const RowMatrix, 0, Eigen::OuterStride<>>;
using ConstVector = Eigen::Map<const Eigen::VectorXf>;
using Vector = Eigen::Map<Eigen::VectorXf>;

// `rows` x `cols` frames starting at `data`, rows `stride` floats apart.
Rows rows_of(float* data, Eigen::Index rows, Eigen::Index cols, Eigen::Index stride) {
  return Rows(data, rows, cols, Eigen::OuterStride<>(stride));
}
ConstRows rows_of(const float* data, Eigen::Index rows, Eigen::Index cols, Eigen::Index stride) {
  return ConstRows(data, rows, cols, Eigen::OuterStride<>(stride));
}

// The weight matrix of a 1x1 convolution (out x in) or of one tap of a
// dilated one.
ConstRows matrix(const float* weights, Eigen::Index out, Eigen::Index in) { return rows_of(weights, out, in, in); }

// y = W x (+ bias) over L frames; x rows `in_stride` apart, y rows `out_stride` apart.
void conv1x1_forward(const Conv1x1& conv, const float* x, Eigen::Index in_stride, float* y, Eigen::Index out_stride,
                     Eigen::Index frames) {
  Rows out = rows_of(y, conv.out_channels, frames, out_stride);
  out.noalias() = matrix(conv.weights.data(), conv.out_channels, conv.in_channels)
                      .lazyProduct(rows_of(x, conv.in_channels, frames, in_stride));
  if (conv.bias) out.colwise() += ConstVector(conv.bias->data(), conv.out_channels);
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
      const std::size_t count = std::min<std::size_t>(in_per_group, conv.weights.size() - std::min(w0, conv.weights.size()));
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

void layer_array_process(WaveNetLayerArray& arr, const float* input, Eigen::Index input_rows, const float* condition,
                         const float* head_input, std::size_t head_input_size, Eigen::Index frames) {
  const Eigen::Index c = arr.channels, b = arr.bottleneck, h = arr.head_in, s = arr.head_size;
  const Eigen::Index bf = arr.buffer_frames, l = frames;
  const Eigen::Index p = arr.write_position;
  (void)input_rows;

  conv1x1_forward(arr.rechannel, input, l, arr.layer_buffers[0].data() + p, bf, l);

  Rows head = rows_of(arr.head_block.data(), h, l, l);
  if (head_input != nullptr && head_input_size >= static_cast<std::size_t>(h * l)) {
    head = rows_of(head_input, h, l, l);
  } else {
    head.setZero();
  }
  const Eigen::Map<const Eigen::RowVectorXf> cond(condition, l);

  for (std::size_t j = 0; j < arr.layers.size(); ++j) {
    WaveNetLayer& layer = arr.layers[j];
    const Conv1d& conv = layer.conv;
    const Eigen::Index z = conv.out_channels;
    const float* x = arr.layer_buffers[j].data();

    // Dilated convolution: one product per tap over the history in place.
    Rows conv_block = rows_of(layer.conv_block.data(), z, l, l);
    conv_block = ConstVector(conv.bias.data(), z).replicate(1, l);
    for (uint32_t k = 0; k < conv.kernel_size; ++k) {
      const Eigen::Index delay = static_cast<Eigen::Index>(conv.kernel_size - 1 - k) * conv.dilation;
      conv_block.noalias() += matrix(conv.weights.data() + static_cast<std::size_t>(k) * z * c, z, c)
                                  .lazyProduct(rows_of(x + p - delay, c, l, bf));
    }
    // The condition (one row) mixed in.
    conv_block.noalias() += ConstVector(layer.input_mixin.weights.data(), z) * cond;

    // Activation of the first B rows; a gated layer multiplies it by the
    // sigmoid of the other B rows, and both paths then take that product.
    for (Eigen::Index r = 0; r < b; ++r) {
      std::span<float> row(layer.activated_block.data() + r * l, static_cast<std::size_t>(l));
      std::copy_n(layer.conv_block.data() + r * l, l, row.begin());
      layer.activation->apply_row(row, static_cast<std::size_t>(r));
    }
    const float* product = layer.activated_block.data();
    if (layer.gated) {
      for (Eigen::Index r = 0; r < b; ++r) {
        std::span<float> dst(layer.conv_block.data() + r * l, static_cast<std::size_t>(l));
        std::fill(dst.begin(), dst.end(), 0.0f);
        dsp::gated_tanh_accumulate(dst, std::span<const float>(layer.conv_block.data() + (b + r) * l, l),
                                   std::span<const float>(layer.activated_block.data() + r * l, l));
      }
      product = layer.conv_block.data();
    }

    if (layer.head1x1) {
      conv1x1_forward(*layer.head1x1, product, l, layer.head1x1_block.data(), l, l);
      rows_of(arr.head_block.data(), layer.head1x1->out_channels, l, l) +=
          rows_of(layer.head1x1_block.data(), layer.head1x1->out_channels, l, l);
    } else {
      rows_of(arr.head_block.data(), b, l, l) += rows_of(product, b, l, l);
    }

    // Residual: the layer input plus the 1x1 of the product, into the next
    // layer's history (or the array output after the last layer).
    const bool last = j + 1 == arr.layers.size();
    float* next = last ? arr.output_block.data() : arr.layer_buffers[j + 1].data() + p;
    const Eigen::Index next_stride = last ? l : bf;
    Rows out = rows_of(next, c, l, next_stride);
    if (layer.layer1x1) {
      conv1x1_forward(*layer.layer1x1, product, l, layer.layer1x1_block.data(), l, l);
      out = rows_of(x + p, c, l, bf) + rows_of(layer.layer1x1_block.data(), c, l, l);
    } else {
      out = rows_of(x + p, c, l, bf);
    }
  }

  // Head convolution with its own short history.
  const Conv1d& hc = arr.head_rechannel;
  Rows head_out = rows_of(arr.head_output_block.data(), s, l, l);
  head_out = ConstVector(hc.bias.data(), s).replicate(1, l);
  if (hc.kernel_size <= 1) {
    head_out.noalias() += matrix(hc.weights.data(), s, h).lazyProduct(rows_of(arr.head_block.data(), h, l, l));
  } else {
    const Eigen::Index keep = hc.kernel_size - 1, width = keep + l;
    Rows window = rows_of(arr.head_window.data(), h, width, width);
    window.leftCols(keep) = rows_of(arr.head_history.data(), h, keep, keep);
    window.rightCols(l) = rows_of(arr.head_block.data(), h, l, l);
    for (uint32_t k = 0; k < hc.kernel_size; ++k)
      head_out.noalias() +=
          matrix(hc.weights.data() + static_cast<std::size_t>(k) * s * h, s, h).lazyProduct(window.middleCols(k, l));
    rows_of(arr.head_history.data(), h, keep, keep) = window.rightCols(keep);
  }
  arr.write_position += static_cast<uint32_t>(l);
}

void wavenet_process(WaveNetModel& model, std::span<const float> input, std::span<float> output) {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t at = 0; at < n;) {
    const std::size_t l = std::min<std::size_t>(kModelBlock, n - at);
    // Rewind: each layer keeps its own look-back at the front of its history.
    for (WaveNetLayerArray& arr : model.layer_arrays) {
      if (arr.write_position + l <= arr.buffer_frames) continue;
      const uint32_t r = arr.history_frames - 1;
      for (std::size_t j = 0; j < arr.layers.size(); ++j) {
        const uint32_t back = arr.layers[j].lookback;
        if (back == 0) continue;
        for (uint32_t ch = 0; ch < arr.channels; ++ch) {
          float* row = arr.layer_buffers[j].data() + static_cast<std::size_t>(ch) * arr.buffer_frames;
          std::memmove(row + r - back, row + arr.write_position - back, back * sizeof(float));
        }
      }
      arr.write_position = r;
    }
    std::copy_n(input.begin() + at, l, model.condition_block.begin());
    std::copy_n(input.begin() + at, l, model.input_block.begin());
    const float* head_input = nullptr;
    std::size_t head_input_size = 0;
    Eigen::Index input_rows = 1;
    for (std::size_t a = 0; a < model.layer_arrays.size(); ++a) {
      WaveNetLayerArray& arr = model.layer_arrays[a];
      layer_array_process(arr, model.input_block.data(), input_rows, model.condition_block.data(), head_input,
                          head_input_size, static_cast<Eigen::Index>(l));
      if (a + 1 < model.layer_arrays.size()) {
        std::copy_n(arr.output_block.begin(), arr.channels * l, model.input_block.begin());
        input_rows = arr.channels;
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
    output[t] = model.head_bias + dsp::dot_product(std::span<const float>(x, m),
                                                   std::span<const float>(model.head_weights.data(), m));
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
        const std::size_t m = std::min({model.next_vector.size(), block.batchnorm->scale.size(), block.batchnorm->shift.size()});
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
  const std::size_t chunk = std::min<std::size_t>({std::max<uint32_t>(model.max_block_size, 1), model.zeros.size(),
                                                   model.discard.size()});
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
            for (std::vector<float>& buf : a.layer_buffers) std::fill(buf.begin(), buf.end(), 0.0f);
            a.write_position = a.history_frames - 1;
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
