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
//
// When both rates are whole numbers whose ratio needs at most kMaxPhases
// distinct output positions between two input samples (44.1 and 48 kHz and
// their multiples need 160 at most), the converter keeps its position as a
// whole input index and a phase, and takes each output's 24 weights from a
// table of every phase, built when the rates are set; otherwise it evaluates
// the window at every output. The table is reserved when the converter is
// made, so setting the rates never allocates; it is rebuilt only when they
// change.
struct StreamingResampler {
  static constexpr uint32_t kHalfWidth = 12;
  static constexpr uint32_t kTaps = 2 * kHalfWidth;
  static constexpr uint32_t kMaxPhases = 1024;
  // Input samples kept, oldest first, from input index `base`; compacted to
  // the front when the end is reached.
  static constexpr std::size_t kHistory = 512;

  StreamingResampler();

  std::vector<float> history;
  std::size_t history_start = 0, history_size = 0;
  SampleRing output{8192};
  double step = 1.0;      // input samples per output sample
  double position = 0.0;  // the next output's input position, without a table
  int64_t base = 0;       // input index of history's front
  uint32_t half_width = kHalfWidth;

  // With a table: the next output's position is whole + phase / phases, and
  // each output moves it by step_whole + step_phase / phases.
  uint32_t phases = 0;  // 0: no table
  int64_t whole = 0;
  uint32_t phase = 0;
  uint32_t step_whole = 0;
  uint32_t step_phase = 0;
  std::vector<double> weights;  // phases rows of kTaps, tap k at input whole - 11 + k
  double table_input_rate = 0.0, table_output_rate = 0.0;

  // `tabulate` false keeps the direct evaluation whatever the rates (the
  // reference the table is checked against).
  void set_rates(double input_rate, double output_rate, bool tabulate = true);
  void reset();
  void push(float x);
  // Moves every index back by `base`, so positions stay small.
  void rebase();

 private:
  void emit_direct(int64_t last);
  void emit_tabled(int64_t last);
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
