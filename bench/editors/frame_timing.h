// What the editor benchmarks share: frame times as fractions of the 15 ms
// frame, and an empty preset directory for the benchmark process.
#pragma once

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

// Runs `frame` once per iteration after eight warm-up runs and reports the
// median and 99th percentile as fractions of the frame.
template <typename F>
void measure_frames(benchmark::State& state, F&& frame) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 8; ++i) frame();
  std::vector<double> took;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    frame();
    benchmark::ClobberMemory();
    took.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / kFrameSeconds);
  }
  if (took.empty()) return;
  std::sort(took.begin(), took.end());
  state.counters["p50_frame"] = took[took.size() / 2];
  state.counters["p99_frame"] = took[std::min(took.size() - 1, took.size() * 99 / 100)];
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
