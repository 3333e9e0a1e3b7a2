#include "plugins/compressor/processor.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/dsp/finite.h"
#include "common/dsp/kernels.h"
#include "common/framework/host_channels.h"
#include "common/framework/params_ext.h"
#include "plugins/plugin_common.h"

namespace orvane::compressor {

namespace {

// A switch or two-way choice: on when the rounded value is not 0.
uint32_t choice_of(double v) { return saturating_round<int64_t>(v) > 0 ? 1u : 0u; }

}  // namespace

CompressorProcessor::CompressorProcessor(double sample_rate, uint32_t max_frames,
                                         std::optional<BillboardEntry> billboard_entry)
    : dsp(static_cast<float>(sample_rate)),
      scratch_left(max_frames, 0.0f),
      scratch_right(max_frames, 0.0f),
      publish_interval(std::max<uint64_t>(saturating_round<uint64_t>(static_cast<float>(sample_rate) / 10.0f), 1)),
      split_values(dsp.splits()),
      billboard(std::move(billboard_entry)) {
  curve_left.fill(kSilenceDb);
  curve_right.fill(kSilenceDb);
}

std::unique_ptr<CompressorProcessor> compressor_new_processor(double sample_rate, uint32_t max_frames,
                                                              std::optional<BillboardEntry> billboard) {
  return std::make_unique<CompressorProcessor>(sample_rate, max_frames, std::move(billboard));
}

size_t compressor_band_reductions(const CompressorDsp& dsp, std::span<float> out) {
  const size_t n = std::min<size_t>(std::clamp<uint32_t>(dsp.band_count, 1, kMaxBands), out.size());
  for (size_t b = 0; b < n; ++b) out[b] = -dsp.bands[b].gain_db;
  return n;
}

void compressor_reset(CompressorProcessor& proc) {
  proc.dsp.reset();
  dsp::spectrum_reset(proc.analyzer_left);
  dsp::spectrum_reset(proc.analyzer_right);
  proc.curve_left.fill(kSilenceDb);
  proc.curve_right.fill(kSilenceDb);
  proc.samples_since_publish = 0;
}

void apply_param(CompressorProcessor& proc, uint32_t id, double value) {
  CompressorDsp& d = proc.dsp;
  const float v = static_cast<float>(value);
  const float fs = d.sample_rate();
  if (const auto band = band_param_of(id)) {
    CompressorBand& b = d.bands[band->band];
    switch (band->kind) {
      case BandParam::Threshold: b.threshold_db = v; break;
      case BandParam::Range: b.range_db = std::clamp(v, -30.0f, 30.0f); break;
      case BandParam::Ratio: b.ratio = std::max(v, 1.0f); break;
      case BandParam::Attack: d.set_band_times(band->band, std::max(v / 1000.0f, 0.0f), b.release_s); break;
      case BandParam::Release: d.set_band_times(band->band, b.attack_s, std::max(v / 1000.0f, 0.0f)); break;
      case BandParam::Knee: b.knee_db = std::max(v, 0.0f); break;
      case BandParam::Makeup: b.makeup = std::pow(10.0f, v * 0.05f); break;
    }
    return;
  }
  for (size_t i = 0; i < kSplitIds.size(); ++i) {
    if (kSplitIds[i] != id) continue;
    proc.split_values[i] = std::min(std::max(v, 10.0f), 0.45f * fs);
    d.set_splits(proc.split_values);
    return;
  }
  switch (id) {
    case kInputGain: d.input_gain = std::pow(10.0f, v * 0.05f); break;
    case kOutputGain: d.output_gain = std::pow(10.0f, v * 0.05f); break;
    case kDryGain: d.dry_gain = std::clamp(v, 0.0f, 1.0f); break;
    case kWetGain: d.wet_gain = std::clamp(v, 0.0f, 1.0f); break;
    case kBandCountId: {
      const uint32_t n = std::min<uint32_t>(saturating_round<uint32_t>(value), kMaxBands);
      d.band_count = n == 0 ? 1 : n;
      break;
    }
    case kSidechainMode: d.detector = choice_of(value); break;
    case kMode: d.mode = choice_of(value); break;
    case kTopology: d.topology = choice_of(value); break;
    case kScBoost: d.sc_boost = std::min<uint32_t>(saturating_round<uint32_t>(value), 4); break;
    case kLookahead: d.set_lookahead(lookahead_samples(value, fs)); break;
    case kBypass: d.bypass = value > 0.5; break;
    default: break;  // "Channels" shapes the ports, not the DSP
  }
}

void apply_all_params(CompressorProcessor& proc, const ParamStore& store) {
  for (const uint32_t id : {kInputGain, kOutputGain, kDryGain, kWetGain}) apply_param(proc, id, store.get(id));
  for (const uint32_t id : kSplitIds) apply_param(proc, id, store.get(id));
  apply_param(proc, kBandCountId, store.get(kBandCountId));
  constexpr BandParam kOrder[] = {BandParam::Threshold, BandParam::Range, BandParam::Ratio, BandParam::Attack,
                                  BandParam::Release,   BandParam::Knee,  BandParam::Makeup};
  for (const auto& band : kBandIds)
    for (const BandParam kind : kOrder) {
      const uint32_t id = band[static_cast<size_t>(kind)];
      apply_param(proc, id, store.get(id));
    }
  for (const uint32_t id : {kSidechainMode, kMode, kTopology, kLookahead, kScBoost, kBypass})
    apply_param(proc, id, store.get(id));
}

void sync_params(CompressorProcessor& proc, const CompressorShared& shared, const BlockParamChanges& changes) {
  const uint64_t counter = shared.layout.change_counter.load();
  if (proc.converted && counter == proc.last_change_counter) return;
  // Changes the records do not carry were counted (editor edits, loads, a
  // flush between blocks): everything is converted again.
  const bool records_suffice =
      proc.converted && changes.count > 0 && !changes.overflow && counter - proc.last_change_counter == changes.count;
  if (records_suffice) {
    for (uint32_t i = 0; i < changes.count; ++i) apply_param(proc, changes.records[i].id, changes.records[i].value);
  } else {
    apply_all_params(proc, shared.params);
  }
  proc.last_change_counter = counter;
  proc.converted = true;
}

namespace {

// A huge input sample comes out of the makeup and the band sum above the
// float range, and the lookahead line holds it for a later block: a block
// that came out not finite clears the engine's memories (what the line still
// held included).
void recover_if_not_finite(CompressorProcessor& proc, std::span<float> left, std::span<float> right) {
  dsp::recover_if_not_finite({left, right}, [&] { proc.dsp.reset(); });
}

}  // namespace

void process_block(CompressorProcessor& proc, CompressorShared& shared, const clap::Process& process) {
  BlockParamChanges changes;
  apply_param_events(shared.params, process.in_events(), [&](uint32_t id, bool changed) {
    compressor_after_host_value(shared, id, changed);
    changes.add(id, shared.params.get(id));
  });
  push_pending_param_events(shared.params, process.out_events());
  sync_params(proc, shared, changes);

  const uint32_t frames = process.frames_count();
  proc.samples_since_publish =
      proc.samples_since_publish > UINT64_MAX - frames ? UINT64_MAX : proc.samples_since_publish + frames;

  const clap_process_t* raw = process.raw();
  // Left and right of the main port, or of two mono ports.
  const HostChannels io = host_main_channels(raw);
  const uint32_t inputs = io.inputs;
  const uint32_t outputs = io.outputs;
  const std::span<float> left(proc.scratch_left.data(), frames);
  const std::span<float> right(proc.scratch_right.data(), frames);

  if (inputs >= 2 && outputs >= 2) {
    std::copy_n(io.in[0], frames, left.data());
    std::copy_n(io.in[1], frames, right.data());
    shared.input_level_left.store(peak_level_db(left), std::memory_order_relaxed);
    shared.input_level_right.store(peak_level_db(right), std::memory_order_relaxed);
    if (!proc.dsp.bypass) {
      // A NaN or infinite sample would stay in every filter memory for good.
      dsp::sanitize_buffer(left);
      dsp::sanitize_buffer(right);
      proc.dsp.process(left, right);
      recover_if_not_finite(proc, left, right);
    }
    shared.output_level_left.store(peak_level_db(left), std::memory_order_relaxed);
    shared.output_level_right.store(peak_level_db(right), std::memory_order_relaxed);
    std::copy_n(left.data(), frames, io.out[0]);
    std::copy_n(right.data(), frames, io.out[1]);
    for (const float x : left) proc.analyzer_left.push(x);
    for (const float x : right) proc.analyzer_right.push(x);
  } else if (inputs >= 1 && outputs >= 1) {
    std::copy_n(io.in[0], frames, left.data());
    shared.input_level_left.store(peak_level_db(left), std::memory_order_relaxed);
    shared.input_level_right.store(kSilenceDb, std::memory_order_relaxed);
    if (!proc.dsp.bypass) {
      dsp::sanitize_buffer(left);
      // Both DSP channels take the mono signal; the output is their mean.
      std::copy_n(left.data(), frames, right.data());
      proc.dsp.process(left, right);
      recover_if_not_finite(proc, left, right);
      for (uint32_t i = 0; i < frames; ++i) left[i] = (left[i] + right[i]) * 0.5f;
    }
    shared.output_level_left.store(peak_level_db(left), std::memory_order_relaxed);
    shared.output_level_right.store(kSilenceDb, std::memory_order_relaxed);
    std::copy_n(left.data(), frames, io.out[0]);
    for (const float x : left) {
      proc.analyzer_left.push(x);
      proc.analyzer_right.push(x);
    }
  }

  {
    // The editor reads the reductions from the shared state; the board, when
    // the instance has a slot, carries them to other processes.
    static_assert(kReductionBands == kMaxBands);
    std::array<float, kMaxBands> reductions{};
    const size_t n = compressor_band_reductions(proc.dsp, reductions);
    for (size_t i = 0; i < kMaxBands; ++i) shared.band_reductions[i].store(reductions[i], std::memory_order_relaxed);
    shared.band_reduction_count.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
    shared.blocks.beat();
    if (proc.billboard)
      (void)billboard_publish_band_values(billboard_attached(), *proc.billboard,
                                          std::span<const float>(reductions.data(), n));
  }

  if (proc.samples_since_publish >= proc.publish_interval) {
    proc.samples_since_publish = 0;
    const float fs = proc.dsp.sample_rate();
    dsp::spectrum_update(proc.analyzer_left, proc.curve_left, fs);
    dsp::spectrum_update(proc.analyzer_right, proc.curve_right, fs);
    for (uint32_t i = 0; i < kSpectrumPoints; ++i) {
      shared.spectrum_left[i].store(proc.curve_left[i], std::memory_order_relaxed);
      shared.spectrum_right[i].store(proc.curve_right[i], std::memory_order_relaxed);
    }
  }
}

}  // namespace orvane::compressor
