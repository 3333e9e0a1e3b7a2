// Times a benchmark one audio block at a time, on the thread the benchmark
// runs on (the one that plays the audio thread), and reports every figure as a
// real-time fraction: time spent on a block over the block's duration at the
// sample rate, so 1.0 means rendering takes as long as playing (one core
// fully used) and 0.01 means 1% of one core. Wall time gives the mean and the
// worst block (rt_fraction, worst_rt_fraction: the worst matters because a
// real-time budget is per block and one late block is an audible dropout);
// the thread's CPU time gives the mean again (cpu_rt_fraction), which on a
// shared machine leaves out the time the scheduler gave other processes and
// is the figure to compare there (thread_clock.h).
#pragma once

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "host/alloc_watch.h"
#include "thread_clock.h"

namespace orvane::bench {

// The floating-point mode a host's process call runs in (the plug-in wrapper
// sets it): denormals flushed to zero and read as zero, for the scope's
// lifetime.
class FlushDenormals {
 public:
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
  ~FlushDenormals() { _mm_setcsr(saved_); }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  unsigned saved_;
};

// Runs `block` (renders one block of `frames` frames at `sample_rate` and
// keeps its own results alive, e.g. with benchmark::DoNotOptimize)
// `warmup_blocks` times untimed, then once per benchmark iteration, timing
// each call. `frames` may be a mean when the block length varies. Sets the
// counters "allocs" (allocations on this thread while timing), "ns_per_sample",
// "rt_fraction" (mean block time over the block's duration) and
// "worst_rt_fraction" (slowest block over the block's duration), and the mean
// in the thread's CPU time, "cpu_rt_fraction". The CPU clock is read around
// the whole run only: in a virtual machine one reading is a system call of a
// few microseconds, which would swamp a short block's own time.
template <typename Block>
void measure_blocks(benchmark::State& state, double frames, double sample_rate, Block&& block, int warmup_blocks = 8) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < warmup_blocks; ++i) block();
  double worst = 0.0;
  orvane::testhost::AllocWatch::begin_counting();
  const auto start = Clock::now();
  const double cpu_start = thread_cpu_seconds();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    block();
    benchmark::ClobberMemory();
    const std::chrono::duration<double> took = Clock::now() - t0;
    worst = std::max(worst, took.count());
  }
  const double cpu_elapsed = thread_cpu_seconds() - cpu_start;
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  const size_t allocations = orvane::testhost::AllocWatch::end_counting();
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const double per_block = elapsed.count() / iterations;
  const double block_seconds = frames / sample_rate;
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["ns_per_sample"] = per_block * 1e9 / frames;
  state.counters["rt_fraction"] = per_block / block_seconds;
  state.counters["worst_rt_fraction"] = worst / block_seconds;
  state.counters["cpu_rt_fraction"] = cpu_elapsed / iterations / block_seconds;
}

}  // namespace orvane::bench
