// Cost of the phaser's process body per block at 48 kHz, stereo (two mono
// ports of noise), 64-, 512- and 4096-frame blocks: at the defaults (12
// stages) and at its heaviest (12 stages, feedback through the delay line).
//
// Baseline (BM_PlainSections): the same work as a plain loop: twelve
// all-pass sections per channel and sample, their coefficients set every 16
// samples from one LFO step; no feedback, parameter reads or mixing.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (on the
// measuring thread, must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>

#include "block_measure.h"
#include "chorus/effect_rig.h"
#include "common/dsp/filters/filter_allpass.h"
#include "common/dsp/osc/lfo.h"
#include "plugins/phaser/processor.h"

namespace {

using namespace orvane;
using bench::kEffectRate;

void BM_Phaser(benchmark::State& state, bool heaviest) {
  const bench::FlushDenormals ftz;
  const auto frames = static_cast<uint32_t>(state.range(0));
  bench::EffectRig rig(frames, 2);
  auto shared = std::make_unique<phaser::PhaserShared>();
  if (heaviest) {
    set_param(shared->params, phaser::kFeedback, 0.9, false);
    set_param(shared->params, phaser::kFeedbackDelayOn, 1.0, false);
    set_param(shared->params, phaser::kDelayTime, 7.3, false);
    set_param(shared->params, phaser::kLfoRate, 2.0, false);
  }
  auto proc = phaser::new_processor(kEffectRate, frames);
  bench::measure_blocks(state, frames, kEffectRate, [&] {
    phaser::process_block(*proc, *shared, rig.process());
    benchmark::DoNotOptimize(rig.out[0].data());
  });
}

void BM_PlainSections(benchmark::State& state) {
  const bench::FlushDenormals ftz;
  const auto frames = static_cast<uint32_t>(state.range(0));
  bench::EffectRig rig(frames, 2);
  std::array<std::array<dsp::AllpassFilter, 12>, 2> chains;
  for (auto& chain : chains)
    for (auto& s : chain) s = dsp::allpass_new(static_cast<float>(kEffectRate));
  dsp::Lfo lfo = dsp::lfo_new(static_cast<float>(kEffectRate / 16));
  lfo.rate = 0.1f;
  uint32_t left = 0;
  bench::measure_blocks(state, frames, kEffectRate, [&] {
    for (uint32_t i = 0; i < frames; ++i) {
      if (left == 0) {
        const float centre = 100.0f * std::pow(100.0f, 0.5f + 0.5f * dsp::lfo_process(lfo));
        for (auto& chain : chains)
          for (auto& s : chain) dsp::allpass_set_params(s, 16, centre, 0.5f);
        left = 16;
      }
      --left;
      for (uint32_t c = 0; c < 2; ++c) {
        float y = rig.in[c][i];
        for (auto& s : chains[c]) y = dsp::allpass_process(s, y);
        rig.out[c][i] = y;
      }
    }
    benchmark::DoNotOptimize(rig.out[0].data());
  });
}

BENCHMARK_CAPTURE(BM_Phaser, defaults, false)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_Phaser, heaviest, true)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_PlainSections)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
