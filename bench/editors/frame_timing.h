// What the editor benchmarks share: frame times as fractions of the 15 ms
// frame, by the wall clock and by the thread's CPU time (thread_clock.h), and
// an empty preset directory for the benchmark process.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include "thread_clock.h"

namespace orvane::bench_editors {

inline constexpr double kFrameSeconds = 0.015;

// The CPU time a thread has used, in seconds (thread_clock.h): unlike the
// wall clock, it does not count the time the thread waited for a core on a
// loaded machine.
using orvane::bench::thread_cpu_seconds;

// Runs `prepare` untimed (the benchmark's timer paused) and then `frame`,
// once per iteration after eight warm-up runs of both, on the benchmark's own
// thread (the one that plays the window thread), and reports the median and
// 99th percentile of `frame` as fractions of the 15 ms frame: of wall time
// (p50_frame, p99_frame) and of the thread's own CPU time (p50_cpu,
// p99_cpu). On a loaded machine the wall time's tail is mostly other
// processes running; the CPU time's is the frame's own. A frame takes long
// enough for a CPU clock reading per frame to cost nothing that shows.
struct NothingToPrepare {
  void operator()() const {}
};

template <typename F, typename Prepare>
void measure_frames(benchmark::State& state, F&& frame, Prepare&& prepare) {
  constexpr bool kPrepares = !std::is_same_v<std::decay_t<Prepare>, NothingToPrepare>;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 8; ++i) {
    prepare();
    frame();
  }
  std::vector<double> took, cpu;
  for (auto _ : state) {
    if constexpr (kPrepares) {
      state.PauseTiming();
      prepare();
      state.ResumeTiming();
    }
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_seconds();
    frame();
    benchmark::ClobberMemory();
    cpu.push_back((thread_cpu_seconds() - c0) / kFrameSeconds);
    took.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / kFrameSeconds);
  }
  if (took.empty()) return;
  const auto put = [&](std::vector<double>& v, const char* p50, const char* p99) {
    std::sort(v.begin(), v.end());
    state.counters[p50] = v[v.size() / 2];
    state.counters[p99] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  };
  put(took, "p50_frame", "p99_frame");
  put(cpu, "p50_cpu", "p99_cpu");
}

// The same with nothing to prepare.
template <typename F>
void measure_frames(benchmark::State& state, F&& frame) {
  measure_frames(state, frame, NothingToPrepare{});
}

// An empty preset directory named after `name` and the process, removed at
// its end.
struct PresetHome {
  std::filesystem::path root;
  explicit PresetHome(const std::string& name)
      : root(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(root);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  ~PresetHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

}  // namespace orvane::bench_editors
