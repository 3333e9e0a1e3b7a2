// Cost of the vocoder per block at 48 kHz (one channel of a harmonic tone
// with noise), at shift 1 and at shift 1.5.
//
// Baseline (BM_BareBandFilters): the vocoder's band filters alone on the
// same samples (the two analysis sections and the two carrier sections of
// every band, through the same code), without followers, gains or mixing.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "block_measure.h"
#include "plugins/vocoder/dsp.h"

namespace {

using namespace orvane::vocoder;

constexpr double kRate = 48000.0;

std::vector<float> input(size_t n) {
  std::mt19937 rng(1);
  std::normal_distribution<float> d(0.0f, 0.05f);
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int h = 1; h <= 12; ++h) s += std::sin(2.0 * M_PI * 130.8 * h * i / kRate) / h;
    v[i] = static_cast<float>(0.3 * s) + d(rng);
  }
  return v;
}

void run(benchmark::State& state, float shift) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> in = input(frames);
  std::vector<float> out(frames);
  VocoderDsp dsp = vocoder_new(static_cast<float>(kRate));
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    vocoder_process(dsp, shift, 1.0f, in.data(), out.data(), frames);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_ShiftOne(benchmark::State& state) { run(state, 1.0f); }
void BM_ShiftOneAndAHalf(benchmark::State& state) { run(state, 1.5f); }

void BM_BareBandFilters(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> in = input(frames);
  std::vector<float> out(frames);
  VocoderDsp dsp = vocoder_new(static_cast<float>(kRate));
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    alignas(32) std::array<float, kBands> split, noise;
    for (uint32_t i = 0; i < frames; ++i) {
      vocoder_band_filters(dsp, in[i], in[i], split.data(), noise.data());
      out[i] = split[i % kBands] + noise[(i + 1) % kBands];
    }
    benchmark::DoNotOptimize(out.data());
  });
}

BENCHMARK(BM_ShiftOne)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_ShiftOneAndAHalf)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_BareBandFilters)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
