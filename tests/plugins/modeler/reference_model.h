// A plain per-weight run of a built model, sample by sample, one multiply-add
// at a time, with state of its own: the yardstick the matrix runs are
// compared with (tests) and the baseline they are timed against (benchmarks).
// It reads only the weights of the model it is given.
#pragma once

#include <memory>
#include <span>

#include "plugins/modeler/dsp/nam.h"

namespace orvane::modeler::testing {

class ReferenceModel {
 public:
  // Starts from silence and prewarms as the model's build does.
  explicit ReferenceModel(const NamModel& model);
  ~ReferenceModel();
  float step(float x);
  void process(std::span<const float> in, std::span<float> out) {
    for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) out[i] = step(in[i]);
  }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::modeler::testing
