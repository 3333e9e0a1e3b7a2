#include "plugins/modeler/processor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/base/numeric.h"
#include "common/dsp/finite.h"
#include "common/dsp/kernels.h"
#include "common/framework/params_ext.h"

namespace orvane::modeler {

namespace {

bool rate_differs(float a, float b) { return std::fabs(a - b) >= std::numeric_limits<float>::epsilon(); }

void retarget_ir(ImpulseResponse& ir, float rate) {
  if (!rate_differs(ir.host_rate, rate)) return;
  ir.host_rate = rate;
  ir_prepare(ir);
  ir_reset_state(ir);
}

void hand_over(ModelerProcessor& proc, ModelerShared& shared) {
  bool stale = false;
  bool returned = shared.model_hand_over.take_for_block(
      proc.runner, [&](const ModelRunner& r) { return !rate_differs(r.host_rate, proc.sample_rate); }, stale);
  shared.set_latency(proc.runner ? proc.runner->runner_latency : 0);
  returned =
      shared.ir_hand_over.take_for_block(
          proc.ir, [&](const ImpulseResponse& ir) { return !rate_differs(ir.host_rate, proc.sample_rate); }, stale) ||
      returned;
  if (stale) shared.flag_pending_needs_rate();
  if (returned || stale) shared.params.notifier.request_callback();
}

float db_to_gain(float db) { return std::pow(10.0f, db * 0.05f); }

int mode_of(double v) { return std::clamp(saturating_round<int32_t>(v), 0, 1024); }

// One stretch of at most max_frames samples of the block, from `at`.
void run_stretch(ModelerProcessor& proc, const ModelerShared& shared, const clap::Process& process, uint32_t at,
                 uint32_t n) {
  const ParamStore& p = shared.params;
  const NamModel* model = proc.runner ? proc.runner->model.get() : nullptr;
  float input_db = static_cast<float>(p.get(kInput));
  if (p.get(kCalibrateInput) > 0.5 && model && model->input_level_dbu)
    input_db += static_cast<float>(p.get(kInputCalibrationLevel)) - *model->input_level_dbu;
  float output_db = static_cast<float>(p.get(kOutput));
  if (model) {
    const int mode = mode_of(p.get(kOutputMode));
    if (mode == 1 && model->loudness) output_db += -18.0f - *model->loudness;
    if (mode == 2 && model->output_level_dbu)
      output_db += *model->output_level_dbu - static_cast<float>(p.get(kInputCalibrationLevel));
  }
  const float input_gain = db_to_gain(input_db), output_gain = db_to_gain(output_db);

  std::span<float> in(proc.input_buf.data(), n);
  std::span<float> out(proc.output_buf.data(), n);
  const uint32_t channels = process.audio_inputs_count() > 0 ? process.audio_input(0).channel_count() : 0;
  if (channels == 0) {
    std::fill(in.begin(), in.end(), 0.0f);
  } else {
    const clap::AudioBuffer port = process.audio_input(0);
    const float gain = channels == 1   ? input_gain
                       : channels == 2 ? input_gain * 0.5f
                                       : input_gain / static_cast<float>(channels);
    dsp::copy_scaled_buffer(in, port.channel(0).subspan(at, n), channels == 1 ? input_gain : gain);
    for (uint32_t c = 1; c < channels; ++c) dsp::mix_buffer(in, port.channel(c).subspan(at, n), gain);
    // A NaN or infinite sample would stay in the model's and the filters'
    // memories for good.
    dsp::sanitize_buffer(in);
  }

  const bool gate_on = p.get(kNoiseGateActive) > 0.5;
  const bool tone_on = p.get(kToneStack) > 0.5;
  const bool ir_on = p.get(kIrToggle) > 0.5;

  ToneStack& ts = proc.tone_stack;
  ts.bass = static_cast<float>(p.get(kBass));
  ts.middle = static_cast<float>(p.get(kMiddle));
  ts.treble = static_cast<float>(p.get(kTreble));
  ts.bass_band = mode_of(p.get(kBassMode)) == 1;
  ts.treble_band = mode_of(p.get(kTrebleMode)) == 1;
  ts.update();

  if (gate_on) {
    proc.gate.write_settings();
    proc.gate.detect(static_cast<float>(p.get(kThreshold)), in);
  }
  if (proc.runner) {
    runner_process(*proc.runner, in, out);
  } else {
    std::copy(in.begin(), in.end(), out.begin());
  }
  if (gate_on) {
    std::span<float> gains(proc.gain_buf.data(), n);
    for (uint32_t i = 0; i < n; ++i) gains[i] = std::pow(10.0f, proc.gate.outputs[i] * 0.1f);
    dsp::multiply_buffers(out, gains);
  }
  if (tone_on) ts.run(out);
  if (ir_on && proc.ir) ir_convolve(*proc.ir, out);
  proc.dc_blocker.run(out);
  // A huge input sample the network, the gate or the filters overflowed on
  // would leave them NaN for good behind the silencing below: a stretch that
  // came out not finite resets them as the host's reset does.
  dsp::recover_if_not_finite({out}, [&] { modeler_reset(proc); });
  dsp::scale_buffer(out, output_gain);
  if (process.audio_outputs_count() > 0) {
    const clap::AudioBuffer port = process.audio_output(0);
    for (uint32_t c = 0; c < port.channel_count(); ++c)
      std::copy(out.begin(), out.end(), port.channel_mut(c).begin() + at);
  }
}

}  // namespace

ModelerProcessor::~ModelerProcessor() {
  if (shared == nullptr) return;
  shared->handback.keep(std::move(runner), std::move(ir));
}

std::unique_ptr<ModelerProcessor> modeler_new_processor(ModelerShared& shared, double sample_rate,
                                                        uint32_t max_frames) {
  modeler_collect_returns(shared);
  auto proc = std::make_unique<ModelerProcessor>();
  proc->sample_rate = static_cast<float>(sample_rate);
  proc->max_frames = max_frames;
  proc->tone_stack.update();
  proc->tone_stack.sample_rate = proc->sample_rate;
  proc->tone_stack.update();
  proc->gate.init(proc->sample_rate, max_frames);
  proc->input_buf.assign(max_frames, 0.0f);
  proc->output_buf.assign(max_frames, 0.0f);
  proc->gain_buf.assign(max_frames, 0.0f);
  proc->dc_blocker.set_rate(proc->sample_rate);
  shared.set_max_frames(max_frames);

  auto [runner, ir] = shared.handback.take();
  // A clear or a newer object waiting in a slot wins over what the last
  // processor held.
  shared.model_hand_over.settle(runner);
  shared.ir_hand_over.settle(ir);
  if (runner) runner_set_host_rate(*runner, proc->sample_rate);
  if (ir) retarget_ir(*ir, proc->sample_rate);
  proc->runner = std::move(runner);
  proc->ir = std::move(ir);
  shared.set_latency(proc->runner ? proc->runner->runner_latency : 0);
  proc->shared = &shared;
  return proc;
}

void modeler_reset(ModelerProcessor& proc) {
  if (proc.runner) {
    runner_set_host_rate(*proc.runner, proc.sample_rate);
    runner_reset(*proc.runner);
  }
  if (proc.ir) retarget_ir(*proc.ir, proc.sample_rate);
  proc.tone_stack.sample_rate = proc.sample_rate;
  proc.tone_stack.update();
  // The filters' memories too, as every other engine's reset clears them
  // (and the recovery after a block that was not finite relies on it).
  for (Biquad* b : {&proc.tone_stack.bass_section, &proc.tone_stack.middle_section, &proc.tone_stack.treble_section})
    b->x1 = b->x2 = b->y1 = b->y2 = 0.0f;
  proc.gate.reset(proc.sample_rate);
  proc.dc_blocker.set_rate(proc.sample_rate);
  proc.dc_blocker.x1 = proc.dc_blocker.y1 = 0.0f;
}

void modeler_process(ModelerProcessor& proc, ModelerShared& shared, const clap::Process& process) {
  hand_over(proc, shared);
  apply_param_events(shared.params, process.in_events());
  push_pending_param_events(shared.params, process.out_events());
  const uint32_t frames = process.frames_count();
  const uint32_t stretch = std::max<uint32_t>(proc.max_frames, 1);
  for (uint32_t at = 0; at < frames; at += stretch)
    run_stretch(proc, shared, process, at, std::min(stretch, frames - at));
}

}  // namespace orvane::modeler
