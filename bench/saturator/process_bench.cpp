// Cost of the saturator's sound per block at 48 kHz, two channels of a
// guitar-like tone: a realistic patch (triode 0.5, class AB 0.3, class B 0,
// dry/wet 0.8), every stage at full, every stage gliding between two settings
// block by block, and all amounts 0 (the bypass keeps the oversampling filters
// running).
//
// Baseline (BM_FiltersOnly): the four half-band filters per channel alone,
// without shaping, on the same samples, in the same chunks.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (must be 0).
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

#include "block_measure.h"
#include "plugins/saturator/dsp.h"

namespace {

using namespace orvane::saturator;

constexpr double kRate = 48000.0;

std::vector<float> tone(size_t n, double hz) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * M_PI * hz * h * i / kRate) / h;
    v[i] = static_cast<float>(0.4 * s);
  }
  return v;
}

void run(benchmark::State& state, SaturatorSettings s) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> left = tone(frames, 110.0), right = tone(frames, 164.8);
  std::vector<float> out_l(frames), out_r(frames);
  SaturatorDsp dsp = new_dsp_defaults(kRate);
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    saturator_process_channel(dsp, 0, s, left.data(), out_l.data(), frames);
    saturator_process_channel(dsp, 1, s, right.data(), out_r.data(), frames);
    saturator_end_block(dsp, s);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  });
}

void BM_Realistic(benchmark::State& state) { run(state, {0.5f, 0.3f, 0.0f, 0.8f}); }
void BM_EveryStageFull(benchmark::State& state) { run(state, {1.0f, 1.0f, 1.0f, 1.0f}); }
void BM_Bypassed(benchmark::State& state) { run(state, {0.0f, 0.0f, 0.0f, 1.0f}); }

// Every amount and the dry/wet moving in every block (host automation): the
// stages' constants are made afresh for every host sample.
void BM_EveryStageGliding(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> left = tone(frames, 110.0), right = tone(frames, 164.8);
  std::vector<float> out_l(frames), out_r(frames);
  SaturatorDsp dsp = new_dsp_defaults(kRate);
  const SaturatorSettings ends[2] = {{0.9f, 0.8f, 0.7f, 1.0f}, {0.4f, 0.3f, 0.2f, 0.6f}};
  int turn = 0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    const SaturatorSettings& s = ends[turn ^= 1];
    saturator_process_channel(dsp, 0, s, left.data(), out_l.data(), frames);
    saturator_process_channel(dsp, 1, s, right.data(), out_r.data(), frames);
    saturator_end_block(dsp, s);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  });
}

void BM_FiltersOnly(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> left = tone(frames, 110.0), right = tone(frames, 164.8);
  std::vector<float> out_l(frames), out_r(frames);
  ChannelState ch[2];
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    alignas(16) double twice[2 * kChunk], four[kOversampling * kChunk];
    for (int c = 0; c < 2; ++c) {
      const float* in = (c == 0 ? left : right).data();
      float* out = (c == 0 ? out_l : out_r).data();
      for (uint32_t first = 0; first < frames; first += kChunk) {
        const uint32_t m = std::min(kChunk, frames - first);
        ch[c].up.process_block(in + first, twice, m);
        ch[c].up2.process_block(twice, four, 2 * m);
        ch[c].down2.process_block(four, twice, 2 * m);
        ch[c].down.process_block(twice, out + first, m);
      }
    }
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  });
}

BENCHMARK(BM_Realistic)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_EveryStageFull)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_EveryStageGliding)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_Bypassed)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_FiltersOnly)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
