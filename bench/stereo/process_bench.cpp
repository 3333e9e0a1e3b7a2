// Cost of the stereo processor's renderer per block at 48 kHz with every
// section on and working (band gains, delays and character away from
// neutral), for 64-, 512- and 4096-frame blocks.
//
// Baseline (BM_PlainLoop): per sample the 18 double-precision biquad
// sections of the two channels' three-band splits in a plain loop: the
// arithmetic the crossovers cannot avoid.
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "block_measure.h"
#include "common/dsp/analysis/lufs.h"
#include "plugins/stereo/processor.h"

namespace {

using namespace orvane::stereo;
constexpr double kRate = 48000.0;

std::vector<float> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.2f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

void BM_Stereo(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  StereoShared shared;
  shared.params.store_raw(kLowGain, 20);
  shared.params.store_raw(kHighGain, 80);
  shared.params.store_raw(kMidDelay, 70);
  shared.params.store_raw(kHighDelay, 30);
  shared.params.store_raw(kDensity, 0.8);
  auto proc = stereo_new_processor(shared, kRate, frames);
  const std::vector<float> in_l = noise(frames, 1), in_r = noise(frames, 2);
  std::vector<float> out_l(frames), out_r(frames);
  const float* ins[2] = {in_l.data(), in_r.data()};
  float* outs[2] = {out_l.data(), out_r.data()};
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    stereo_render(*proc, shared.params, SectionSwitches{}, ins, outs, frames);
    write_scope(shared.scope, out_l.data(), out_r.data(), frames);
    benchmark::DoNotOptimize(out_l.data());
  });
}

void BM_PlainLoop(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  std::array<orvane::dsp::LufsBiquad, 18> sections;
  for (auto& s : sections) {
    s.b0 = 0.2;
    s.b1 = 0.4;
    s.b2 = 0.2;
    s.a1 = -0.5;
    s.a2 = 0.3;
  }
  const std::vector<float> in = noise(frames, 1);
  std::vector<float> out(frames);
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    for (uint32_t i = 0; i < frames; ++i) {
      double acc = 0.0;
      for (auto& s : sections) acc += s.step(in[i]);
      out[i] = static_cast<float>(acc);
    }
    benchmark::DoNotOptimize(out.data());
  });
}

BENCHMARK(BM_Stereo)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_PlainLoop)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
