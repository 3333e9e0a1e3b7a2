// Cost of the spectrum analyser at 48 kHz with 192 bands, the equalizer's and
// the compressor's setting.
//
// - BM_SpectrumUpdate: one update (4096-point analysis into 192 levels) on a
//   ring of programme material; rate_changes=1 alternates 44.1 and 48 kHz so
//   every update lays the bands out afresh (the bands' bin ranges are kept per
//   sample rate). Baselines: BM_BareRealFft4096, the analyser's own
//   transform alone (4096 real samples into 2049 complex bins), and
//   BM_BareFft4096, the library's magnitude transform of the same samples
//   (4096 points, complex). rt_fraction: the wall time of one update over
//   the 0.1 s between the owners' updates; cpu_rt_fraction: the same by the
//   thread's CPU time.
// - BM_SpectrumBlocks: four mono analysers (an input and an output pair
//   analysed channel by channel) fed every frame of a block and updated once
//   4800 frames (0.1 s) have gone by, per block of 64, 512 and 4096 frames,
//   timed by block_measure.h: rt_fraction, the mean block's wall time over
//   its duration; worst_rt_fraction, the slowest block (one with the
//   updates); cpu_rt_fraction, the mean by the thread's CPU time.
//
// Everything runs on the benchmark's own thread; on a shared machine compare
// the CPU figures, which leave out the time the scheduler gave other
// processes. allocs: allocations on the measuring thread while timing (must
// be 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "common/dsp/analysis/real_fft.h"
#include "common/dsp/analysis/spectrum_analyzer.h"
#include "block_measure.h"
#include "host/alloc_watch.h"

namespace {

using orvane::dsp::SpectrumAnalyzer;
using orvane::testhost::AllocWatch;

constexpr double kRate = 48000.0;
constexpr uint64_t kBands = 192;
constexpr double kUpdateSeconds = 0.1;

// Programme-like material: two tones and some noise, longer than any block so
// successive blocks differ.
std::vector<float> material(size_t frames, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  std::vector<float> x(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    x[i] =
        static_cast<float>(0.5 * std::sin(2 * M_PI * 997.0 * t) + 0.3 * std::sin(2 * M_PI * 6011.3 * t)) + noise(rng);
  }
  return x;
}

void BM_SpectrumUpdate(benchmark::State& state) {
  const bool rate_changes = state.range(0) != 0;
  SpectrumAnalyzer analyzer(kBands);
  for (float x : material(SpectrumAnalyzer::kSize, 1)) analyzer.push(x);
  std::vector<float> out(kBands);
  analyzer.update(out, static_cast<float>(kRate));
  uint64_t count = 0;
  AllocWatch::begin_counting();
  const orvane::bench::Stopwatch clock;
  for (auto _ : state) {
    const float fs = rate_changes && (count++ & 1) ? 44100.0f : static_cast<float>(kRate);
    analyzer.update(out, fs);
    benchmark::DoNotOptimize(out.data());
  }
  const double wall = clock.wall(), cpu = clock.cpu();
  state.counters["allocs"] = static_cast<double>(AllocWatch::end_counting());
  state.counters["rt_fraction"] = wall / static_cast<double>(state.iterations()) / kUpdateSeconds;
  state.counters["cpu_rt_fraction"] = cpu / static_cast<double>(state.iterations()) / kUpdateSeconds;
}

// Baseline: the 4096-point transform into 2049 magnitudes, nothing else.
void BM_BareFft4096(benchmark::State& state) {
  orvane::FftProcessor fft(SpectrumAnalyzer::kSize);
  const std::vector<float> input = material(SpectrumAnalyzer::kSize, 1);
  std::vector<float> magnitudes(SpectrumAnalyzer::kBins);
  fft.forward(input.data(), SpectrumAnalyzer::kSize, magnitudes.data(), SpectrumAnalyzer::kBins);
  AllocWatch::begin_counting();
  const orvane::bench::Stopwatch clock;
  for (auto _ : state) {
    fft.forward(input.data(), SpectrumAnalyzer::kSize, magnitudes.data(), SpectrumAnalyzer::kBins);
    benchmark::DoNotOptimize(magnitudes.data());
  }
  const double wall = clock.wall(), cpu = clock.cpu();
  state.counters["allocs"] = static_cast<double>(AllocWatch::end_counting());
  state.counters["rt_fraction"] = wall / static_cast<double>(state.iterations()) / kUpdateSeconds;
  state.counters["cpu_rt_fraction"] = cpu / static_cast<double>(state.iterations()) / kUpdateSeconds;
}

// Baseline: the 4096-point real-input transform the analyser runs, nothing
// else.
void BM_BareRealFft4096(benchmark::State& state) {
  orvane::dsp::RealFft fft(SpectrumAnalyzer::kSize);
  const std::vector<float> input = material(SpectrumAnalyzer::kSize, 1);
  std::copy(input.begin(), input.end(), fft.input().begin());
  fft.forward();
  AllocWatch::begin_counting();
  const orvane::bench::Stopwatch clock;
  for (auto _ : state) {
    fft.forward();
    benchmark::DoNotOptimize(fft.output().data());
  }
  const double wall = clock.wall(), cpu = clock.cpu();
  state.counters["allocs"] = static_cast<double>(AllocWatch::end_counting());
  state.counters["rt_fraction"] = wall / static_cast<double>(state.iterations()) / kUpdateSeconds;
  state.counters["cpu_rt_fraction"] = cpu / static_cast<double>(state.iterations()) / kUpdateSeconds;
}

// The owners' pattern: every frame pushed, a frame counter, one update of
// every analyser once it reaches fs / 10.
void BM_SpectrumBlocks(benchmark::State& state) {
  const auto frames = static_cast<size_t>(state.range(0));
  constexpr size_t kChannels = 4;
  const uint64_t update_every = static_cast<uint64_t>(std::lround(kRate / 10.0));
  std::vector<SpectrumAnalyzer> analyzers;
  analyzers.reserve(kChannels);
  std::array<std::vector<float>, kChannels> signal;
  for (size_t c = 0; c < kChannels; ++c) {
    analyzers.emplace_back(kBands);
    signal[c] = material(1 << 16, static_cast<uint32_t>(c + 1));
  }
  std::array<std::vector<float>, kChannels> out;
  for (auto& o : out) o.assign(kBands, 0.0f);
  const size_t blocks = signal[0].size() / frames;
  uint64_t counter = 0;
  size_t index = 0;

  auto block = [&] {
    const size_t from = (index++ % blocks) * frames;
    for (size_t c = 0; c < kChannels; ++c) {
      SpectrumAnalyzer& a = analyzers[c];
      const float* x = signal[c].data() + from;
      for (size_t i = 0; i < frames; ++i) orvane::dsp::spectrum_push(a, x[i]);
    }
    counter += frames;
    if (counter >= update_every) {
      counter = 0;
      for (size_t c = 0; c < kChannels; ++c)
        orvane::dsp::spectrum_update(analyzers[c], out[c], static_cast<float>(kRate));
    }
  };

  orvane::bench::measure_blocks(state, static_cast<double>(frames), kRate, [&] {
    block();
    benchmark::DoNotOptimize(out[0].data());
  });
}

BENCHMARK(BM_BareFft4096);
BENCHMARK(BM_BareRealFft4096);
BENCHMARK(BM_SpectrumUpdate)->ArgName("rate_changes")->Arg(0)->Arg(1);
BENCHMARK(BM_SpectrumBlocks)->ArgName("frames")->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
