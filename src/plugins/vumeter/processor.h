// The VU meter: a two-channel pass-through that measures every block and
// publishes fourteen readings for its editor: per channel the block's RMS and
// four-times oversampled true peak, and for the channel pair the momentary,
// short-term and gated integrated loudness (the first two as the powers they
// are taken of), each as an input and an output set. The output is the input
// unchanged, so both sets are one measurement published twice. The true peaks
// are estimated only while an editor is installed to read them (without one
// their meters only take the samples in, so an editor opened later reads what
// an ever-running meter would); they are the largest part of the meter's
// cost, and nothing else reads them.
//
// Threads: the process body runs on the audio thread and writes the readings
// as whole relaxed atomic doubles; the editor reads them without a lock (a
// reader may see figures of two blocks side by side). The editor's signal
// only tells the body that an editor is open (and wants the true peaks):
// the editor reads the figures on its own timer whenever they moved, so
// silence costs it nothing and noise redraws it at the timer's pace, not at
// every frame.
//
// Real time: everything, the integrated loudness's gating included, lives in
// storage sized at activation; the process body never allocates: no block is
// longer than activation announced (the plug-in wrapper cuts longer host blocks into pieces).
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "clap/process.h"
#include "common/dsp/analysis/true_peak.h"
#include "common/framework/host_notifier.h"
#include "common/framework/block_beat.h"
#include "plugins/vumeter/loudness.h"

namespace orvane::vumeter {

struct VuReadingSet {
  std::atomic<double> rms_left{0.0};  // linear, full scale 1.0
  std::atomic<double> rms_right{0.0};
  std::atomic<double> true_peak_left{0.0};  // linear
  std::atomic<double> true_peak_right{0.0};
  // The mean squares of the channel mean the momentary and short-term
  // loudness are taken of: the reader takes the logarithm, so the audio
  // thread does not take two every block for readings shown a few times a
  // second.
  std::atomic<double> momentary_power{0.0};
  std::atomic<double> short_term_power{0.0};
  // No reading until a gated block has passed both gates.
  std::atomic<double> lufs_integrated{-std::numeric_limits<double>::infinity()};

  // LUFS of the published powers (negative infinity for none).
  double momentary_lufs() const { return loudness_of_power(momentary_power.load(std::memory_order_relaxed)); }
  double short_term_lufs() const { return loudness_of_power(short_term_power.load(std::memory_order_relaxed)); }
};

// The per-instance record the instance, the processor's caller and the editor
// share. It has no parameters. Aligned to a power of two at least its size,
// so it never spans two pages: every block writes its readings, and after a
// host's clock call has emptied the TLB each page a block touches costs a walk.
struct alignas(256) VuShared {
  // Guards editor_signal only.
  std::mutex lock;
  std::shared_ptr<std::atomic<bool>> editor_signal;  // raised after every block when present
  // Whether editor_signal holds a signal, as the last install left it: with
  // no editor the process body does not touch the lock at all.
  std::atomic<bool> has_editor_signal{false};
  std::atomic<double> sample_rate{48000.0};
  HostNotifier notifier;
  VuReadingSet input;
  VuReadingSet output;
  // Moves with every block that published readings.
  BlockBeat blocks;
};

// Main thread: the open editor's redraw signal, in place of the previous one.
// An editor installed where there was none starts from true peaks of 0.
void vumeter_install_editor_signal(VuShared& shared, std::shared_ptr<std::atomic<bool>> signal);

// Aligned as VuShared is, for the same reason: the meters' state is read and
// written every block.
struct alignas(1024) VuMeterProcessor {
  VuMeterProcessor(double sample_rate, uint32_t max_frames);

  std::vector<float> scratch_left;
  std::vector<float> scratch_right;
  StereoLoudness loudness;
  dsp::TruePeakMeter peak_left{4};
  dsp::TruePeakMeter peak_right{4};
};
static_assert(sizeof(VuShared) <= alignof(VuShared) && sizeof(VuMeterProcessor) <= alignof(VuMeterProcessor),
              "a record larger than its alignment may span two pages");

std::unique_ptr<VuMeterProcessor> vumeter_new_processor(double sample_rate, uint32_t max_frames);

void process_block(VuMeterProcessor& proc, VuShared& shared, const clap::Process& process);

// Measures the first n samples of both scratch channels and publishes every
// reading, the true peaks only when `peaks` asks for them (their meters take
// the samples in either way). n must not exceed the scratch length.
void vumeter_measure(VuMeterProcessor& proc, VuShared& shared, uint32_t n, bool peaks);

// The host's reset: every meter, the gating included, starts over.
void vumeter_reset(VuMeterProcessor& proc);

}  // namespace orvane::vumeter
