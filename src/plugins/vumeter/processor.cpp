#include "plugins/vumeter/processor.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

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

// One block's readings, published as the input and the output set.
struct Readings {
  double rms_l, rms_r, tp_l, tp_r, momentary, short_term, integrated;  // the first two loudnesses as powers
};

// The readings into both sets (the output is the input unchanged).
[[gnu::always_inline]] inline void publish(VuShared& shared, const Readings& r, bool peaks) {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  shared.blocks.beat();
  for (VuReadingSet* set : {&shared.input, &shared.output}) {
    set->rms_left.store(r.rms_l, kRelaxed);
    set->rms_right.store(r.rms_r, kRelaxed);
    if (peaks) {
      set->true_peak_left.store(r.tp_l, kRelaxed);
      set->true_peak_right.store(r.tp_r, kRelaxed);
    }
    set->momentary_power.store(r.momentary, kRelaxed);
    set->short_term_power.store(r.short_term, kRelaxed);
    set->lufs_integrated.store(r.integrated, kRelaxed);
  }
}

}  // namespace

void vumeter_install_editor_signal(VuShared& shared, std::shared_ptr<std::atomic<bool>> signal) {
  std::lock_guard guard(shared.lock);
  // Without an editor the process body leaves the true peaks as they were;
  // a new editor starts from none rather than from figures of long ago.
  if (signal != nullptr && !shared.has_editor_signal.load(std::memory_order_relaxed)) {
    for (VuReadingSet* set : {&shared.input, &shared.output}) {
      set->true_peak_left.store(0.0, std::memory_order_relaxed);
      set->true_peak_right.store(0.0, std::memory_order_relaxed);
    }
  }
  shared.editor_signal.swap(signal);
  shared.has_editor_signal.store(shared.editor_signal != nullptr, std::memory_order_relaxed);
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

namespace {

// Measures both channels and publishes the readings. The true peaks, the
// costliest of them (four interpolated points a sample on each channel), are
// estimated only when `peaks` asks for them; otherwise their meters only take
// the samples in, so that the first estimate asked for afterwards is the one
// a meter that never stopped would give, and the published peaks stay as
// they are.
[[gnu::always_inline]] inline void measure(VuMeterProcessor& proc, VuShared& shared, std::span<const float> left,
                                           std::span<const float> right, bool peaks) {
  const size_t n = std::min(left.size(), right.size());
  // The squares for the RMS are summed in the K-weighting pass.
  double squares[2] = {0.0, 0.0};
  proc.loudness.feed(left, right, squares);
  double peak_l = 0.0, peak_r = 0.0;
  if (peaks) {
    peak_l = proc.peak_left.block_peak(left);
    peak_r = proc.peak_right.block_peak(right);
  } else {
    proc.peak_left.skip(left);
    proc.peak_right.skip(right);
  }
  const Readings r{rms_of(squares[0], n),
                   rms_of(squares[1], n),
                   peak_l,
                   peak_r,
                   proc.loudness.momentary_power(),
                   proc.loudness.short_term_power(),
                   proc.loudness.integrated()};
  publish(shared, r, peaks);
}

// n floats from `from` to `to` (apart): a block is a few hundred bytes, which
// whole vectors move inline for less than a library call costs.
void copy_apart(const float* from, float* to, uint32_t n) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128 a = _mm_loadu_ps(from + i), b = _mm_loadu_ps(from + i + 4);
    _mm_storeu_ps(to + i, a);
    _mm_storeu_ps(to + i + 4, b);
  }
  for (; i < n; ++i) to[i] = from[i];
}

// Whether n floats at a and at b share no element.
bool apart(const float* a, const float* b, uint32_t n) {
  const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  const std::uintptr_t bytes = static_cast<std::uintptr_t>(n) * sizeof(float);
  return x + bytes <= y || y + bytes <= x;
}

// The two channels to measure and the outputs they pass to (out_r may be
// absent). The outputs take the inputs unchanged; the readings see the
// inputs as they came.
void pass_and_measure(VuMeterProcessor& proc, VuShared& shared, const float* in_l, const float* in_r, float* out_l,
                      float* out_r, uint32_t n, bool peaks) {
  // An output that is its own input's buffer needs no copy; one apart from
  // both inputs can take its copy after the measurement reads the inputs in
  // place. Any other overlap goes through the scratch buffers.
  const auto direct = [&](const float* out, const float* own, const float* other) {
    return out == nullptr || ((out == own || apart(out, own, n)) && apart(out, other, n));
  };
  if (direct(out_l, in_l, in_r) && direct(out_r, in_r, in_l)) {
    measure(proc, shared, std::span(in_l, n), std::span(in_r, n), peaks);
    if (out_l != in_l) copy_apart(in_l, out_l, n);
    if (out_r != nullptr && out_r != in_r) copy_apart(in_r, out_r, n);
    return;
  }
  std::copy_n(in_l, n, proc.scratch_left.data());
  std::copy_n(in_r, n, proc.scratch_right.data());
  std::copy_n(proc.scratch_left.data(), n, out_l);
  if (out_r != nullptr) std::copy_n(proc.scratch_right.data(), n, out_r);
  vumeter_measure(proc, shared, n, peaks);
}

}  // namespace

void vumeter_measure(VuMeterProcessor& proc, VuShared& shared, uint32_t n, bool peaks) {
  if (n > proc.scratch_left.size() || n > proc.scratch_right.size()) fatal("index out of bounds");
  measure(proc, shared, std::span<const float>(proc.scratch_left.data(), n),
          std::span<const float>(proc.scratch_right.data(), n), peaks);
}

void process_block(VuMeterProcessor& proc, VuShared& shared, const clap::Process& process) {
  const uint32_t n = process.frames_count();
  const clap_process_t* raw = process.raw();
  const uint32_t inputs = usable_ports(raw->audio_inputs, raw->audio_inputs_count);
  const uint32_t outputs = usable_ports(raw->audio_outputs, raw->audio_outputs_count);
  if (n > proc.scratch_left.size() || n > proc.scratch_right.size()) fatal("index out of bounds");

  // Only an open editor reads the true peaks.
  const bool peaks = shared.has_editor_signal.load(std::memory_order_relaxed);
  // The channels: two one-channel ports each way, or the first port's first
  // two (a mono input feeds both meters). One call site, so the measurement
  // is compiled into this function.
  const float* in_l = nullptr;
  const float* in_r = nullptr;
  float* out_l = nullptr;
  float* out_r = nullptr;
  if (inputs >= 2 && outputs >= 2) {
    in_l = raw->audio_inputs[0].data32[0];
    in_r = raw->audio_inputs[1].data32[0];
    out_l = raw->audio_outputs[0].data32[0];
    out_r = raw->audio_outputs[1].data32[0];
  } else if (inputs >= 1 && outputs >= 1) {
    const clap_audio_buffer_t& in = raw->audio_inputs[0];
    const clap_audio_buffer_t& out = raw->audio_outputs[0];
    in_l = in.data32[0];
    in_r = in.data32[in.channel_count > 1 ? 1 : 0];
    out_l = out.data32[0];
    out_r = out.channel_count >= 2 ? out.data32[1] : nullptr;
  }
  // The editor's own timer reads the figures at its pace (a raise after
  // every block would rebuild it at every frame); the signal's presence only
  // says that the true peaks are wanted.
  if (in_l != nullptr) pass_and_measure(proc, shared, in_l, in_r, out_l, out_r, n, peaks);
}

}  // namespace orvane::vumeter
