// Cost of the wah's process body per block at 48 kHz, one mono port of
// noise, 64-, 512- and 4096-frame blocks: at the defaults (Manual), in LFO
// mode and in Envelope mode (the heaviest: the follower's level turned into
// a position at every control step).
//
// Baseline (BM_PlainStages): the same work as a plain loop: two band-pass
// stages of the shared Filter per sample, set every 16 samples from one LFO
// step; no follower, parameter reads or mixing.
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
#include "common/dsp/filters/filter.h"
#include "common/dsp/osc/lfo.h"
#include "plugins/wah/processor.h"

namespace {

using namespace orvane;
using bench::kEffectRate;

void BM_Wah(benchmark::State& state, double mode) {
  const bench::FlushDenormals ftz;
  const auto frames = static_cast<uint32_t>(state.range(0));
  bench::EffectRig rig(frames, 1);
  auto shared = std::make_unique<wah::WahShared>();
  set_param(shared->params, wah::kMode, mode, false);
  auto proc = wah::new_processor(kEffectRate, frames);
  bench::measure_blocks(state, frames, kEffectRate, [&] {
    wah::process_block(*proc, *shared, rig.process());
    benchmark::DoNotOptimize(rig.out[0].data());
  });
}

void BM_PlainStages(benchmark::State& state) {
  const bench::FlushDenormals ftz;
  const auto frames = static_cast<uint32_t>(state.range(0));
  bench::EffectRig rig(frames, 1);
  const auto fs = static_cast<float>(kEffectRate);
  std::array<dsp::Filter, 2> stages{dsp::filter_new(dsp::FilterTypeCode::Bp24, fs),
                                    dsp::filter_new(dsp::FilterTypeCode::Bp24, fs)};
  dsp::Lfo lfo = dsp::lfo_new(fs / 16);
  lfo.rate = 2.0f;
  uint32_t left = 0;
  bench::measure_blocks(state, frames, kEffectRate, [&] {
    for (uint32_t i = 0; i < frames; ++i) {
      if (left == 0) {
        const float centre = 300.0f * std::pow(10.0f, 0.5f + 0.25f * dsp::lfo_process(lfo));
        for (auto& s : stages) dsp::filter_set_params(s, 16, centre, 4.0f);
        left = 16;
      }
      --left;
      rig.out[0][i] = dsp::filter_process(stages[1], dsp::filter_process(stages[0], rig.in[0][i]));
    }
    benchmark::DoNotOptimize(rig.out[0].data());
  });
}

BENCHMARK_CAPTURE(BM_Wah, defaults, 0.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_Wah, lfo, 1.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_Wah, heaviest_envelope, 2.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_PlainStages)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
