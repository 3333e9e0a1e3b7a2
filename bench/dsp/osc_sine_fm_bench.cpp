// Cost of the sine, two-operator FM and three-operator FM oscillators,
// rendered one sample per call as a synthesizer voice does, at 48 kHz with
// unison 1, 8 and 16, in blocks of 64, 512 and 4096 frames. The sine patch
// runs frequency modulation from a slow sine, feedback and a shaper; the
// "SineCut" patch adds both cut filters (retargeted every sample). FM2 runs
// feedback averaging and a negative modulator offset; FM3 the stack routing
// with feedback. The baseline is a bare float phase accumulator through
// sinf per voice. Counters: ns_per_sample, rt_fraction (time of one block
// over its duration), worst_rt_fraction (the slowest block), allocs (on the
// measuring thread, must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/dsp/osc/osc_fm2.h"
#include "common/dsp/osc/osc_fm3.h"
#include "common/dsp/osc/osc_sine.h"
#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"
#include "block_measure.h"

namespace {

namespace dsp = orvane::dsp;

constexpr double kRate = 48000.0;

template <typename Sample>
void measure(benchmark::State& state, Sample&& sample) {
  const size_t frames = static_cast<size_t>(state.range(1));
  std::vector<float> out(frames * 2);
  orvane::bench::measure_blocks(state, static_cast<double>(frames), kRate, [&] {
    for (size_t i = 0; i < frames; ++i) {
      const auto [l, r] = sample();
      out[2 * i] = l;
      out[2 * i + 1] = r;
    }
    benchmark::DoNotOptimize(out.data());
  });
}

uint64_t voices_of(const benchmark::State& state) { return static_cast<uint64_t>(state.range(0)); }

void BM_Baseline(benchmark::State& state) {
  const uint64_t n = voices_of(state);
  std::array<float, 16> phase{};
  std::array<float, 16> inc{};
  for (uint64_t i = 0; i < n; ++i) inc[i] = (440.0f + static_cast<float>(i)) / static_cast<float>(kRate);
  measure(state, [&] {
    float sum = 0.0f;
    for (uint64_t i = 0; i < n; ++i) {
      sum += std::sin(phase[i] * 6.2831855f);
      phase[i] = dsp::wrap_phase(phase[i] + inc[i]);
    }
    return std::pair<float, float>{sum, sum};
  });
}

dsp::SineOscillator sine_patch(uint64_t voices, bool cut) {
  dsp::SineOscillator osc = dsp::sine_oscillator_new(static_cast<float>(kRate));
  osc.frequency = 440.0f;
  dsp::sine_oscillator_set_unison(osc, voices, 0.2f);
  osc.mod_depth = 0.05f;
  osc.feedback = 0.3f;
  osc.shaper = 12;
  if (cut) {
    dsp::sine_oscillator_set_lowcut(osc, 80.0f);
    dsp::sine_oscillator_set_highcut(osc, 8000.0f);
  }
  dsp::sine_oscillator_reset(osc);
  return osc;
}

template <bool Cut>
void BM_Sine(benchmark::State& state) {
  dsp::SineOscillator osc = sine_patch(voices_of(state), Cut);
  float lfo = 0.0f;
  measure(state, [&] {
    lfo = dsp::wrap_phase(lfo + 5.0f / static_cast<float>(kRate));
    return dsp::sine_oscillator_process(osc, std::sin(lfo * 6.2831855f));
  });
}

void BM_Fm2(benchmark::State& state) {
  dsp::Fm2Oscillator osc = dsp::fm2_oscillator_new(static_cast<float>(kRate));
  dsp::fm2_oscillator_set_unison(osc, voices_of(state), 0.2f);
  osc.ratio = 2.5f;
  osc.fm_depth = 0.6f;
  osc.feedback = 0.4f;
  osc.feedback_average = true;
  osc.modulator_offset = -300.0f;
  osc.unison_spread = 0.8f;
  dsp::fm2_oscillator_reset(osc);
  measure(state, [&] { return dsp::fm2_oscillator_process(osc); });
}

void BM_Fm3(benchmark::State& state) {
  dsp::Fm3Oscillator osc = dsp::fm3_oscillator_new(static_cast<float>(kRate));
  dsp::fm3_oscillator_set_unison(osc, voices_of(state), 0.2f);
  dsp::fm3_oscillator_set_shape(osc, 0.8f);  // stack
  dsp::fm3_oscillator_set_skew(osc, 0.1f);
  dsp::fm3_oscillator_set_formant(osc, 0.3f);
  osc.feedback = 0.3f;
  osc.unison_spread = 0.8f;
  dsp::fm3_oscillator_reset(osc);
  measure(state, [&] { return dsp::fm3_oscillator_process(osc); });
}

void args(benchmark::internal::Benchmark* b) {
  for (int64_t voices : {1, 8, 16}) {
    for (int64_t frames : {64, 512, 4096}) b->Args({voices, frames});
  }
  b->ArgNames({"voices", "frames"});
}

BENCHMARK(BM_Baseline)->Apply(args);
BENCHMARK(BM_Sine<false>)->Name("BM_Sine")->Apply(args);
BENCHMARK(BM_Sine<true>)->Name("BM_SineCut")->Apply(args);
BENCHMARK(BM_Fm2)->Apply(args);
BENCHMARK(BM_Fm3)->Apply(args);

}  // namespace
BENCHMARK_MAIN();
