// What editor windows cost the rest of the system: the audio thread's refresh
// raise per block (beside a plain relaxed store, the floor), and an open but
// idle window's CPU per second. The idle window needs an X server: set
// DISPLAY (e.g. Xvfb :99 &) or the case reports an error.
//
// The refresh raise is timed by block_measure.h on the benchmark's own
// thread as the audio thread: rt_fraction and worst_rt_fraction by the wall
// clock, cpu_rt_fraction by the thread's CPU time, each over a 512-frame
// block's duration at 48 kHz. The idle window's core_fraction is the whole
// process's CPU time (user and system, every thread: the window thread and
// the X connection's) over 3 s of wall time with the window open, minus the
// same over 1 s with it closed: 1.0 would be one core kept busy.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "block_measure.h"
#include "common/framework/redraw_slot.h"
#include "common/framework/window_shell.h"
#include "window/runtime/shell.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kFrames = 512.0;

void BM_RefreshRaisePerBlock(benchmark::State& state) {
  orvane::RedrawSlot slot;
  slot.install_fresh();
  orvane::bench::measure_blocks(
      state, kFrames, kRate, [&] { slot.raise(); }, 64);
}
BENCHMARK(BM_RefreshRaisePerBlock);

void BM_RelaxedStorePerBlock(benchmark::State& state) {
  std::atomic<bool> flag{false};
  orvane::bench::measure_blocks(
      state, kFrames, kRate, [&] { flag.store(true, std::memory_order_relaxed); }, 64);
}
BENCHMARK(BM_RelaxedStorePerBlock);

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Process CPU over `seconds` of wall time, as a fraction of one core.
double core_fraction_over(double seconds) {
  const double c0 = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (cpu_seconds() - c0) / seconds;
}

void BM_IdleWindowCpu(benchmark::State& state) {
  orvane::window::install_x11_window_shell();
  orvane::EditorLaunch launch;
  launch.settings.options = {"Orvane Bench", 420, 300};
  launch.plugin_key = "bench";
  auto window = orvane::open_floating_window(std::move(launch), nullptr);
  if (!window) {
    state.SkipWithError("no editor window (is DISPLAY set?)");
    orvane::window::shutdown_x11_window_shell();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double with_window = 0.0;
  for (auto _ : state) with_window = core_fraction_over(3.0);
  window->reset();
  const double baseline = core_fraction_over(1.0);
  orvane::window::shutdown_x11_window_shell();
  state.counters["core_fraction"] = with_window - baseline;
  if (orvane::window::live_window_threads() != 0) state.SkipWithError("window thread left behind");
}
BENCHMARK(BM_IdleWindowCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
