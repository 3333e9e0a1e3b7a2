// Cost of converting one second of 44.1 kHz audio to 48 kHz, in each mode of
// resample_audio, against a plain copy of the same second (the floor every
// conversion pays: reading the input and allocating and writing the output),
// and of the high-quality mode downsampling, where its kernel is stretched by
// the rate ratio (2·floor(8r) + 1 taps per output sample): 44.1 kHz to 32 kHz and
// one second of 96 kHz audio to 44.1 kHz. Conversions run when a sample is
// loaded, never on the audio thread. Reported as the fraction of real time one
// second of audio takes (rt_fraction by the wall clock, cpu_rt_fraction by
// the thread's CPU time, the figure to compare on a shared machine), and the
// allocations and frees per conversion (the output, and the kernel table of
// the high-quality mode). The high-quality mode also runs at the other rate
// pairs sample loads meet: 48 kHz to 44.1 kHz, 22.05 kHz and 96 kHz to 48 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "common/dsp/resample.h"
#include "host/alloc_watch.h"
#include "thread_clock.h"

namespace {

using orvane::testhost::AllocWatch;

constexpr double kSource = 44100.0;
constexpr double kTarget = 48000.0;

// One second of a chord with some noise-like detail: realistic material for
// an interpolator (the cost does not depend on it).
std::vector<float> one_second(double rate = kSource) {
  std::vector<float> out(static_cast<std::size_t>(rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    out[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                                0.2 * std::sin(2 * std::numbers::pi * 277.2 * t) +
                                0.1 * std::sin(2 * std::numbers::pi * 3301.0 * t * (1.0 + 0.01 * std::sin(t))));
  }
  return out;
}

template <typename Convert>
void run(benchmark::State& state, Convert convert, double rate = kSource) {
  const std::vector<float> input = one_second(rate);
  AllocWatch::begin_counting();
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = orvane::bench::thread_cpu_seconds();
  for (auto _ : state) {
    std::vector<float> out = convert(input);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double cpu = orvane::bench::thread_cpu_seconds() - cpu_start;
  AllocWatch::end_counting();
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["allocs_per_call"] = static_cast<double>(AllocWatch::allocations()) / iterations;
  state.counters["frees_per_call"] = static_cast<double>(AllocWatch::frees()) / iterations;
  // Seconds of work per second of audio.
  state.counters["rt_fraction"] = elapsed.count() / iterations;
  state.counters["cpu_rt_fraction"] = cpu / iterations;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

// Baseline: a copy of the second into a new vector of the output's length.
void BM_BaselineCopy(benchmark::State& state) {
  run(state, [](const std::vector<float>& in) {
    std::vector<float> out(static_cast<std::size_t>(kTarget));
    std::copy(in.begin(), in.end(), out.begin());
    return out;
  });
}

void BM_ResampleDefault(benchmark::State& state) {  // linear at this ratio
  run(state, [](const std::vector<float>& in) { return orvane::dsp::resample_audio(in, false, kSource, kTarget); });
}

void BM_ResampleDefaultCubic(benchmark::State& state) {  // 44.1 kHz to 32 kHz takes the cubic path
  run(state, [](const std::vector<float>& in) { return orvane::dsp::resample_audio(in, false, kSource, 32000.0); });
}

void BM_ResampleHighQuality(benchmark::State& state) {
  run(state, [](const std::vector<float>& in) { return orvane::dsp::resample_audio(in, true, kSource, kTarget); });
}

void BM_ResampleHighQualityDownTo32k(benchmark::State& state) {  // ratio 1.38: 23 taps
  run(state, [](const std::vector<float>& in) { return orvane::dsp::resample_audio(in, true, kSource, 32000.0); });
}

void BM_ResampleHighQualityDown96kTo44k(benchmark::State& state) {  // ratio 2.18: 35 taps
  run(
      state, [](const std::vector<float>& in) { return orvane::dsp::resample_audio(in, true, 96000.0, 44100.0); },
      96000.0);
}

// The rate pairs of sample loads, each from one second at its source rate.
void BM_ResampleHighQualityPair(benchmark::State& state) {
  constexpr double kPairs[][2] = {{48000.0, 44100.0}, {22050.0, 48000.0}, {96000.0, 48000.0}};
  const double source = kPairs[state.range(0)][0];
  const double target = kPairs[state.range(0)][1];
  state.SetLabel(std::to_string(static_cast<int>(source)) + " -> " + std::to_string(static_cast<int>(target)));
  run(
      state, [&](const std::vector<float>& in) { return orvane::dsp::resample_audio(in, true, source, target); },
      source);
}

BENCHMARK(BM_BaselineCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleDefaultCubic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleHighQuality)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleHighQualityDownTo32k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleHighQualityDown96kTo44k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleHighQualityPair)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
