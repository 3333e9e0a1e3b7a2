// Cost per sample of the window, sample-and-hold noise, string and alias
// oscillator kinds at 48 kHz, rendered one stereo frame per call as a
// synthesizer voice does, in blocks of 64, 512 and 4096 frames. The window,
// noise and alias kinds run with 1, 8 and 16 unison voices (detune 0.2,
// spread 1); the string has no unison and runs plain and 2x oversampled with
// a shelf boost. Baseline: one float phase accumulator through sinf per
// voice, the least any of these kinds does.
//
// Counters: ns_per_sample, rt_fraction (time of one block over its duration),
// worst_rt_fraction (the slowest block), allocs (on the measuring thread,
// must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/dsp/osc/osc_alias.h"
#include "common/dsp/osc/osc_sh_noise.h"
#include "common/dsp/osc/osc_string.h"
#include "common/dsp/osc/osc_window.h"
#include "common/dsp/osc/wavetable.h"
#include "block_measure.h"

namespace {

using namespace orvane::dsp;

constexpr float kRate = 48000.0f;

template <typename Frame>
void measure(benchmark::State& state, Frame&& frame) {
  const auto frames = static_cast<size_t>(state.range(0));
  std::vector<float> out(frames * 2);
  orvane::bench::measure_blocks(state, static_cast<double>(frames), kRate, [&] {
    for (size_t i = 0; i < frames; ++i) {
      const StereoSample s = frame();
      out[2 * i] = s.left;
      out[2 * i + 1] = s.right;
    }
    benchmark::DoNotOptimize(out.data());
  });
}

WavetableHandle bench_table() {
  // 8 frames of 2048 samples, each a different mix of harmonics.
  auto t = std::make_unique<Wavetable>();
  t->set_dimensions(2048, 8);
  t->frames.assign(8, std::vector<float>(2048));
  for (size_t f = 0; f < 8; ++f) {
    for (size_t i = 0; i < 2048; ++i) {
      const double x = 6.283185307179586 * static_cast<double>(i) / 2048.0;
      t->frames[f][i] = static_cast<float>(std::sin(x) + 0.3 * std::sin(static_cast<double>(f + 2) * x));
    }
  }
  wavetable_build_levels(*t);
  return wavetable_share(std::move(t));
}

void BM_Baseline(benchmark::State& state) {
  const auto voices = static_cast<size_t>(state.range(1));
  std::vector<float> phase(voices, 0.0f);
  measure(state, [&] {
    float l = 0.0f;
    for (float& p : phase) {
      p += 440.0f / kRate;
      if (p >= 1.0f) p -= 1.0f;
      l += std::sin(6.2831855f * p);
    }
    return StereoSample{l, l};
  });
}

void BM_Window(benchmark::State& state) {
  static const WavetableHandle table = bench_table();
  WindowOscillator osc = window_osc_new(kRate);
  window_osc_set_table(osc, table);
  window_osc_set_unison(osc, static_cast<uint64_t>(state.range(1)), 0.2f);
  window_osc_set_base_frequency(osc, 440.0f);
  window_osc_set_shape(osc, 0.4f);
  window_osc_set_formant(osc, 1.5f);
  window_osc_set_lowcut(osc, 80.0f);
  window_osc_set_highcut(osc, 12000.0f);
  osc.window_shape = static_cast<uint8_t>(WindowShape::Hann);
  window_osc_reset(osc);
  float t = 0.0f;
  measure(state, [&] {
    t += 0.001f;
    return window_osc_process(osc, 0.1f * std::sin(t));
  });
}

void BM_ShNoise(benchmark::State& state) {
  ShNoiseOscillator osc = sh_noise_new(kRate);
  sh_noise_set_unison(osc, static_cast<uint64_t>(state.range(1)), 0.2f);
  sh_noise_set_base_frequency(osc, 440.0f);
  osc.correlation = 0.3f;
  osc.width = 0.4f;
  osc.sync = 5.0f;
  sh_noise_set_lowcut(osc, 80.0f);
  sh_noise_set_highcut(osc, 12000.0f);
  sh_noise_reset(osc);
  measure(state, [&] { return sh_noise_process(osc); });
}

void BM_String(benchmark::State& state) {
  auto s = string_new(kRate);
  string_set_frequency(*s, 440.0f);
  string_set_formant(*s, 0.3f);
  string_set_tone_lowpass(*s, 9000.0f);
  string_set_tone_highpass(*s, 60.0f);
  s->stereo_spread = 0.5f;
  s->dual_detune = 0.3f;
  s->oversample = static_cast<uint8_t>(state.range(1));
  s->exciter = 2;
  string_excite(*s);
  uint64_t n = 0;
  measure(state, [&] {
    if (++n % 48000 == 0) string_excite(*s);  // a note a second, as a voice would
    return string_process(*s);
  });
}

void BM_Alias(benchmark::State& state) {
  auto a = alias_new(kRate);
  alias_set_unison(*a, static_cast<uint64_t>(state.range(1)), 0.2f);
  alias_set_frequency(*a, 440.0f);
  alias_set_shape(*a, 0.5f);
  alias_set_skew(*a, 0.05f);
  alias_set_formant(*a, 0.2f);
  a->waveform = static_cast<uint8_t>(state.range(2));
  alias_reset(*a);
  measure(state, [&] { return alias_process(*a); });
}

void unison_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"frames", "voices"});
  for (int64_t frames : {64, 512, 4096}) {
    for (int64_t voices : {1, 8, 16}) b->Args({frames, voices});
  }
}

BENCHMARK(BM_Baseline)->Apply(unison_args);
BENCHMARK(BM_Window)->Apply(unison_args);
BENCHMARK(BM_ShNoise)->Apply(unison_args);
BENCHMARK(BM_String)->ArgNames({"frames", "oversample"})->ArgsProduct({{64, 512, 4096}, {0, 1}});
// Saw (the cheapest waveform) and the 16-partial additive one (the dearest).
BENCHMARK(BM_Alias)->ArgNames({"frames", "voices", "waveform"})->ArgsProduct({{64, 512, 4096}, {1, 8, 16}, {0, 13}});

}  // namespace

BENCHMARK_MAIN();
