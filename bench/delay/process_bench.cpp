// Cost of the delay's renderer per block at 48 kHz, stereo, 375 ms with
// feedback 0.5 on noise, for 64-, 512- and 4096-frame blocks.
//
// Baseline (BM_PlainLoop): per sample and channel one read, one
// multiply-add and one write of a power-of-two ring: the work no delay
// avoids.
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "block_measure.h"
#include "plugins/delay/processor.h"

namespace {

using namespace orvane::delay;
constexpr double kRate = 48000.0;

std::vector<float> noise(size_t n) {
  std::mt19937 rng(1);
  std::normal_distribution<float> d(0.0f, 0.2f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

void BM_Delay(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  DelayShared shared;
  shared.params.store_raw(kFeedback, 0.5);
  auto proc = delay_new_processor(shared, kRate, frames);
  const std::vector<float> in_l = noise(frames), in_r = noise(frames);
  std::vector<float> out_l(frames), out_r(frames);
  const float* ins[2] = {in_l.data(), in_r.data()};
  float* outs[2] = {out_l.data(), out_r.data()};
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    delay_render(*proc, ins, outs, 2, frames);
    benchmark::DoNotOptimize(out_l.data());
  });
}

void BM_PlainLoop(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  std::vector<float> ring[2] = {std::vector<float>(1 << 20), std::vector<float>(1 << 20)};
  const size_t mask = (1 << 20) - 1, delay = 18000;
  size_t pos = 0;
  const std::vector<float> in = noise(frames);
  std::vector<float> out_l(frames), out_r(frames);
  float* outs[2] = {out_l.data(), out_r.data()};
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    for (uint32_t i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) {
        const float y = ring[c][(pos - delay) & mask];
        ring[c][pos] = in[i] + 0.5f * y;
        outs[c][i] = y;
      }
      pos = (pos + 1) & mask;
    }
    benchmark::DoNotOptimize(out_l.data());
  });
}

// Activation: a processor built and dropped (its lines at their longest), at
// 48 and 192 kHz, beside the baseline of allocating and touching one plain
// buffer of the same size. Target: within 50 ms.
void BM_DelayActivate(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  DelayShared shared;
  for (auto _ : state) {
    auto proc = delay_new_processor(shared, rate, 512);
    benchmark::DoNotOptimize(proc.get());
  }
}

void BM_DelayActivateBaseline(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  DelayShared shared;
  const std::size_t floats = 2 * delay_new_processor(shared, rate, 512)->lines[0].max_delay();
  for (auto _ : state) {
    std::vector<float> v(floats, 0.0f);
    benchmark::DoNotOptimize(v.data());
  }
}

BENCHMARK(BM_Delay)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_DelayActivate)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayActivateBaseline)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
