// The FFT processor at block lengths hosts really send, powers of two and not,
// against FFTW with a plan made ahead for exactly that length (what a
// processor could do if it knew every block length in advance).
//
// Timing: Google Benchmark's own, on the benchmark's thread: the Time column
// is wall time per transform, the CPU column the thread's CPU time per
// transform (the figure to compare on a shared machine). allocs:
// allocations on that thread while timing (must be 0).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "host/alloc_watch.h"

namespace {

using orvane::testhost::AllocWatch;

std::vector<float> test_signal(size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = std::sin(0.05f * static_cast<float>(i)) + 0.25f * std::sin(0.9f * i);
  return x;
}

void BM_FftProcessor(benchmark::State& state) {
  const auto len = static_cast<uint32_t>(state.range(0));
  orvane::FftProcessor fft(8192);
  const std::vector<float> input = test_signal(len);
  std::vector<float> out(len);
  fft.forward(input.data(), len, out.data(), len);  // first call for this length
  AllocWatch::begin_counting();
  for (auto _ : state) {
    fft.forward(input.data(), len, out.data(), len);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs"] = static_cast<double>(AllocWatch::end_counting());
}

void BM_FftwPlannedAhead(benchmark::State& state) {
  const auto len = static_cast<int>(state.range(0));
  std::vector<float> input = test_signal(static_cast<size_t>(len));
  auto* spectrum = fftwf_alloc_complex(static_cast<size_t>(len / 2 + 1));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(len, input.data(), spectrum, FFTW_ESTIMATE);
  std::vector<float> out(static_cast<size_t>(len / 2 + 1));
  for (auto _ : state) {
    fftwf_execute(plan);
    for (size_t k = 0; k < out.size(); ++k) out[k] = std::hypot(spectrum[k][0], spectrum[k][1]);
    benchmark::DoNotOptimize(out.data());
  }
  fftwf_destroy_plan(plan);
  fftwf_free(spectrum);
}

BENCHMARK(BM_FftwPlannedAhead)->Arg(64)->Arg(441)->Arg(1021)->Arg(1024)->Arg(4096)->Arg(8192);
BENCHMARK(BM_FftProcessor)->Arg(64)->Arg(441)->Arg(1021)->Arg(1024)->Arg(4096)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
