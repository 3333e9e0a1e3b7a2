// Cost of the tuner per block at 48 kHz (one channel, a ten-harmonic tone):
// the pitch tracker over blocks of 64, 512 and 4096 frames. The worst block
// is the one that completes a window and runs the detector.
//
// Baselines: BM_DetectorQuery (one query of the detector: three FFTW real
// transforms and the search) against BM_DirectDifference (the same window's
// difference function summed directly, W²/4 products).
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "block_measure.h"
#include "common/dsp/analysis/yin.h"
#include "plugins/tuner/pitch_tracker.h"

namespace {

using namespace orvane::tuner;

constexpr double kRate = 48000.0;

float tone(uint64_t i) {
  double s = 0.0;
  for (int k = 1; k <= 10; ++k) s += std::sin(2.0 * M_PI * 196.0 * k * i / kRate) / k;
  return static_cast<float>(0.3 * s);
}

void BM_Tracker(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  std::vector<float> signal(1 << 16);
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = tone(i);
  TunerProcessor proc(frames, kRate);
  size_t pos = 0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    float last = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) {
      if (auto r = pitch_tracker_process(proc, signal[pos])) last = r->frequency_hz;
      pos = (pos + 1) & (signal.size() - 1);
    }
    benchmark::DoNotOptimize(last);
  });
}

std::vector<double> window() {
  std::vector<double> x(kWindow);
  for (size_t i = 0; i < x.size(); ++i) x[i] = tone(i);
  return x;
}

void BM_DetectorQuery(benchmark::State& state) {
  const std::vector<double> x = window();
  orvane::dsp::YinDetector yin(kWindow, kPadding);
  orvane::bench::measure_blocks(state, kHop, kRate, [&] {
    auto p = yin.pitch(x, 48000, kPowerThreshold, 0.7);
    benchmark::DoNotOptimize(p);
  });
}

void BM_DirectDifference(benchmark::State& state) {
  const std::vector<double> x = window();
  std::vector<double> d(kWindow / 2);
  orvane::bench::measure_blocks(state, kHop, kRate, [&] {
    orvane::dsp::yin_difference_direct(x, d);
    benchmark::DoNotOptimize(d.data());
  });
}

BENCHMARK(BM_Tracker)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_DetectorQuery);
BENCHMARK(BM_DirectDifference);

}  // namespace

BENCHMARK_MAIN();
