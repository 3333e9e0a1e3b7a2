// The compressor's audio object, built at every activation: the band DSP for
// the host's sample rate, two output spectrum analysers, scratch channels of
// the host's longest block, and the bookkeeping of the parameter conversion.
//
// Each block (process_block): the host's parameter events, the editor's
// pending events back to the host, the conversion of changed values into DSP
// settings, then the audio: inputs copied to the scratch channels (all reads
// before any write, so in-place hosts work), input peaks, the DSP, output
// peaks, outputs written, the spectra fed and, about ten times a second,
// published.
//
// Parameter conversion: the process body converts stored values into DSP
// settings only when the layout's change counter moved since it last did;
// it converts only the values this block's host events carried when those
// account for every counted change, and every value otherwise (editor edits,
// loads, flushes between blocks, more than 32 events, the first block).
//
// Real time: nothing here allocates, frees, locks or makes a system call
// after construction: no block is longer than activation announced
// (the plug-in wrapper cuts longer host blocks into pieces).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "clap/process.h"
#include "common/dsp/analysis/spectrum_analyzer.h"
#include "plugins/compressor/dsp/compressor_dsp.h"
#include "plugins/compressor/shared_state.h"

namespace orvane::compressor {

// The value changes one block took from the host, in event order.
struct BlockParamChanges {
  static constexpr uint32_t kCapacity = 32;
  struct Record {
    uint32_t id;
    double value;
  };
  std::array<Record, kCapacity> records{};
  uint32_t count = 0;
  bool overflow = false;  // more than kCapacity changes arrived

  void add(uint32_t id, double value) {
    if (count < kCapacity) {
      records[count++] = {id, value};
    } else {
      overflow = true;
    }
  }
};

struct CompressorProcessor {
  CompressorProcessor(double sample_rate, uint32_t max_frames, std::optional<BillboardEntry> billboard = std::nullopt);

  dsp::SpectrumAnalyzer analyzer_left{kSpectrumPoints};
  dsp::SpectrumAnalyzer analyzer_right{kSpectrumPoints};
  std::array<float, kSpectrumPoints> curve_left;
  std::array<float, kSpectrumPoints> curve_right;
  CompressorDsp dsp;
  std::vector<float> scratch_left;
  std::vector<float> scratch_right;
  uint64_t samples_since_publish = 0;
  uint64_t publish_interval;  // max(round(fs / 10), 1) samples
  // The change counter at the last conversion; none before the first block.
  uint64_t last_change_counter = 0;
  bool converted = false;
  // "Split 1" to "Split 5" as converted, in parameter order.
  std::array<float, kSplitCount> split_values{};
  // The instance's billboard slot, where every block's band gain reductions
  // go while a compressor editor asks for them.
  std::optional<BillboardEntry> billboard;
};

std::unique_ptr<CompressorProcessor> compressor_new_processor(double sample_rate, uint32_t max_frames,
                                                              std::optional<BillboardEntry> billboard = std::nullopt);

// The gain reduction of each running band in dB (the negated smoothed gain
// change: positive while a band turns down), at most `out.size()`; returns how
// many were written.
size_t compressor_band_reductions(const CompressorDsp& dsp, std::span<float> out);

void process_block(CompressorProcessor& proc, CompressorShared& shared, const clap::Process& process);

// The host's reset: the DSP back to silence, both analysers and curves
// cleared, the publication count restarted.
void compressor_reset(CompressorProcessor& proc);

// Converts one stored value, or every value, into DSP settings.
void apply_param(CompressorProcessor& proc, uint32_t id, double value);
void apply_all_params(CompressorProcessor& proc, const ParamStore& store);

// The change-counter gate (see above).
void sync_params(CompressorProcessor& proc, const CompressorShared& shared, const BlockParamChanges& changes);

}  // namespace orvane::compressor
