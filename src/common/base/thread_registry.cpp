#include "common/base/thread_registry.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/base/threads.h"

namespace orvane {

namespace {

struct Entry {
  JoinableThread thread;
  std::function<void()> stop;
};

struct Registry {
  std::mutex lock;
  std::vector<Entry> entries;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: threads may outlive static destruction order
  return *r;
}

}  // namespace

Result<void> start_registered_thread(std::function<void()> body, std::function<void()> stop) {
  Registry& r = registry();
  std::vector<Entry> ended;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    auto done = std::stable_partition(r.entries.begin(), r.entries.end(),
                                      [](const Entry& e) { return !e.thread.finished(); });
    std::move(done, r.entries.end(), std::back_inserter(ended));
    r.entries.erase(done, r.entries.end());
  }
  for (Entry& e : ended) e.thread.join();

  // Started and recorded under the lock: a join running on another thread
  // either finds this thread or ran before it was started.
  std::lock_guard<std::mutex> guard(r.lock);
  r.entries.reserve(r.entries.size() + 1);
  Result<JoinableThread> thread = start_thread(std::move(body));
  if (!thread) return Error{thread.error()};
  r.entries.push_back(Entry{std::move(*thread), std::move(stop)});
  return {};
}

void join_registered_threads() {
  Registry& r = registry();
  for (;;) {
    std::vector<Entry> taken;
    {
      std::lock_guard<std::mutex> guard(r.lock);
      taken.swap(r.entries);
    }
    if (taken.empty()) return;
    for (Entry& e : taken)
      if (e.stop) e.stop();
    for (Entry& e : taken) e.thread.join();
  }
}

std::size_t registered_thread_count() {
  std::lock_guard<std::mutex> guard(registry().lock);
  return registry().entries.size();
}

}  // namespace orvane
