// Waiting in tests for what another thread brings about, and the threads of
// this process, for tests that check nothing is left running.
#pragma once

#include <dirent.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace orvane::testsupport {

// Polls until done() holds; false after a generous bound (a guard against a
// hang, not a measure of speed).
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The ids of this process's threads now.
inline std::set<std::string> thread_ids() {
  std::set<std::string> ids;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ids.insert(e->d_name);
    ::closedir(d);
  }
  return ids;
}

inline std::size_t thread_count() { return thread_ids().size(); }

}  // namespace orvane::testsupport
