// Cost of true-peak metering of a stereo pair (the limiter's use: one meter
// per channel) at oversampling factors 1, 2, 4 and 8, per block of 64, 512
// and 4096 frames at 48 kHz; the baseline is a plain sample-peak loop over the
// same blocks. Counters: rt_fraction (time of one block over its duration),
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
#include <random>
#include <span>
#include <vector>

#include "common/dsp/analysis/true_peak.h"
#include "block_measure.h"

namespace {

using orvane::dsp::TruePeakMeter;

constexpr double kRate = 48000.0;

// Programme-like material: two detuned tones and some noise, different per
// channel, longer than any block so successive blocks differ.
struct Material {
  std::vector<float> left, right;
  explicit Material(size_t frames) : left(frames), right(frames) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      left[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 997.0 * t) + 0.3 * std::sin(2 * M_PI * 11025.3 * t)) +
                noise(rng);
      right[i] = static_cast<float>(0.6 * std::sin(2 * M_PI * 440.0 * t + 1.0)) + noise(rng);
    }
  }
};

template <typename Block>
void measure(benchmark::State& state, size_t frames, Block&& block) {
  const Material material(1 << 16);
  const size_t blocks = material.left.size() / frames;
  size_t index = 0;
  double peak = 0.0;
  for (int i = 0; i < 8; ++i) peak = std::max(peak, block(material, 0, frames));  // warm-up
  orvane::bench::measure_blocks(
      state, static_cast<double>(frames), kRate,
      [&] {
        peak = std::max(peak, block(material, (index % blocks) * frames, frames));
        ++index;
        benchmark::DoNotOptimize(peak);
      },
      0);
}

void BM_TruePeak(benchmark::State& state) {
  const auto factor = static_cast<uint32_t>(state.range(0));
  const auto frames = static_cast<size_t>(state.range(1));
  TruePeakMeter left(factor), right(factor);
  measure(state, frames, [&](const Material& m, size_t from, size_t n) {
    double peak = 0.0;
    for (size_t i = from; i < from + n; ++i) {
      peak = std::max(peak, left.process(m.left[i]));
      peak = std::max(peak, right.process(m.right[i]));
    }
    return peak;
  });
}

// The VU meter's use: the peak of each block per channel through
// block_peak, which interpolates only runs that can pass the block's peak so
// far; BM_TruePeak is its per-sample baseline.
void BM_TruePeakBlock(benchmark::State& state) {
  const auto factor = static_cast<uint32_t>(state.range(0));
  const auto frames = static_cast<size_t>(state.range(1));
  TruePeakMeter left(factor), right(factor);
  measure(state, frames, [&](const Material& m, size_t from, size_t n) {
    return std::max(left.block_peak(std::span(m.left).subspan(from, n)),
                    right.block_peak(std::span(m.right).subspan(from, n)));
  });
}

// Baseline: the sample peak of the same blocks.
void BM_SamplePeak(benchmark::State& state) {
  const auto frames = static_cast<size_t>(state.range(0));
  measure(state, frames, [](const Material& m, size_t from, size_t n) {
    float peak = 0.0f;
    for (size_t i = from; i < from + n; ++i) {
      peak = std::max(peak, std::fabs(m.left[i]));
      peak = std::max(peak, std::fabs(m.right[i]));
    }
    return static_cast<double>(peak);
  });
}

BENCHMARK(BM_SamplePeak)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_TruePeak)->ArgNames({"factor", "frames"})->ArgsProduct({{1, 2, 4, 8}, {64, 512, 4096}});
BENCHMARK(BM_TruePeakBlock)->ArgNames({"factor", "frames"})->ArgsProduct({{4}, {64, 512, 4096}});

}  // namespace

BENCHMARK_MAIN();
