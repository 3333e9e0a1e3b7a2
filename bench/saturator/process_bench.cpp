// Cost of the saturator's sound per block at 48 kHz, two channels of a
// guitar-like tone: a realistic patch (triode 0.5, class AB 0.3, class B 0,
// dry/wet 0.8), every stage at full, and all amounts 0 (the bypass keeps the
// oversampling filters running).
//
// Baseline (BM_FiltersOnly): the four half-band filters per channel alone,
// without shaping, on the same samples.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (must be 0).
#include <benchmark/benchmark.h>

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

void BM_FiltersOnly(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> left = tone(frames, 110.0), right = tone(frames, 164.8);
  std::vector<float> out_l(frames), out_r(frames);
  ChannelState ch[2];
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    for (int c = 0; c < 2; ++c) {
      const std::vector<float>& in = c == 0 ? left : right;
      std::vector<float>& out = c == 0 ? out_l : out_r;
      for (uint32_t i = 0; i < frames; ++i) {
        const auto [h0, h1] = ch[c].up.process(in[i]);
        const auto [u0, u1] = ch[c].up2.process(h0);
        const auto [u2, u3] = ch[c].up2.process(h1);
        const double d0 = ch[c].down2.process(u0, u1);
        out[i] = static_cast<float>(ch[c].down.process(d0, ch[c].down2.process(u2, u3)));
      }
    }
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  });
}

BENCHMARK(BM_Realistic)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_EveryStageFull)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_Bypassed)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_FiltersOnly)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
