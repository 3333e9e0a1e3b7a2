// Times an engine one audio block at a time while other threads hand it new
// objects (instruments, models, impulse responses), and tells the blocks that
// took one from the ordinary blocks: a hand-over must cost little on average
// and little in the very block that takes it.
//
// A block's time is the CPU time of the measuring thread, not the wall
// clock: on a shared machine a block that the scheduler interrupted for
// another process would otherwise be charged for the wait, and the worst
// block would measure the machine's load rather than the hand-over.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "thread_clock.h"

#include "host/alloc_watch.h"

namespace orvane::bench {

namespace detail {

// The CPUs the process was started with (taskset), read once before any
// thread is pinned.
inline const cpu_set_t& start_cpus() {
  static const cpu_set_t cpus = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
    return set;
  }();
  return cpus;
}

inline int first_start_cpu() {
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &start_cpus())) return c;
  return -1;
}

}  // namespace detail

// With two or more CPUs to run on, the measuring thread takes the first for
// itself (as a host's audio thread has a core of its own) and the threads
// that hand objects over take the rest, so what is measured is the hand-over
// and not the scheduler sharing one core. With one CPU both do nothing.
inline void pin_measuring_thread() {
  if (CPU_COUNT(&detail::start_cpus()) < 2) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(detail::first_start_cpu(), &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// Threads this one starts afterwards inherit the same CPUs.
inline void pin_other_threads() {
  if (CPU_COUNT(&detail::start_cpus()) < 2) return;
  cpu_set_t rest = detail::start_cpus();
  CPU_CLR(detail::first_start_cpu(), &rest);
  pthread_setaffinity_np(pthread_self(), sizeof rest, &rest);
}

// Runs `before()` then `block()` once per benchmark iteration after
// `warmup_blocks` untimed blocks, timing only `block()`, which renders one
// block of `frames` frames at `sample_rate` and returns whether it took a new
// object. `before` is for pacing the other threads (it must not allocate: it
// runs on the measuring thread). Counters, each a block's CPU time over the
// block's duration (a real-time fraction: 1.0 is one core fully used) unless
// said otherwise:
//   rt_fraction, worst_rt_fraction: mean and slowest of all timed blocks;
//   p99_rt_fraction: the 99th percentile of all timed blocks (a worst block
//   that one interruption of a shared machine's CPU does not decide alone);
//   ordinary_rt_fraction, ordinary_p99_rt_fraction: mean and 99th
//   percentile of the blocks that took nothing;
//   swaps: the number of blocks that took an object;
//   swap_rt_fraction, swap_worst_rt_fraction: mean and slowest of those;
//   allocs, frees: heap operations on the measuring thread while timing
//   (both must be 0);
//   wall_rt_fraction, wall_worst_rt_fraction: mean and slowest of all timed
//   blocks by the wall clock, for reading beside the CPU figures (what a
//   host's deadline would have seen on this machine).
template <typename Before, typename Block>
void measure_swap_blocks(benchmark::State& state, double frames, double sample_rate, Before&& before, Block&& block,
                         int warmup_blocks = 8) {
  for (int i = 0; i < warmup_blocks; ++i) block();
  double total = 0.0, worst = 0.0, ordinary = 0.0, swapped = 0.0, swap_worst = 0.0;
  double wall_total = 0.0, wall_worst = 0.0;
  std::size_t blocks = 0, swaps = 0;
  // Every block's time, ordinary blocks first from the front and swap blocks
  // from the back, in room taken before the count starts.
  std::vector<double> times(static_cast<std::size_t>(state.max_iterations));
  std::size_t front = 0, back = times.size();
  orvane::testhost::AllocWatch::begin_counting();
  for (auto _ : state) {
    before();
    const double w0 = wall_seconds();
    const double t0 = thread_cpu_seconds();
    const bool took = block();
    benchmark::ClobberMemory();
    const double took_s = thread_cpu_seconds() - t0;
    const double wall_s = wall_seconds() - w0;
    wall_total += wall_s;
    wall_worst = std::max(wall_worst, wall_s);
    total += took_s;
    worst = std::max(worst, took_s);
    ++blocks;
    if (took) {
      swapped += took_s;
      swap_worst = std::max(swap_worst, took_s);
      ++swaps;
      if (back > front) times[--back] = took_s;
    } else {
      ordinary += took_s;
      if (front < back) times[front++] = took_s;
    }
  }
  orvane::testhost::AllocWatch::end_counting();
  const double block_seconds = frames / sample_rate;
  const auto mean = [&](double sum, std::size_t n) {
    return n == 0 ? 0.0 : sum / static_cast<double>(n) / block_seconds;
  };
  const auto p99 = [&](std::vector<double>::iterator first, std::vector<double>::iterator last) {
    if (first == last) return 0.0;
    const auto at = first + static_cast<std::ptrdiff_t>(static_cast<double>(last - first - 1) * 0.99);
    std::nth_element(first, at, last);
    return *at / block_seconds;
  };
  state.counters["ordinary_p99_rt_fraction"] = p99(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(front));
  std::move(times.begin() + static_cast<std::ptrdiff_t>(back), times.end(),
            times.begin() + static_cast<std::ptrdiff_t>(front));
  state.counters["p99_rt_fraction"] =
      p99(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(front + times.size() - back));
  state.counters["allocs"] = static_cast<double>(orvane::testhost::AllocWatch::allocations());
  state.counters["frees"] = static_cast<double>(orvane::testhost::AllocWatch::frees());
  state.counters["rt_fraction"] = mean(total, blocks);
  state.counters["worst_rt_fraction"] = worst / block_seconds;
  state.counters["ordinary_rt_fraction"] = mean(ordinary, blocks - swaps);
  state.counters["swaps"] = static_cast<double>(swaps);
  state.counters["swap_rt_fraction"] = mean(swapped, swaps);
  state.counters["swap_worst_rt_fraction"] = swap_worst / block_seconds;
  state.counters["wall_rt_fraction"] = mean(wall_total, blocks);
  state.counters["wall_worst_rt_fraction"] = wall_worst / block_seconds;
}

}  // namespace orvane::bench
