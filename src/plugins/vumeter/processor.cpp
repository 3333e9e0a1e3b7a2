#include "plugins/vumeter/processor.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/base/fatal.h"
#include "plugins/plugin_common.h"

namespace orvane::vumeter {

namespace {

// A channel's sqrt of the mean square from the sum of its n squares (summed
// in f64 in sample order), averaged over max(n, 1) and taken in f32.
double rms_of(double squares, size_t n) {
  const double count = static_cast<double>(std::max<size_t>(n, 1));
  return static_cast<double>(std::sqrt(static_cast<float>(squares / count)));
}

void publish(VuReadingSet& set, double rms_l, double rms_r, double tp_l, double tp_r, const StereoLoudness& l) {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  set.rms_left.store(rms_l, kRelaxed);
  set.rms_right.store(rms_r, kRelaxed);
  set.true_peak_left.store(tp_l, kRelaxed);
  set.true_peak_right.store(tp_r, kRelaxed);
  set.lufs_momentary.store(l.momentary(), kRelaxed);
  set.lufs_short_term.store(l.short_term(), kRelaxed);
  set.lufs_integrated.store(l.integrated(), kRelaxed);
}

}  // namespace

void vumeter_install_editor_signal(VuShared& shared, std::shared_ptr<std::atomic<bool>> signal) {
  std::lock_guard guard(shared.lock);
  shared.editor_signal.swap(signal);
  // The previous signal is released here, on this thread, after the lock.
}

VuMeterProcessor::VuMeterProcessor(double sample_rate, uint32_t max_frames)
    : scratch_left(max_frames, 0.0f), scratch_right(max_frames, 0.0f), loudness(sample_rate) {}

std::unique_ptr<VuMeterProcessor> vumeter_new_processor(double sample_rate, uint32_t max_frames) {
  return std::make_unique<VuMeterProcessor>(sample_rate, max_frames);
}

void vumeter_reset(VuMeterProcessor& proc) {
  proc.loudness.reset();
  proc.peak_left.reset();
  proc.peak_right.reset();
}

void vumeter_measure(VuMeterProcessor& proc, VuShared& shared, uint32_t n) {
  if (n > proc.scratch_left.size() || n > proc.scratch_right.size()) fatal("index out of bounds");
  const std::span<const float> left(proc.scratch_left.data(), n);
  const std::span<const float> right(proc.scratch_right.data(), n);
  // The squares for the RMS are summed in the K-weighting pass.
  double squares[2] = {0.0, 0.0};
  proc.loudness.feed(left, right, squares);
  const double rms_l = rms_of(squares[0], n);
  const double rms_r = rms_of(squares[1], n);
  const double tp_l = proc.peak_left.block_peak(left);
  const double tp_r = proc.peak_right.block_peak(right);
  publish(shared.input, rms_l, rms_r, tp_l, tp_r, proc.loudness);
  publish(shared.output, rms_l, rms_r, tp_l, tp_r, proc.loudness);
}

void process_block(VuMeterProcessor& proc, VuShared& shared, const clap::Process& process) {
  const uint32_t n = process.frames_count();
  const clap_process_t* raw = process.raw();
  const uint32_t inputs = usable_ports(raw->audio_inputs, raw->audio_inputs_count);
  const uint32_t outputs = usable_ports(raw->audio_outputs, raw->audio_outputs_count);
  float* left = proc.scratch_left.data();
  float* right = proc.scratch_right.data();

  if (inputs >= 2 && outputs >= 2) {
    std::copy_n(raw->audio_inputs[0].data32[0], n, left);
    std::copy_n(raw->audio_inputs[1].data32[0], n, right);
    std::copy_n(left, n, raw->audio_outputs[0].data32[0]);
    std::copy_n(right, n, raw->audio_outputs[1].data32[0]);
    vumeter_measure(proc, shared, n);
  } else if (inputs >= 1 && outputs >= 1) {
    const clap_audio_buffer_t& in = raw->audio_inputs[0];
    const clap_audio_buffer_t& out = raw->audio_outputs[0];
    std::copy_n(in.data32[0], n, left);
    std::copy_n(in.data32[in.channel_count > 1 ? 1 : 0], n, right);
    std::copy_n(left, n, out.data32[0]);
    if (out.channel_count >= 2) std::copy_n(right, n, out.data32[1]);
    vumeter_measure(proc, shared, n);
  }

  // The editor redraws from the signal; when its lock is busy (the editor is
  // installing a new one) the next block raises it.
  std::unique_lock guard(shared.lock, std::try_to_lock);
  if (guard.owns_lock() && shared.editor_signal) shared.editor_signal->store(true, std::memory_order_relaxed);
}

}  // namespace orvane::vumeter
