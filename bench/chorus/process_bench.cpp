// Cost of the chorus's process body per block at 48 kHz, stereo (two mono
// ports of noise), 64-, 512- and 4096-frame blocks: at the defaults (8
// voices) and at its heaviest (16 voices, the widest sweep).
//
// Baseline (BM_PlainVoices): the same work as a plain loop: two line writes
// and one swept fractional read per voice and sample, and the sixteen voice
// LFOs stepped every 16 samples; no parameter reads, glides or mixing.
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
#include <memory>

#include "block_measure.h"
#include "chorus/effect_rig.h"
#include "common/dsp/delay_line.h"
#include "common/dsp/osc/lfo.h"
#include "plugins/chorus/processor.h"

namespace {

using namespace orvane;
using bench::kEffectRate;

void BM_Chorus(benchmark::State& state, double voices, double depth_ms) {
  const bench::FlushDenormals ftz;
  const auto frames = static_cast<uint32_t>(state.range(0));
  bench::EffectRig rig(frames, 2);
  auto shared = std::make_unique<chorus::ChorusShared>();
  set_param(shared->params, chorus::kVoices, voices, false);
  set_param(shared->params, chorus::kModDepth, depth_ms, false);
  auto proc = chorus::new_processor(kEffectRate, frames);
  bench::measure_blocks(state, frames, kEffectRate, [&] {
    chorus::process_block(*proc, *shared, rig.process());
    benchmark::DoNotOptimize(rig.out[0].data());
  });
}

void BM_PlainVoices(benchmark::State& state, int voices) {
  const bench::FlushDenormals ftz;
  const auto frames = static_cast<uint32_t>(state.range(0));
  bench::EffectRig rig(frames, 2);
  std::array<dsp::DelayLine, 2> lines;
  for (auto& l : lines) l.prepare(1300.0f);
  std::array<dsp::Lfo, 16> lfos;
  for (auto& l : lfos) {
    l = dsp::lfo_new(static_cast<float>(kEffectRate / 16));
    l.rate = 0.5f;
  }
  std::array<float, 16> delay{}, step{};
  uint32_t left = 0;
  bench::measure_blocks(state, frames, kEffectRate, [&] {
    for (uint32_t i = 0; i < frames; ++i) {
      if (left == 0) {
        for (int k = 0; k < 16; ++k) step[k] = (720.0f + 480.0f * dsp::lfo_process(lfos[k]) - delay[k]) / 16.0f;
        left = 16;
      }
      --left;
      lines[0].write(rig.in[0][i]);
      lines[1].write(rig.in[1][i]);
      float wet[2] = {0.0f, 0.0f};
      for (int k = 0; k < voices; ++k) {
        delay[k] += step[k];
        wet[k & 1] += lines[k & 1].read(delay[k]);
      }
      rig.out[0][i] = wet[0];
      rig.out[1][i] = wet[1];
    }
    benchmark::DoNotOptimize(rig.out[0].data());
  });
}

BENCHMARK_CAPTURE(BM_Chorus, defaults, 8.0, 5.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_Chorus, heaviest, 16.0, 10.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_PlainVoices, eight, 8)->Arg(512);
BENCHMARK_CAPTURE(BM_PlainVoices, sixteen, 16)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
