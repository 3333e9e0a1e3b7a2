// Cost of the wavetable oscillator kind at 48 kHz with unison 1, 8 and 16, per
// block of 64, 512 and 4096 frames: a 64-frame custom-sized table (2048
// samples per frame) morphing at position 0.4 with skew, amplitude warp and
// saturation on, phase modulation from a buffer, as a synthesizer voice plays
// it. Two paths: the per-sample call the Oscillator front end makes, and the
// block render. A second family changes the frequency every sample (a pitch
// glide), which re-derives the level and frame pair each time. Baseline: one
// plain phase accumulator reading a 2048-sample table with linear
// interpolation. Counters: ns_per_sample, rt_fraction (time of one block over
// its duration), worst_rt_fraction (slowest block), allocs (on the measuring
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

#include "common/dsp/osc/osc_wavetable.h"
#include "common/dsp/osc/wavetable.h"
#include "block_measure.h"

namespace {

using namespace orvane::dsp;

constexpr double kRate = 48000.0;

template <typename Block>
void measure(benchmark::State& state, size_t frames, Block&& block) {
  std::vector<float> left(frames), right(frames);
  orvane::bench::measure_blocks(state, static_cast<double>(frames), kRate, [&] {
    block(left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  });
}

const WavetableHandle& table() {
  static const WavetableHandle t = [] {
    auto w = std::make_unique<Wavetable>();
    w->frames.assign(64, std::vector<float>(2048));
    for (size_t f = 0; f < 64; ++f) {
      for (size_t i = 0; i < 2048; ++i) {
        const float x = static_cast<float>(i) / 2048.0f;
        float v = 0.0f;
        for (int k = 1; k <= 40; ++k)
          v += std::sin(6.2831855f * static_cast<float>(k) * x + 0.05f * static_cast<float>(f * k)) /
               static_cast<float>(k);
        w->frames[f][i] = 0.5f * v;
      }
    }
    w->set_dimensions(2048, 64);
    wavetable_build_levels(*w);
    return wavetable_share(std::move(w));
  }();
  return t;
}

WavetableOscillator patch(uint64_t voices) {
  WavetableOscillator osc = wavetable_oscillator_new(static_cast<float>(kRate));
  wavetable_oscillator_set_table(osc, table());
  wavetable_oscillator_set_unison(osc, voices, 0.3f);
  wavetable_oscillator_set_unison_spread(osc, 0.8f);
  wavetable_oscillator_set_frequency(osc, 220.0f);
  wavetable_oscillator_set_position(osc, 0.4f);
  wavetable_oscillator_set_skew(osc, 0.2f);
  wavetable_oscillator_set_skew_v(osc, 0.1f);
  wavetable_oscillator_set_saturate(osc, 0.3f);
  return osc;
}

std::vector<float> pm_buffer(size_t n) {
  std::vector<float> pm(n);
  for (size_t i = 0; i < n; ++i) pm[i] = 0.3f * std::sin(static_cast<float>(i) * 0.01f);
  return pm;
}

void BM_WavetablePerSample(benchmark::State& state) {
  WavetableOscillator osc = patch(static_cast<uint64_t>(state.range(0)));
  const auto frames = static_cast<size_t>(state.range(1));
  const auto pm = pm_buffer(frames);
  measure(state, frames, [&](std::vector<float>& l, std::vector<float>& r) {
    for (size_t i = 0; i < l.size(); ++i) {
      const StereoSample s = wavetable_oscillator_process(osc, pm[i]);
      l[i] = s.left;
      r[i] = s.right;
    }
  });
}

void BM_WavetableBlock(benchmark::State& state) {
  WavetableOscillator osc = patch(static_cast<uint64_t>(state.range(0)));
  const auto frames = static_cast<size_t>(state.range(1));
  const auto pm = pm_buffer(frames);
  measure(state, frames, [&](std::vector<float>& l, std::vector<float>& r) {
    wavetable_oscillator_render(osc, pm.data(), l.data(), r.data(), l.size());
  });
}

// A pitch glide: the frequency setter runs before every sample.
void BM_WavetableGlide(benchmark::State& state) {
  WavetableOscillator osc = patch(static_cast<uint64_t>(state.range(0)));
  const auto frames = static_cast<size_t>(state.range(1));
  float hz = 220.0f;
  measure(state, frames, [&](std::vector<float>& l, std::vector<float>& r) {
    for (size_t i = 0; i < l.size(); ++i) {
      hz = hz < 880.0f ? hz * 1.0001f : 220.0f;
      wavetable_oscillator_set_frequency(osc, hz);
      const StereoSample s = wavetable_oscillator_process(osc, 0.0f);
      l[i] = s.left;
      r[i] = s.right;
    }
  });
}

// Baseline: one phase accumulator with a linear-interpolated table read.
void BM_LinearTableBaseline(benchmark::State& state) {
  const auto* t = wavetable_of(table());
  const float* s = t->levels[0].samples.data();
  float phase = 0.0f;
  const float inc = 220.0f / static_cast<float>(kRate);
  measure(state, static_cast<size_t>(state.range(0)), [&](std::vector<float>& l, std::vector<float>& r) {
    for (size_t i = 0; i < l.size(); ++i) {
      const float pos = phase * 2048.0f;
      const auto j = static_cast<size_t>(pos);
      const float f = pos - static_cast<float>(j);
      const float y = s[j & 2047] + f * (s[(j + 1) & 2047] - s[j & 2047]);
      l[i] = y;
      r[i] = y;
      phase += inc;
      if (phase >= 1.0f) phase -= 1.0f;
    }
  });
}

BENCHMARK(BM_LinearTableBaseline)->ArgName("frames")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_WavetablePerSample)->ArgNames({"voices", "frames"})->ArgsProduct({{1, 8, 16}, {64, 512, 4096}});
BENCHMARK(BM_WavetableBlock)->ArgNames({"voices", "frames"})->ArgsProduct({{1, 8, 16}, {512}});
BENCHMARK(BM_WavetableGlide)->ArgNames({"voices", "frames"})->ArgsProduct({{1, 16}, {512}});

}  // namespace

BENCHMARK_MAIN();
