// Cost of the flanger's process body per block at 48 kHz, stereo (two mono
// ports of noise), 64-, 512- and 4096-frame blocks: at the defaults
// (Triangular, no feedback) and at its heaviest (Logarithmic on the left and
// Sine on the right, a crossfade over the whole cycle so every sample reads
// twice, feedback with drive through its own delay, Mid/Side).
//
// Baseline (BM_PlainReads): the same work as a plain loop: per channel and
// sample one line write, the curve at the LFO position and a fractional
// read there (two curves and four reads per channel for the heaviest); no
// parameter reads, glides, gains or mixing.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (on the
// measuring thread, must be 0).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "block_measure.h"
#include "chorus/effect_rig.h"
#include "common/dsp/delay_line.h"
#include "plugins/flanger/lfo_curve.h"
#include "plugins/flanger/processor.h"

namespace {

using namespace orvane;
using bench::kEffectRate;

void BM_Flanger(benchmark::State& state, bool heaviest) {
  const bench::FlushDenormals ftz;
  const auto frames = static_cast<uint32_t>(state.range(0));
  bench::EffectRig rig(frames, 2);
  auto shared = std::make_unique<flanger::FlangerShared>();
  if (heaviest) {
    using namespace flanger;
    for (const auto& [id, v] : {std::pair{kLfoType, 7.0},
                                {kLfo2Type, 2.0},
                                {kCrossfade, 100.0},
                                {kFeedbackOn, 1.0},
                                {kFeedbackGain, 0.9},
                                {kFeedbackDrive, 0.5},
                                {kFeedbackDelay, 3.0},
                                {kMidSide, 1.0},
                                {kRate, 3.0},
                                {kPhaseDiff, 90.0}})
      set_param(shared->params, id, v, false);
  }
  auto proc = flanger::new_processor(kEffectRate, frames, 0.0);
  bench::measure_blocks(state, frames, kEffectRate, [&] {
    flanger::process_block(*proc, *shared, rig.process());
    benchmark::DoNotOptimize(rig.out[0].data());
  });
}

void BM_PlainReads(benchmark::State& state, int reads) {
  const bench::FlushDenormals ftz;
  const auto frames = static_cast<uint32_t>(state.range(0));
  bench::EffectRig rig(frames, 2);
  std::array<dsp::DelayLine, 2> lines;
  for (auto& l : lines) l.prepare(1500.0f);
  const auto shape = reads > 1 ? flanger::FlangerLfoShape::Logarithmic : flanger::FlangerLfoShape::Triangular;
  float position = 0.0f;
  bench::measure_blocks(state, frames, kEffectRate, [&] {
    for (uint32_t i = 0; i < frames; ++i) {
      position += 0.25f / 48000.0f;
      if (position >= 1.0f) position -= 1.0f;
      for (uint32_t c = 0; c < 2; ++c) {
        lines[c].write(rig.in[c][i]);
        float y = 0.0f;
        for (int r = 0; r < reads; ++r) {
          const float curve = flanger::flanger_lfo_curve(shape, r % 2 == 0 ? position : 1.0f - position);
          y += lines[c].read(48.0f + 96.0f * curve + static_cast<float>(r));
        }
        rig.out[c][i] = y;
      }
    }
    benchmark::DoNotOptimize(rig.out[0].data());
  });
}

BENCHMARK_CAPTURE(BM_Flanger, defaults, false)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_Flanger, heaviest, true)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_PlainReads, one_read, 1)->Arg(512);
BENCHMARK_CAPTURE(BM_PlainReads, four_reads, 4)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
