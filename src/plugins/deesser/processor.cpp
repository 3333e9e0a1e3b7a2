#include "plugins/deesser/processor.h"

#include <algorithm>

#include "common/dsp/kernels.h"
#include "common/framework/host_channels.h"
#include "common/framework/params_ext.h"
#include "plugins/deesser/params.h"
#include "plugins/plugin_common.h"

namespace orvane::deesser {

DeesserProcessor::DeesserProcessor(double sample_rate, uint32_t max_frames)
    : dsp(new_dsp_defaults()), scratch_left(max_frames, 0.0f), scratch_right(max_frames, 0.0f) {
  dsp.sample_rate = sample_rate;
}

std::unique_ptr<DeesserProcessor> deesser_new_processor(double sample_rate, uint32_t max_frames) {
  return std::make_unique<DeesserProcessor>(sample_rate, max_frames);
}

DeesserParams read_deesser_params(const ParamStore& store) {
  DeesserParams p;
  p.intensity = store.get(kIntensity);
  p.sharpness = store.get(kSharpness);
  p.depth = store.get(kDepth);
  p.filter = store.get(kFilter);
  p.monitor = store.get(kMonitor) > 0.5;
  return p;
}

void deesser_reset(DeesserProcessor& proc) { reset_detector(proc.dsp); }

void process_block(DeesserProcessor& proc, ParamStore& store, const clap::Process& process) {
  apply_param_events(store, process.in_events());
  push_pending_param_events(store, process.out_events());

  const uint32_t frames = process.frames_count();
  const DeesserParams params = read_deesser_params(store);

  const clap_process_t* raw = process.raw();
  // Left and right of the main port, or of two mono ports.
  const HostChannels io = host_main_channels(raw);
  const uint32_t inputs = io.inputs;
  const uint32_t outputs = io.outputs;
  if (inputs == 0 || outputs == 0) return;
  const bool stereo = inputs >= 2 && outputs >= 2;
  const std::span<float> left(proc.scratch_left.data(), frames);
  const std::span<float> right(proc.scratch_right.data(), frames);

  std::copy_n(io.in[0], frames, left.data());
  // A NaN or infinite sample would stay in the detector's ratios for good.
  dsp::sanitize_buffer(left);
  if (stereo) {
    std::copy_n(io.in[1], frames, right.data());
    dsp::sanitize_buffer(right);
  }
  proc.dsp.process(left, right, params);
  std::copy_n(left.data(), frames, io.out[0]);
  if (stereo) std::copy_n(right.data(), frames, io.out[1]);
}

}  // namespace orvane::deesser
