// Runs the equalizer's process body on hand-made port lists, without a host:
// each port is a list of channels the test owns.
#pragma once

#include <cstdint>
#include <vector>

#include "clap/clap.h"
#include "clap/process.h"
#include "host/alloc_watch.h"
#include "host/event_queues.h"
#include "plugins/equalizer/processor.h"

namespace orvane::equalizer::testing {

using Port = std::vector<std::vector<float>>;

// Mono ports of `frames` samples each, `value` everywhere.
inline std::vector<Port> mono_ports(uint32_t count, uint32_t frames, float value = 0.0f) {
  return std::vector<Port>(count, Port(1, std::vector<float>(frames, value)));
}

class BlockRunner {
 public:
  void run(EqProcessor& p, EqShared& shared, uint32_t frames, std::vector<Port>& inputs, std::vector<Port>& outputs,
           const testhost::InputQueue* events = nullptr, testhost::OutputQueue* out_events = nullptr) {
    in_buffers_ = buffers(inputs, in_pointers_);
    out_buffers_ = buffers(outputs, out_pointers_);
    clap_process_t process{};
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = in_buffers_.empty() ? nullptr : in_buffers_.data();
    process.audio_outputs = out_buffers_.empty() ? nullptr : out_buffers_.data();
    process.audio_inputs_count = static_cast<uint32_t>(in_buffers_.size());
    process.audio_outputs_count = static_cast<uint32_t>(out_buffers_.size());
    process.in_events = events != nullptr ? events->clap() : empty_.clap();
    process.out_events = out_events != nullptr ? out_events->clap() : drop_.clap();
    testhost::AllocWatch::begin_counting();
    eq_process_block(p, shared, clap::Process(&process));
    allocations_ = testhost::AllocWatch::end_counting();
  }

  // Heap operations (allocations and frees) of the latest process call.
  size_t allocations() const { return allocations_; }

 private:
  static std::vector<clap_audio_buffer_t> buffers(std::vector<Port>& ports,
                                                  std::vector<std::vector<float*>>& pointers) {
    pointers.clear();
    for (Port& port : ports) {
      std::vector<float*> channels;
      for (auto& c : port) channels.push_back(c.data());
      pointers.push_back(std::move(channels));
    }
    std::vector<clap_audio_buffer_t> out;
    for (size_t i = 0; i < ports.size(); ++i) {
      clap_audio_buffer_t b{};
      b.data32 = pointers[i].empty() ? nullptr : pointers[i].data();
      b.channel_count = static_cast<uint32_t>(pointers[i].size());
      out.push_back(b);
    }
    return out;
  }

  std::vector<std::vector<float*>> in_pointers_, out_pointers_;
  std::vector<clap_audio_buffer_t> in_buffers_, out_buffers_;
  size_t allocations_ = 0;
  testhost::InputQueue empty_;
  testhost::OutputQueue drop_;
};

}  // namespace orvane::equalizer::testing
