// The registry of background threads that clap_entry's deinit ends: every
// kept thread is asked to stop and joined, threads started while joining
// too, and a refused start keeps nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "common/base/thread_registry.h"
#include "common/base/threads.h"
#include "support/refused_threads.h"

namespace orvane {
namespace {

// A body that runs until its stop is asked for.
struct Stoppable {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::atomic<int> stops{0};
  std::atomic<bool> ended{false};

  void run() {
    std::unique_lock<std::mutex> guard(lock);
    wake.wait(guard, [&] { return stop; });
    ended = true;
  }
  void ask() {
    ++stops;
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
    wake.notify_all();
  }
};

TEST(ThreadRegistry, JoiningStopsEveryKeptThreadAndThoseStartedMeanwhile) {
  Stoppable a, b, late;
  ASSERT_TRUE(start_registered_thread([&] { a.run(); }, [&] { a.ask(); }));
  // b starts another kept thread on its way out, as a worker handing over would.
  ASSERT_TRUE(start_registered_thread(
      [&] {
        b.run();
        ASSERT_TRUE(start_registered_thread([&] { late.run(); }, [&] { late.ask(); }));
      },
      [&] { b.ask(); }));
  EXPECT_EQ(registered_thread_count(), 2u);

  join_registered_threads();
  EXPECT_EQ(registered_thread_count(), 0u);
  for (Stoppable* s : {&a, &b, &late}) {
    EXPECT_TRUE(s->ended);
    EXPECT_EQ(s->stops, 1);
  }

  // Starts work again after a join.
  Stoppable again;
  ASSERT_TRUE(start_registered_thread([&] { again.run(); }, [&] { again.ask(); }));
  join_registered_threads();
  EXPECT_TRUE(again.ended);
}

TEST(ThreadRegistry, ARefusedStartKeepsNothingAndNeverCallsItsStop) {
  std::atomic<int> stops{0}, runs{0};
  const Result<void> started = [&] {
    const test::RefusedThreadStarts refusing;
    return start_registered_thread([&] { ++runs; }, [&] { ++stops; });
  }();
  EXPECT_FALSE(started);
  EXPECT_EQ(registered_thread_count(), 0u);
  join_registered_threads();
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace orvane
