#include "plugins/modeler/processor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/base/numeric.h"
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

// One slot at the start of a block: a clear, then a new object. What is
// replaced goes back on the slot's hand-over; while an object the main thread
// has not collected is still on its way back, the slot's requests wait for a
// later block (a slot has at most one object on its way back). Returns
// whether something went back.
//
// Only an object prepared for this processor's rate is taken: preparing for
// another rate (a load that raced a rate change) resamples and may allocate,
// so such an object goes back to its slot and the main thread prepares it
// again (`stale` is set); if a newer object arrived meanwhile, the stale one
// goes back.
template <typename T, std::size_t N, typename Ready>
bool take_slot(std::unique_ptr<T>& held, std::atomic<bool>& cleared, HandOver<T, N>& slot, Ready&& ready,
               bool& stale) {
  bool returned = false;
  if (held && slot.room() == 0) return false;
  if (cleared.exchange(false, std::memory_order_acq_rel) && held) returned = slot.give_back(held);
  // Taking needs room on the way back for what it may let go of.
  if (slot.room() == 0) return returned;
  if (std::unique_ptr<T> fresh = slot.take()) {
    if (!ready(*fresh)) {
      if (slot.put_back(fresh)) {
        stale = true;
      } else {
        returned = slot.give_back(fresh) || returned;  // room checked above
      }
      return returned;
    }
    std::unique_ptr<T> old = std::exchange(held, std::move(fresh));
    if (old) returned = slot.give_back(old) || returned;
  }
  return returned;
}

void hand_over(ModelerProcessor& proc, ModelerShared& shared) {
  bool stale = false;
  bool returned = take_slot(proc.runner, shared.model_cleared, shared.model_hand_over,
                            [&](const ModelRunner& r) { return !rate_differs(r.host_rate, proc.sample_rate); },
                            stale);
  shared.latency.store(proc.runner ? proc.runner->runner_latency : 0, std::memory_order_release);
  returned = take_slot(proc.ir, shared.ir_cleared, shared.ir_hand_over,
                       [&](const ImpulseResponse& ir) { return !rate_differs(ir.host_rate, proc.sample_rate); },
                       stale) ||
             returned;
  if (stale) shared.pending_needs_rate.store(true, std::memory_order_release);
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
    const float gain = channels == 1 ? input_gain : channels == 2 ? input_gain * 0.5f : input_gain / static_cast<float>(channels);
    dsp::copy_scaled_buffer(in, port.channel(0).subspan(at, n), channels == 1 ? input_gain : gain);
    for (uint32_t c = 1; c < channels; ++c) dsp::mix_buffer(in, port.channel(c).subspan(at, n), gain);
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
  dsp::sanitize_buffer(out);
  dsp::scale_buffer(out, output_gain);
  if (process.audio_outputs_count() > 0) {
    const clap::AudioBuffer port = process.audio_output(0);
    for (uint32_t c = 0; c < port.channel_count(); ++c) std::copy(out.begin(), out.end(), port.channel_mut(c).begin() + at);
  }
}

}  // namespace

ModelerProcessor::~ModelerProcessor() {
  if (shared == nullptr) return;
  std::lock_guard guard(shared->handback_lock);
  if (runner) shared->handback_model = std::move(runner);
  if (ir) shared->handback_ir = std::move(ir);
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
  shared.max_frames.store(max_frames, std::memory_order_relaxed);

  std::unique_ptr<ModelRunner> runner;
  std::unique_ptr<ImpulseResponse> ir;
  {
    std::lock_guard guard(shared.handback_lock);
    runner = std::move(shared.handback_model);
    ir = std::move(shared.handback_ir);
  }
  // A clear or a newer object waiting in a slot wins over what the last
  // processor held.
  if (shared.model_cleared.exchange(false, std::memory_order_acq_rel)) runner.reset();
  if (std::unique_ptr<ModelRunner> fresh = shared.model_hand_over.take()) runner = std::move(fresh);
  if (shared.ir_cleared.exchange(false, std::memory_order_acq_rel)) ir.reset();
  if (std::unique_ptr<ImpulseResponse> fresh = shared.ir_hand_over.take()) ir = std::move(fresh);
  if (runner) runner_set_host_rate(*runner, proc->sample_rate);
  if (ir) retarget_ir(*ir, proc->sample_rate);
  proc->runner = std::move(runner);
  proc->ir = std::move(ir);
  shared.latency.store(proc->runner ? proc->runner->runner_latency : 0, std::memory_order_release);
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
  proc.gate.reset(proc.sample_rate);
  proc.dc_blocker.set_rate(proc.sample_rate);
}

void modeler_process(ModelerProcessor& proc, ModelerShared& shared, const clap::Process& process) {
  hand_over(proc, shared);
  apply_param_events(shared.params, process.in_events());
  push_pending_param_events(shared.params, process.out_events());
  const uint32_t frames = process.frames_count();
  const uint32_t stretch = std::max<uint32_t>(proc.max_frames, 1);
  for (uint32_t at = 0; at < frames; at += stretch) run_stretch(proc, shared, process, at, std::min(stretch, frames - at));
}

}  // namespace orvane::modeler
