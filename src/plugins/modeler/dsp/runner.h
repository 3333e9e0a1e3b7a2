// A built model run at the host's rate: directly when the rates match,
// otherwise through two streaming windowed-sinc resamplers (host to model
// rate, model to host rate), whose delay is the plug-in's latency.
//
// Everything is sized when the runner is made (on the loading thread): the
// resamplers keep their samples in fixed rings and the model-rate block is
// one list, so running, retargeting to another host rate and resetting
// allocate nothing. A host block is run in pieces whose model-rate length
// fits that list.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "plugins/modeler/dsp/nam.h"

namespace orvane::modeler {

// A fixed-capacity FIFO of samples; a push into a full ring drops the sample.
class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity_pow2 = 0);
  std::size_t size() const { return static_cast<std::size_t>(head_ - tail_); }
  bool empty() const { return head_ == tail_; }
  void clear() { head_ = tail_ = 0; }
  void push(float v) {
    if (size() == buffer_.size()) return;
    buffer_[head_++ & mask_] = v;
  }
  float pop() { return buffer_[tail_++ & mask_]; }
  void drop_front() { ++tail_; }
  // Element i counted from the front.
  float at(std::size_t i) const { return buffer_[(tail_ + i) & mask_]; }

 private:
  std::vector<float> buffer_;
  uint64_t mask_ = 0, head_ = 0, tail_ = 0;
};

// Windowed-sinc converter (Lanczos window of half width 12); no low-pass when
// converting down.
struct StreamingResampler {
  SampleRing history{256};
  SampleRing output{8192};
  double step = 1.0;  // input samples per output sample
  double position = 0.0;
  int64_t base = 0;  // input index of history's front
  uint32_t half_width = 12;

  void set_rates(double input_rate, double output_rate);
  void reset();
  void push(float x);
};

struct ModelRunner {
  std::unique_ptr<NamModel> model;
  StreamingResampler in_resampler, out_resampler;
  float host_rate = 48000.0f;
  float model_rate = 48000.0f;
  uint32_t runner_latency = 0;
  std::vector<float> mid, mid_out;  // model-rate block, kModelBlock each
};

std::unique_ptr<ModelRunner> runner_new(std::unique_ptr<NamModel> model, float host_rate);
void runner_set_host_rate(ModelRunner& runner, float host_rate);
void runner_reset(ModelRunner& runner);
void runner_process(ModelRunner& runner, std::span<const float> input, std::span<float> output);

}  // namespace orvane::modeler
