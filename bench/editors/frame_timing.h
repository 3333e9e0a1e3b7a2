// What the editor benchmarks share: frame times as fractions of the 15 ms
// frame, and an empty preset directory for the benchmark process.
#pragma once

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

namespace orvane::bench_editors {

inline constexpr double kFrameSeconds = 0.015;

// The CPU time this thread has used, in seconds: unlike the wall clock, it
// does not count the time the thread waited for a core on a loaded machine.
inline double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `frame` once per iteration after eight warm-up runs and reports the
// median and 99th percentile as fractions of the frame, of wall time
// (p50_frame, p99_frame) and of the thread's own CPU time (p50_cpu, p99_cpu).
template <typename F>
void measure_frames(benchmark::State& state, F&& frame) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 8; ++i) frame();
  std::vector<double> took, cpu;
  for (auto _ : state) {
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
