// What an editor's window costs of a core, through the real orvane.clap: the
// CPU time of the threads its opening started (the window thread, and a
// floating window's own), from the scheduler's own account, with nothing
// changing and the audio stopped, then while the plug-in processes silence
// (a host's stopped transport), then pink noise, both at the pace of 48 kHz,
// then stopped again. Shared by the measurement program
// and the test that holds every editor under generous ceilings.
#pragma once

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/editor_window_support.h"
#include "window/x_view.h"

namespace orvane::testhost::editor_cpu {

using namespace std::chrono_literals;

// Whether the thread is a window thread (named so by the window shell).
inline bool is_window_thread(const std::string& tid) {
  std::ifstream f("/proc/self/task/" + tid + "/comm");
  std::string name;
  return std::getline(f, name) && name == "orvane-window";
}

// Thread CPU time in ns of every thread of this process, from the
// scheduler's own account (schedstat: exact, not whole clock ticks).
inline std::map<std::string, uint64_t> thread_cpu_ns() {
  std::map<std::string, uint64_t> out;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/schedstat");
      uint64_t ns = 0;
      if (f >> ns) out[e->d_name] = ns;
    }
    closedir(d);
  }
  return out;
}

// Pink-like noise (Paul Kellet's economy filter over white noise) at about
// -12 dBFS.
class PinkNoise {
 public:
  float next() {
    const float w = dist_(rng_);
    b0_ = 0.99765f * b0_ + w * 0.0990460f;
    b1_ = 0.96300f * b1_ + w * 0.2965164f;
    b2_ = 0.57000f * b2_ + w * 1.0526913f;
    return (b0_ + b1_ + b2_ + w * 0.1848f) * 0.05f;
  }

 private:
  std::mt19937 rng_{12345};
  std::uniform_real_distribution<float> dist_{-1.0f, 1.0f};
  float b0_ = 0, b1_ = 0, b2_ = 0;
};

// Processes blocks at about the pace of 48 kHz: fresh pink noise, or
// silence as a host processes it while its transport is stopped.
class NoisePlayer {
 public:
  NoisePlayer(Instance& inst, uint32_t frames, bool silent = false) : inst_(inst), frames_(frames), silent_(silent) {
    in_ = editor_windows::port_buffers(inst, true, frames);
    out_ = editor_windows::port_buffers(inst, false, frames);
    thread_ = std::thread([this] { loop(); });
  }
  ~NoisePlayer() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void loop() {
    OutputQueue events;
    while (!stop_.load()) {
      for (Channels& port : in_)
        for (size_t c = 0; c < port.size(); ++c)
          for (float& x : port[c]) x = silent_ ? 0.0f : c == 0 ? noise_[0].next() : noise_[1].next();
      events.clear();
      inst_.process_block(frames_, in_, out_, nullptr, &events);
      std::this_thread::sleep_for(std::chrono::microseconds(frames_ * 1000000ull / 48000));
    }
  }
  Instance& inst_;
  uint32_t frames_;
  bool silent_;
  std::vector<Channels> in_, out_;
  PinkNoise noise_[2];
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The editors that open only as floating windows.
inline const std::set<std::string> kFloatingOnly = {"wah",     "chorus", "phaser",  "formant",
                                                    "vocoder", "tuner",  "flanger", "vumeter"};

struct Measured {
  // Shares of a core: the window thread alone, and every thread the opening
  // started (the window thread and its task workers).
  double idle = 0, silence = 0, playing = 0, after = 0;
  double idle_all = 0, silence_all = 0, playing_all = 0, after_all = 0;
  size_t threads = 0;
  size_t window_threads = 0;
  bool opened = false;
  bool played = false;  // the plug-in activated and processed the noise
};

inline double share(const std::map<std::string, uint64_t>& a, const std::map<std::string, uint64_t>& b,
                    const std::set<std::string>& threads, double seconds) {
  uint64_t ns = 0;
  for (const std::string& t : threads)
    if (a.count(t) && b.count(t)) ns += b.at(t) - a.at(t);
  return static_cast<double>(ns) * 1e-9 / seconds;
}

// One editor opened at `scale` (embedded in a parent of `x`, or floating
// where it opens only so), measured over `seconds` idle, processing silence,
// playing and, with `after`, stopped again.
inline Measured measure(Module& module, window::testing::XView& x, const editor_windows::WindowRow& row, double scale,
                        double seconds, bool after = true) {
  Measured m;
  Host host;
  const bool floating = kFloatingOnly.count(row.key) != 0;
  const auto before = thread_cpu_ns();
  auto inst = Instance::create(module, host, std::string("com.orvane.") + row.key);
  if (inst == nullptr || !inst->init() || inst->gui() == nullptr) return m;
  if (!inst->gui()->set_scale(inst->plugin(), scale)) std::cerr << row.key << ": set_scale refused\n";
  if (!inst->gui()->create(inst->plugin(), "x11", floating)) return m;
  if (floating) {
    if (!inst->gui()->show(inst->plugin())) return m;
  } else {
    uint32_t w = 0, h = 0;
    inst->gui()->get_size(inst->plugin(), &w, &h);
    const uint32_t parent = x.new_parent(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    if (!window::testing::set_parent(*inst, parent)) return m;
  }
  // The first frames drawn and every thread of the opening started.
  std::this_thread::sleep_for(2000ms);
  std::set<std::string> threads, window;
  for (const auto& [tid, t] : thread_cpu_ns())
    if (!before.count(tid)) {
      threads.insert(tid);
      if (is_window_thread(tid)) window.insert(tid);
    }
  m.threads = threads.size();
  m.window_threads = window.size();
  m.opened = !threads.empty();

  // The window thread's share and all threads' share over `s` seconds.
  auto span = [&](double s) {
    const auto a = thread_cpu_ns();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
    const auto b = thread_cpu_ns();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return std::pair{share(a, b, window, wall), share(a, b, threads, wall)};
  };
  std::tie(m.idle, m.idle_all) = span(seconds);
  if (inst->activate(48000, 1, 256) && inst->start_processing()) {
    {
      NoisePlayer player(*inst, 256, true);
      std::this_thread::sleep_for(1000ms);
      std::tie(m.silence, m.silence_all) = span(seconds);
    }
    {
      NoisePlayer player(*inst, 256);
      std::this_thread::sleep_for(1000ms);
      std::tie(m.playing, m.playing_all) = span(seconds);
      m.played = true;
    }
    if (after) {
      std::this_thread::sleep_for(1500ms);  // what the audio left settles
      std::tie(m.after, m.after_all) = span(seconds);
    }
    inst->stop_processing();
    inst->deactivate();
  }
  inst->gui()->destroy(inst->plugin());
  return m;
}

}  // namespace orvane::testhost::editor_cpu
