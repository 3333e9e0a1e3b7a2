// Accessor over the host's process record for one block.
#pragma once

#include <cstdint>

#include "clap/audio_buffer.h"
#include "clap/clap.h"
#include "clap/events.h"
#include "common/base/fatal.h"

namespace orvane::clap {

class Process {
 public:
  explicit Process(const clap_process_t* process) : process_(process) {}

  const clap_process_t* raw() const { return process_; }
  uint32_t frames_count() const { return process_->frames_count; }
  uint32_t audio_inputs_count() const { return process_->audio_inputs_count; }
  uint32_t audio_outputs_count() const { return process_->audio_outputs_count; }
  const clap_event_transport_t* transport() const { return process_->transport; }

  AudioBuffer audio_input(uint32_t index) const {
    if (index >= process_->audio_inputs_count)
      fatal("audio input number must be less than the number of available input ports");
    return AudioBuffer(&process_->audio_inputs[index], process_->frames_count);
  }

  AudioBuffer audio_output(uint32_t index) const {
    if (index >= process_->audio_outputs_count)
      fatal("audio output number must be less than the number of available output ports");
    return AudioBuffer(&process_->audio_outputs[index], process_->frames_count);
  }

  InputEvents in_events() const { return InputEvents(process_->in_events); }
  OutputEvents out_events() const { return OutputEvents(process_->out_events); }

 private:
  const clap_process_t* process_;
};

}  // namespace orvane::clap
