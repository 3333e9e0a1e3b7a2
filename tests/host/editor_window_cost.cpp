// What each editor's window costs, through the real orvane.clap on a private
// Xvfb large enough for every editor at scale 2: the CPU time of the threads
// its opening started (the window thread, and a floating window's own), as a
// share of one core, with nothing changing and the audio stopped, then while
// the plug-in processes silence (a stopped transport), then pink noise, then
// stopped again. A measurement, not a
// test: it asserts nothing of the times and prints a table. Run it on a
// Release build, alone on the machine:
//   editor_window_cost [scale ...] [--seconds N] [--rounds N] [--only key,key]
//                      [--module path/to/orvane.clap]
// (--module measures another build of the module, e.g. a copy kept from
// before a change, so that the two can be run alternately.)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/editor_cpu.h"
#include "support/xvfb.h"

namespace {

using namespace orvane;
using namespace orvane::testhost;
using namespace orvane::testhost::editor_cpu;

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> scales;
  double seconds = 5.0;
  std::set<std::string> only;
  int rounds = 1;
  std::string module_path = ORVANE_MODULE_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--module" && i + 1 < argc) {
      module_path = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      std::stringstream s(argv[++i]);
      for (std::string k; std::getline(s, k, ',');) only.insert(k);
    } else {
      scales.push_back(std::atof(a.c_str()));
    }
  }
  if (scales.empty()) scales = {1.0, 2.0};

  testsupport::Xvfb xvfb("4096x3072x24");
  if (xvfb.display().empty()) {
    std::cerr << "Xvfb did not start\n";
    return 1;
  }
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  const auto home = std::filesystem::temp_directory_path() / ("orvane_editor_cost_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  window::testing::XView x(xvfb.display());
  x.set_resources("Xft.dpi:\t96\n");
  auto loaded = Module::load(module_path);
  if (!loaded) {
    std::cerr << loaded.error() << "\n";
    return 1;
  }
  std::unique_ptr<Module> module = std::move(*loaded);
  // The pointer away from every window.
  x.fake(XCB_MOTION_NOTIFY, 0, 4095, 3071);

  // Every editor once per round, in the same order, so a machine whose load
  // changes meets them all alike; each figure is the median of its rounds.
  std::printf("window thread, then all threads the opening started, %% of a core (median of %d)\n", rounds);
  std::printf("%-11s %5s %8s %8s %8s %8s   %8s %8s %8s %8s %7s\n", "editor", "scale", "idle", "silence", "noise",
              "after", "idle", "silence", "noise", "after", "threads");
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
  };
  for (double scale : scales) {
    std::map<std::string, std::vector<Measured>> seen;
    for (int r = 0; r < rounds; ++r)
      for (const auto& row : editor_windows::window_rows()) {
        if (!only.empty() && !only.count(row.key)) continue;
        const Measured m = measure(*module, x, row, scale, seconds);
        if (m.opened) seen[row.key].push_back(m);
        if (rounds > 1)
          std::fprintf(stderr, "round %d %s %.3f %.3f %.3f\n", r + 1, row.key, m.idle * 100, m.silence * 100,
                       m.playing * 100);
      }
    for (const auto& row : editor_windows::window_rows()) {
      if (!only.empty() && !only.count(row.key)) continue;
      const auto& ms = seen[row.key];
      if (ms.empty()) {
        std::printf("%-11s %5.1f %8s\n", row.key, scale, "no window");
        continue;
      }
      auto med = [&](double Measured::*f) {
        std::vector<double> v;
        for (const Measured& m : ms) v.push_back(m.*f * 100.0);
        return median(std::move(v));
      };
      std::printf("%-11s %5.1f %8.3f %8.3f %8.3f %8.3f   %8.3f %8.3f %8.3f %8.3f %7zu\n", row.key, scale,
                  med(&Measured::idle), med(&Measured::silence), med(&Measured::playing), med(&Measured::after),
                  med(&Measured::idle_all), med(&Measured::silence_all), med(&Measured::playing_all),
                  med(&Measured::after_all), ms.front().threads);
      std::fflush(stdout);
    }
  }
  module.reset();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
