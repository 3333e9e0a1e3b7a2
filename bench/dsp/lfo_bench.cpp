// Cost of one LFO per block of 64, 512 and 4096 frames at 48 kHz, for every
// shape (each with deform 0.3 of type 1, where deform applies), the step
// sequencer (16 steps with swing and smoothstep glide) and the MSEG (16
// nodes, all curve types, looping), rendered with lfo_process_block as the
// synthesizer's block LFOs are. A second family renders per sample with the
// owner writing rate, amount, deform and phase offset before every step, as
// the synthesizer's voice LFOs are. The baseline is a bare float phase
// accumulator through sinf. Counters: rt_fraction (time of one block over its
// duration), worst_rt_fraction (the slowest block), allocs (on the measuring
// thread, must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/dsp/osc/lfo.h"
#include "block_measure.h"

namespace {

using orvane::dsp::Lfo;
using orvane::dsp::LfoShape;

constexpr double kRate = 48000.0;

template <typename Block>
void measure(benchmark::State& state, size_t frames, Block&& block) {
  std::vector<float> out(frames);
  orvane::bench::measure_blocks(state, static_cast<double>(frames), kRate, [&] {
    block(out);
    benchmark::DoNotOptimize(out.data());
  });
}

// A playing LFO of the given shape: reset, gate held, envelope past its
// attack, full amount.
Lfo patch(LfoShape shape) {
  Lfo lfo = orvane::dsp::lfo_new(static_cast<float>(kRate));
  lfo.shape = shape;
  lfo.rate = 3.7f;
  lfo.amount = 1.0f;
  lfo.deform = 0.3f;
  lfo.deform_type = 1;
  for (size_t i = 0; i < orvane::dsp::kSequencerSteps; ++i) {
    lfo.step_sequence.steps[i] = std::sin(static_cast<float>(i) * 1.3f);
  }
  lfo.step_sequence.swing = 0.35f;
  for (size_t i = 0; i < 16; ++i) {
    lfo.mseg_nodes[i] = std::cos(static_cast<float>(i) * 0.9f);
    lfo.mseg_curves[i] = static_cast<orvane::dsp::MsegCurve>(i);
  }
  lfo.mseg_loop_end = 16;
  orvane::dsp::lfo_reset(lfo);
  for (int i = 0; i < 1000; ++i) orvane::dsp::lfo_process(lfo);  // into the sustain
  return lfo;
}

void BM_LfoBlock(benchmark::State& state) {
  Lfo lfo = patch(static_cast<LfoShape>(state.range(0)));
  measure(state, static_cast<size_t>(state.range(1)),
          [&](std::vector<float>& out) { orvane::dsp::lfo_process_block(lfo, out); });
}

// Voice use: the owner writes the modulated fields before every step.
void BM_LfoPerSampleWrites(benchmark::State& state) {
  Lfo lfo = patch(static_cast<LfoShape>(state.range(0)));
  float t = 0.0f;
  measure(state, static_cast<size_t>(state.range(1)), [&](std::vector<float>& out) {
    for (float& o : out) {
      t += 1.0f / 4096.0f;
      if (t >= 1.0f) t -= 1.0f;
      lfo.rate = 3.0f + t;
      lfo.amount = 0.8f + 0.1f * t;
      lfo.deform = t - 0.5f;
      lfo.phase_offset = 0.25f * t;
      o = orvane::dsp::lfo_process(lfo);
    }
  });
}

// Baseline: the cheapest sine LFO there is.
void BM_SineAccumulator(benchmark::State& state) {
  float phase = 0.0f;
  const float inc = 3.7f / static_cast<float>(kRate);
  measure(state, static_cast<size_t>(state.range(0)), [&](std::vector<float>& out) {
    for (float& o : out) {
      phase += inc;
      if (phase >= 1.0f) phase -= 1.0f;
      o = std::sin(6.2831855f * phase);
    }
  });
}

BENCHMARK(BM_SineAccumulator)->ArgName("frames")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_LfoBlock)->ArgNames({"shape", "frames"})->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {64, 512, 4096}});
BENCHMARK(BM_LfoPerSampleWrites)->ArgNames({"shape", "frames"})->ArgsProduct({{0, 8, 9}, {64, 512, 4096}});

}  // namespace

BENCHMARK_MAIN();
