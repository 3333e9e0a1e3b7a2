// Cost of the twist oscillator per engine, rendered per sample as the
// synthesizer's voices do, in blocks of 512 frames at 48 kHz, with unison 1,
// 8 and 16 (only "Virtual Analog" renders the unison voices; the others cost
// the same at every count, which the table shows). Every patch runs a note:
// reset, 220 Hz, controls 0.6/0.4/0.3, low-pass gate and aux mix on. The
// baseline is a bare naive saw phase accumulator. Counters: ns_per_sample,
// rt_fraction (time of one block over its duration), worst_rt_fraction (the
// slowest block), allocs (on the measuring thread, must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "common/dsp/osc/osc_twist.h"
#include "common/dsp/osc/phase.h"
#include "block_measure.h"

namespace {

using orvane::dsp::TwistOscillator;

constexpr double kRate = 48000.0;
constexpr size_t kFrames = 512;

template <typename Block>
void measure(benchmark::State& state, Block&& block) {
  std::vector<float> out(2 * kFrames);
  orvane::bench::measure_blocks(state, static_cast<double>(kFrames), kRate, [&] {
    block(out);
    benchmark::DoNotOptimize(out.data());
  });
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFrames));
}

void BM_TwistEngine(benchmark::State& state) {
  const auto engine = orvane::dsp::kTwistEngines[static_cast<size_t>(state.range(0))];
  TwistOscillator osc = orvane::dsp::twist_oscillator_new(static_cast<float>(kRate));
  orvane::dsp::twist_oscillator_set_engine(osc, engine);
  orvane::dsp::twist_oscillator_set_base_frequency(osc, 220.0f);
  orvane::dsp::twist_oscillator_set_unison(osc, static_cast<uint64_t>(state.range(1)), 0.3f);
  orvane::dsp::twist_oscillator_set_unison_spread(osc, 0.8f);
  orvane::dsp::twist_oscillator_set_controls(osc, 0.6f, 0.4f, 0.3f);
  orvane::dsp::twist_oscillator_set_lpg(osc, 0.2f, 0.3f);
  orvane::dsp::twist_oscillator_set_aux_mix(osc, 0.25f);
  orvane::dsp::twist_oscillator_reset(osc);
  state.SetLabel(std::string(orvane::dsp::twist_engine_label(engine)));
  measure(state, [&](std::vector<float>& out) {
    for (size_t i = 0; i < kFrames; ++i) {
      const auto [l, r] = orvane::dsp::twist_oscillator_process(osc, 0.1f);
      out[2 * i] = l;
      out[2 * i + 1] = r;
    }
  });
}
BENCHMARK(BM_TwistEngine)->ArgsProduct({benchmark::CreateDenseRange(0, 14, 1), {1, 8, 16}});

void BM_BaselineSaw(benchmark::State& state) {
  float phase = 0.0f;
  const float inc = static_cast<float>(220.0 / kRate);
  measure(state, [&](std::vector<float>& out) {
    for (size_t i = 0; i < kFrames; ++i) {
      phase = orvane::dsp::wrap_phase(phase + inc);
      out[2 * i] = out[2 * i + 1] = 2.0f * phase - 1.0f;
    }
  });
}
BENCHMARK(BM_BaselineSaw);

}  // namespace

BENCHMARK_MAIN();
