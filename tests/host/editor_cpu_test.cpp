// The window thread's CPU time of each of the 22 editors, opened through
// orvane.clap at scale 1 on a private Xvfb: idle (nothing changing, audio
// stopped), then while the plug-in processes silence as most hosts do while
// their transport is stopped (nothing the editor shows changes: it must cost
// what idle costs), then pink noise, both at the pace of 48 kHz. Prints the table; holds each window only to generous
// ceilings, so that an editor that redraws while nothing changes, or cannot keep up with its meters, fails on any
// machine (and under the sanitizers) while the figures themselves are read from the table. Seconds per span from
// ORVANE_EDITOR_CPU_SECONDS (default 3).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "host/editor_cpu.h"
#include "support/xvfb.h"

namespace orvane::testhost::editor_cpu {
namespace {

// An idle window sleeps until something arrives, looking in a few times a
// second: it costs well under half of what a bare loop waking at the frame
// clock's pace costs on the same machine (a wake-up's price, which a loaded
// machine or the sanitizers multiply, scales both), with an allowance for
// the spikes of a loaded machine. A window that ticks at every frame, let
// alone redraws, costs more than the bare loop.
constexpr double kIdleShareOfFrameLoop = 0.5;
constexpr double kIdleAllowance = 0.003;
// Meters and displays following the audio keep up: well under a core.
constexpr double kPlayingCeiling = 0.75;

TEST(EditorCpu, EveryEditorsWindowThreadStaysUnderItsCeilingsIdleWithSilenceAndWithPinkNoise) {
  double seconds = 3.0;
  if (const char* s = std::getenv("ORVANE_EDITOR_CPU_SECONDS")) seconds = std::max(0.5, std::atof(s));
  testsupport::Xvfb xvfb("1920x1080x24");
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  const auto home = std::filesystem::temp_directory_path() / ("orvane_editor_cpu_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  window::testing::XView x(xvfb.display());
  x.set_resources("Xft.dpi:\t96\n");
  auto loaded = Module::load(ORVANE_MODULE_PATH);
  ASSERT_TRUE(loaded) << loaded.error();
  std::unique_ptr<Module> module = std::move(*loaded);
  x.fake(XCB_MOTION_NOTIFY, 0, 1919, 1079);  // the pointer away from every window

  // Beside the windows, a thread that only wakes at the frame clock's pace:
  // what a wake-up alone costs on this machine (on a loaded one, or under
  // the sanitizers, a good part of an idle window's share).
  std::atomic<bool> stop_floor{false};
  std::atomic<pid_t> floor_tid{0};
  std::thread floor([&] {
    floor_tid.store(static_cast<pid_t>(::gettid()));
    while (!stop_floor.load()) ::poll(nullptr, 0, 15);
  });
  while (floor_tid.load() == 0) std::this_thread::sleep_for(1ms);
  const std::string floor_id = std::to_string(floor_tid.load());
  const auto floor_start = thread_cpu_ns();
  const auto t0 = std::chrono::steady_clock::now();

  std::map<std::string, Measured> seen;
  std::printf("window thread, %% of a core, scale 1, %.1f s a span\n%-11s %8s %8s %8s\n", seconds, "editor", "idle",
              "silence", "noise");
  for (const editor_windows::WindowRow& row : editor_windows::window_rows()) {
    const Measured m = measure(*module, x, row, 1.0, seconds, false);
    EXPECT_TRUE(m.opened && m.window_threads > 0) << row.key << ": no window thread";
    EXPECT_TRUE(m.played) << row.key << ": did not process";
    if (!m.opened) continue;
    seen[row.key] = m;
    std::printf("%-11s %8.3f %8.3f %8.3f\n", row.key, m.idle * 100.0, m.silence * 100.0, m.playing * 100.0);
    std::fflush(stdout);
    EXPECT_LT(m.playing, kPlayingCeiling) << row.key << " with pink noise";
  }
  const auto floor_end = thread_cpu_ns();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  stop_floor.store(true);
  floor.join();
  const double floor_share = static_cast<double>(floor_end.at(floor_id) - floor_start.at(floor_id)) * 1e-9 / wall;
  std::printf("a bare 15 ms wake-up loop: %.3f\n", floor_share * 100.0);
  for (const auto& [key, m] : seen) {
    EXPECT_LT(m.idle, kIdleShareOfFrameLoop * floor_share + kIdleAllowance)
        << key << " idle, beside a bare loop at the frame clock's pace (" << floor_share * 100.0 << " %)";
    EXPECT_LT(m.silence, kIdleShareOfFrameLoop * floor_share + kIdleAllowance)
        << key << " processing silence, beside a bare loop at the frame clock's pace (" << floor_share * 100.0 << " %)";
  }
  EXPECT_EQ(seen.size(), editor_windows::window_rows().size());
  if (seen.count("compressor") && seen.count("equalizer"))
    std::printf("compressor beside equalizer: idle %.3f / %.3f, noise %.3f / %.3f\n", seen["compressor"].idle * 100,
                seen["equalizer"].idle * 100, seen["compressor"].playing * 100, seen["equalizer"].playing * 100);
  module.reset();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

}  // namespace
}  // namespace orvane::testhost::editor_cpu
