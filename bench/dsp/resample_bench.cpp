// Sample-rate conversion of loaded audio: the high-quality (windowed sinc)
// mode the sample player converts SoundFont and SFZ samples with, and the
// interpolating mode the drum kit uses, at the rate pairs loads meet. One
// second of noise at the source rate per call. Counters, on the benchmark's
// own thread: cpu_ns_per_sample, thread CPU time per output sample (the
// figure to compare on a shared machine); cpu_rt_fraction, thread CPU time
// per second of converted audio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/dsp/resample.h"
#include "thread_clock.h"

namespace {

struct Pair {
  double source;
  double target;
};
constexpr Pair kPairs[] = {{44100, 48000}, {48000, 44100}, {22050, 48000}, {96000, 48000}};

void convert(benchmark::State& state) {
  const Pair pair = kPairs[state.range(0)];
  const bool high_quality = state.range(1) != 0;
  std::vector<float> in(static_cast<std::size_t>(pair.source));
  std::uint32_t seed = 12345;
  for (float& x : in) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  std::size_t produced = 0;
  const double cpu0 = orvane::bench::thread_cpu_seconds();
  for (auto _ : state) {
    std::vector<float> out = orvane::dsp::resample_audio(in, high_quality, pair.source, pair.target);
    benchmark::DoNotOptimize(out.data());
    produced += out.size();
  }
  const double cpu = orvane::bench::thread_cpu_seconds() - cpu0;
  state.counters["cpu_ns_per_sample"] = 1e9 * cpu / static_cast<double>(produced);
  state.counters["cpu_rt_fraction"] = cpu / (static_cast<double>(produced) / pair.target);
  state.SetLabel(std::to_string(static_cast<int>(pair.source)) + "->" + std::to_string(static_cast<int>(pair.target)) +
                 (high_quality ? " sinc" : " interpolating"));
}
BENCHMARK(convert)->ArgsProduct({{0, 1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
