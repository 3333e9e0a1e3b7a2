#include "plugins/limiter/processor.h"

#include <algorithm>
#include <cmath>

#include "common/base/fatal.h"
#include "common/dsp/kernels.h"
#include "common/framework/host_channels.h"
#include "common/framework/params_ext.h"
#include "plugins/plugin_common.h"

namespace orvane::limiter {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// The length of the block's next part, `left` samples still to come, with
// `count` samples already in the column in progress: up to the end of that
// column or of the block.
uint32_t part_length(uint64_t count, uint32_t left) {
  return static_cast<uint32_t>(std::min<uint64_t>(left, kSamplesPerColumn - count));
}

// The largest magnitude of each part of x[0 .. frames) into entry k of
// `peaks`, the parts starting with `count` samples in the column in
// progress; returns the largest of the block (the largest of its parts).
float part_peaks(std::vector<std::array<float, 4>>& peaks, size_t k, const float* x, uint32_t frames, uint64_t count) {
  float whole = 0.0f;
  uint32_t i = 0;
  for (size_t part = 0; i < frames; ++part) {
    const uint32_t run = part_length(count, frames - i);
    peaks[part][k] = dsp::peak_abs(std::span(x + i, run));
    whole = std::max(whole, peaks[part][k]);
    i += run;
    count = (count + run) % kSamplesPerColumn;
  }
  return whole;
}

// Whether the column being gathered shows nothing: every trace at the
// display's floor (-60 dB) or below, no reduction of a hundredth of a dB.
bool column_is_quiet(const LimiterProcessor& proc) {
  for (const float p : proc.history_peak)
    if (!(p < 0.001f)) return false;
  for (const float r : proc.history_reduction)
    if (!(r < 0.01f)) return false;
  return true;
}

// Folds the block's part peaks into the display history: one column per 256
// samples, the block's reductions in the first column it completes. The
// largest of a column is the same whichever way its samples are grouped.
void advance_history(LimiterProcessor& proc, LimiterShared& shared, uint32_t frames) {
  for (size_t c = 0; c < 2; ++c) {
    const float r = proc.dsp.gain_reduction_db[c];
    if (r > proc.history_reduction[c]) proc.history_reduction[c] = r;
  }
  uint32_t i = 0;
  for (size_t part = 0; i < frames; ++part) {
    const uint32_t run = part_length(proc.history_count, frames - i);
    for (size_t k = 0; k < 4; ++k) proc.history_peak[k] = std::max(proc.history_peak[k], proc.part_peaks[part][k]);
    i += run;
    proc.history_count += run;
    if (proc.history_count < kSamplesPerColumn) continue;
    const bool quiet = column_is_quiet(proc);
    const uint32_t quiet_run = shared.quiet_columns.load(kRelaxed);
    if (quiet && quiet_run >= kHistoryColumns) {
      // The ring holds silence only: it stands still.
      proc.history_peak = {};
      proc.history_reduction = {};
      proc.history_count = 0;
      continue;
    }
    shared.quiet_columns.store(quiet ? quiet_run + 1 : 0, kRelaxed);
    const uint64_t column = shared.history_write.fetch_add(1, kRelaxed) % kHistoryColumns;
    for (size_t k = 0; k < 4; ++k)
      shared.history[k][column].store(std::clamp(proc.history_peak[k], 0.0f, 1.2f), kRelaxed);
    shared.history[kReductionLeft][column].store(std::clamp(proc.history_reduction[0], 0.0f, 60.0f), kRelaxed);
    shared.history[kReductionRight][column].store(std::clamp(proc.history_reduction[1], 0.0f, 60.0f), kRelaxed);
    proc.history_peak = {};
    proc.history_reduction = {};
    proc.history_count = 0;
  }
  // A still history keeps its position while the column in progress is
  // silent too.
  if (shared.quiet_columns.load(kRelaxed) >= kHistoryColumns && column_is_quiet(proc)) return;
  const uint64_t written = shared.history_write.load(kRelaxed);
  const float last = static_cast<float>(written == 0 ? 0 : written - 1);
  shared.history_position.store(static_cast<float>(proc.history_count) * (1.0f / kSamplesPerColumn) + last, kRelaxed);
}

}  // namespace

LimiterProcessor::LimiterProcessor(double sample_rate, uint32_t max_frames)
    : dsp(sample_rate),
      left(max_frames, 0.0f),
      right(max_frames, 0.0f),
      part_peaks(max_frames / kSamplesPerColumn + 2, std::array<float, 4>{}) {}

std::unique_ptr<LimiterProcessor> limiter_new_processor(double sample_rate, uint32_t max_frames) {
  return std::make_unique<LimiterProcessor>(sample_rate, max_frames);
}

void limiter_reset(LimiterProcessor& proc) { limiter_reset(proc.dsp); }

void process_block(LimiterProcessor& proc, LimiterShared& shared, const clap::Process& process) {
  limiter_apply_host_events(shared, process.in_events());
  push_pending_param_events(shared.params, process.out_events());

  const uint32_t frames = process.frames_count();
  const clap_process_t* raw = process.raw();
  // Left and right of the main port, or of two mono ports.
  const HostChannels io = host_main_channels(raw);
  const uint32_t inputs = io.inputs;
  const uint32_t outputs = io.outputs;
  const std::span<float> left(proc.left.data(), frames);
  const std::span<float> right(proc.right.data(), frames);
  const bool stereo = inputs >= 2 && outputs >= 2;
  if (frames / kSamplesPerColumn + 2 > proc.part_peaks.size()) fatal("index out of bounds");

  if (inputs >= 1 && outputs >= 1) {
    std::copy_n(io.in[0], frames, left.data());
    // A NaN or infinite sample would stay in the delay line and the meters.
    dsp::sanitize_buffer(left);
    if (stereo) {
      std::copy_n(io.in[1], frames, right.data());
      dsp::sanitize_buffer(right);
    } else {
      std::copy_n(left.data(), frames, right.data());
    }
    const uint64_t count = proc.history_count;
    shared.input_peak_left.store(part_peaks(proc.part_peaks, kInputLeft, left.data(), frames, count), kRelaxed);
    const float in_right = part_peaks(proc.part_peaks, kInputRight, right.data(), frames, count);
    shared.input_peak_right.store(stereo ? in_right : 0.0f, kRelaxed);

    limiter_process(proc.dsp, left, right, read_limiter_settings(shared.params));

    shared.output_peak_left.store(part_peaks(proc.part_peaks, kOutputLeft, left.data(), frames, count), kRelaxed);
    const float out_right = part_peaks(proc.part_peaks, kOutputRight, right.data(), frames, count);
    shared.output_peak_right.store(stereo ? out_right : 0.0f, kRelaxed);
    std::copy_n(left.data(), frames, io.out[0]);
    if (stereo) std::copy_n(right.data(), frames, io.out[1]);
  } else {
    // No audio: the history takes silence.
    std::fill(proc.part_peaks.begin(), proc.part_peaks.end(), std::array<float, 4>{});
  }
  advance_history(proc, shared, frames);
  shared.blocks.beat();
}

}  // namespace orvane::limiter
