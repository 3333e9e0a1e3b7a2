// Background jobs: the thread bound of a pool, the order waiting jobs start
// in, cancelling before and during a run, a throwing job, a refused thread,
// and the join at module deinit that leaves no thread running.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/base/jobs.h"
#include "common/base/thread_check.h"

namespace orvane {
namespace {

// A door jobs wait at until the test opens it.
struct Door {
  std::mutex lock;
  std::condition_variable wake;
  bool open_ = false;
  void wait() {
    std::unique_lock<std::mutex> guard(lock);
    wake.wait(guard, [&] { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> guard(lock);
    open_ = true;
    wake.notify_all();
  }
};

// Waits (bounded) until pred holds; false if it never did.
template <typename Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 5000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// Runs until its token is cancelled.
void until_cancelled(const CancelToken& token) {
  while (!token.cancelled()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST(Jobs, BoundIsRespectedAndWaitingJobsStartInOrder) {
  struct Case {
    std::size_t bound;
    int jobs;
  };
  for (const Case& c : {Case{1, 5}, Case{2, 7}, Case{3, 3}, Case{4, 10}}) {
    SCOPED_TRACE(testing::Message() << "bound " << c.bound << ", jobs " << c.jobs);
    JobPool pool("test-bound", c.bound);
    Door door;
    std::atomic<int> now{0}, peak{0};
    std::mutex order_lock;
    std::vector<int> order;
    std::vector<JobHandle> handles;
    for (int i = 0; i < c.jobs; ++i) {
      auto handle = pool.submit("job", [&, i](const CancelToken&) {
        {
          std::lock_guard<std::mutex> guard(order_lock);
          order.push_back(i);
        }
        const int n = ++now;
        int seen = peak.load();
        while (n > seen && !peak.compare_exchange_weak(seen, n)) {
        }
        door.wait();
        --now;
      });
      ASSERT_TRUE(handle) << handle.error();
      handles.push_back(*handle);
    }
    const int expected_peak = std::min<int>(static_cast<int>(c.bound), c.jobs);
    ASSERT_TRUE(eventually([&] { return now.load() == expected_peak; }));
    EXPECT_LE(pool.thread_count(), c.bound);
    door.open();
    for (const JobHandle& h : handles) EXPECT_EQ(h.join(), JobEnd::kCompleted);
    EXPECT_EQ(peak.load(), expected_peak);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(c.jobs));
    if (c.bound == 1) {
      for (int i = 0; i < c.jobs; ++i) EXPECT_EQ(order[i], i);
    }
    // Threads end with the queue: an idle pool keeps none running.
    EXPECT_TRUE(eventually([&] {
      (void)pool.submit("reap", [](const CancelToken&) {}).value().join();
      return pool.thread_count() <= 1;
    }));
  }
}

TEST(Jobs, CancellingDropsAWaitingJobAndStopsARunningOne) {
  struct Case {
    const char* name;
    bool cancel_waiting;  // else the running job is cancelled
  };
  for (const Case& c : {Case{"waiting", true}, Case{"running", false}}) {
    SCOPED_TRACE(c.name);
    JobPool pool("test-cancel", 1);
    std::atomic<bool> first_started{false}, second_ran{false}, first_saw_cancel{false};
    Door door;
    auto first = pool.submit("first", [&](const CancelToken& token) {
      first_started = true;
      if (c.cancel_waiting) {
        door.wait();
      } else {
        until_cancelled(token);
        first_saw_cancel = true;
      }
    });
    ASSERT_TRUE(first);
    auto second = pool.submit("second", [&](const CancelToken&) { second_ran = true; });
    ASSERT_TRUE(second);
    ASSERT_TRUE(eventually([&] { return first_started.load(); }));

    if (c.cancel_waiting) {
      second->cancel();
      EXPECT_EQ(second->join(), JobEnd::kCancelled);  // ends without waiting for the first
      door.open();
      EXPECT_EQ(first->join(), JobEnd::kCompleted);
      EXPECT_FALSE(second_ran.load());
    } else {
      first->cancel();
      EXPECT_EQ(first->join(), JobEnd::kCompleted);
      EXPECT_TRUE(first_saw_cancel.load());
      EXPECT_EQ(second->join(), JobEnd::kCompleted);  // the others still run
      EXPECT_TRUE(second_ran.load());
    }
  }
}

TEST(Jobs, AThrowingJobEndsItselfOnly) {
  JobPool pool("test-throw", 1);
  auto bad = pool.submit("bad", [](const CancelToken&) { throw std::runtime_error("decode failed"); });
  std::atomic<bool> next_ran{false};
  auto next = pool.submit("next", [&](const CancelToken&) { next_ran = true; });
  ASSERT_TRUE(bad);
  ASSERT_TRUE(next);
  EXPECT_EQ(bad->join(), JobEnd::kFailed);
  EXPECT_EQ(next->join(), JobEnd::kCompleted);
  EXPECT_TRUE(next_ran.load());
}

TEST(Jobs, ARefusedThreadIsAnErrorOnlyWhenNoThreadWouldRunTheJob) {
  std::atomic<int> starts{0};
  std::atomic<bool> refuse{true};
  JobPool::ThreadStarter starter = [&](std::function<void()> body) -> Result<JoinableThread> {
    if (refuse.load()) return make_error("failed to spawn thread: Resource temporarily unavailable");
    ++starts;
    return start_thread(std::move(body));
  };
  JobPool pool("test-refuse", 2, starter);

  std::atomic<bool> ran{false};
  auto refused = pool.submit("refused", [&](const CancelToken&) { ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("failed to spawn thread"), std::string::npos);
  EXPECT_EQ(pool.thread_count(), 0u);

  // With one thread running, a refused second thread only makes the job wait.
  refuse = false;
  Door door;
  auto first = pool.submit("first", [&](const CancelToken&) { door.wait(); });
  ASSERT_TRUE(first);
  refuse = true;
  auto waits = pool.submit("waits", [&](const CancelToken&) { ran = true; });
  ASSERT_TRUE(waits) << waits.error();
  door.open();
  EXPECT_EQ(waits->join(), JobEnd::kCompleted);
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(starts.load(), 1);
}

TEST(Jobs, DeinitJoinCancelsRunningJobsDropsWaitingOnesAndTakesWorkAgain) {
  JobPool loads("test-loads", 1);
  JobPool decodes("test-decodes", 2);
  std::atomic<int> saw_cancel{0}, running{0};
  std::atomic<bool> waiting_ran{false}, handed_over_ran{false};

  // The running load hands work to the decode pool on its way out, as a
  // download handing a kit to the loader would.
  auto load = loads.submit("load", [&](const CancelToken& token) {
    ++running;
    until_cancelled(token);
    ++saw_cancel;
    auto handed = decodes.submit("handed-over", [&](const CancelToken&) { handed_over_ran = true; });
    EXPECT_TRUE(handed);
  });
  auto waiting = loads.submit("waiting", [&](const CancelToken&) { waiting_ran = true; });
  std::vector<JobHandle> decoding;
  for (int i = 0; i < 2; ++i) {
    auto d = decodes.submit("decode", [&](const CancelToken& token) {
      ++running;
      until_cancelled(token);
      ++saw_cancel;
    });
    ASSERT_TRUE(d);
    decoding.push_back(*d);
  }
  ASSERT_TRUE(load && waiting);
  ASSERT_TRUE(eventually([&] { return running.load() == 3; }));

  join_all_job_pools();
  EXPECT_EQ(loads.thread_count(), 0u);
  EXPECT_EQ(decodes.thread_count(), 0u);
  EXPECT_EQ(saw_cancel.load(), 3);
  EXPECT_TRUE(load->finished());
  EXPECT_EQ(waiting->join(), JobEnd::kCancelled);
  EXPECT_FALSE(waiting_ran.load());
  for (const JobHandle& d : decoding) EXPECT_TRUE(d.finished());

  // Afterwards the pools take work again (the host may init the module anew).
  std::atomic<bool> again{false};
  auto later = loads.submit("later", [&](const CancelToken& token) { again = !token.cancelled(); });
  ASSERT_TRUE(later);
  EXPECT_EQ(later->join(), JobEnd::kCompleted);
  EXPECT_TRUE(again.load());
}

// A job submitted with a stop function is never dropped: whatever the body
// must do at its end (give back a ticket a going instance waits for, answer a
// caller) still happens. Its stop is called once, whether the job ran, waited
// behind another, or was submitted while the pool was being joined; a refused
// submit never calls it.
TEST(Jobs, AJobThatAlwaysRunsIsStoppedOnceAndNeverDropped) {
  struct Stoppable {
    std::atomic<int> stops{0}, ends{0};
    std::atomic<bool> saw_cancel{false};
    Door door;
    void run(const CancelToken& token) {
      door.wait();
      saw_cancel = token.cancelled();
      ++ends;
    }
    void stop() {
      ++stops;
      door.open();
    }
  };
  JobPool pool("test-always", 1);
  Stoppable running, waiting, late, cancelled;
  std::atomic<bool> plain_ran{false};
  auto submit = [&](Stoppable& s) {
    return pool.submit(
        "always", [&s](const CancelToken& t) { s.run(t); }, [&s] { s.stop(); });
  };
  // The running one submits `late` while the join is under way, as a worker
  // handing over a result would.
  auto first = pool.submit(
      "first",
      [&](const CancelToken& t) {
        running.run(t);
        EXPECT_TRUE(submit(late));
      },
      [&] { running.stop(); });
  ASSERT_TRUE(first);
  auto queued = submit(waiting);
  auto plain = pool.submit("plain", [&](const CancelToken&) { plain_ran = true; });
  ASSERT_TRUE(queued && plain);

  pool.join();
  EXPECT_EQ(pool.thread_count(), 0u);
  for (Stoppable* s : {&running, &waiting, &late}) {
    EXPECT_EQ(s->stops.load(), 1);
    EXPECT_EQ(s->ends.load(), 1);
    EXPECT_TRUE(s->saw_cancel.load());
  }
  EXPECT_EQ(queued->join(), JobEnd::kCompleted);
  EXPECT_EQ(plain->join(), JobEnd::kCancelled) << "a job without a stop is still dropped";
  EXPECT_FALSE(plain_ran.load());

  // Cancelled by its handle while it waits behind another: stopped, then run.
  Door hold;
  auto blocker = pool.submit("blocker", [&](const CancelToken&) { hold.wait(); });
  auto c = submit(cancelled);
  ASSERT_TRUE(blocker && c);
  c->cancel();
  c->cancel();
  EXPECT_EQ(cancelled.stops.load(), 1);
  hold.open();
  EXPECT_EQ(c->join(), JobEnd::kCompleted);
  EXPECT_EQ(cancelled.ends.load(), 1);
  pool.join();

  std::atomic<int> refused_stops{0};
  JobPool refusing("test-always-no", 1, [](std::function<void()>) -> Result<JoinableThread> {
    return make_error("failed to spawn thread");
  });
  EXPECT_FALSE(refusing.submit(
      "refused", [](const CancelToken&) {}, [&] { ++refused_stops; }));
  refusing.join();
  EXPECT_EQ(refused_stops.load(), 0);
}

TEST(Jobs, ParallelForRunsEveryIndexOnceAndInParallel) {
  struct Case {
    std::size_t bound;
    std::size_t count;
  };
  for (const Case& c : {Case{1, 1}, Case{3, 3}, Case{3, 50}, Case{4, 2}}) {
    SCOPED_TRACE(testing::Message() << "bound " << c.bound << ", count " << c.count);
    JobPool pool("test-for", c.bound);
    std::vector<std::atomic<int>> runs(c.count);
    // The first min(bound, count) indices wait until that many run at once:
    // the loop would hang (and fail by timeout) if they ran one by one.
    const int together = static_cast<int>(std::min(c.bound, c.count));
    std::atomic<int> arrived{0};
    std::atomic<bool> all_met{true};
    Result<void> r = parallel_for(pool, "decode", c.count, [&](std::size_t i) {
      ++runs[i];
      if (i < static_cast<std::size_t>(together)) {
        ++arrived;
        if (!eventually([&] { return arrived.load() >= together; })) all_met = false;
      }
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(all_met.load());
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i;
  }

  JobPool pool("test-for-throw", 2);
  Result<void> r = parallel_for(pool, "decode", 8, [](std::size_t i) {
    if (i == 3) throw std::runtime_error("bad file");
  });
  EXPECT_FALSE(r);
}

// A loop must finish whatever the pool can give it: a pool that cannot start
// a thread, a pool whose threads another loop holds, and a loop started from
// a job of its own pool (a container's loop waiting for its samples' loops).
TEST(Jobs, ParallelForFinishesWhenThePoolHasNoThreadToSpare) {
  constexpr std::size_t kCount = 20;
  auto run_all = [](JobPool& pool) {
    std::vector<std::atomic<int>> runs(kCount);
    Result<void> r = parallel_for(pool, "inner", kCount, [&](std::size_t i) { ++runs[i]; });
    int once = 0;
    for (auto& n : runs) once += n.load() == 1 ? 1 : 0;
    return r && once == static_cast<int>(kCount);
  };

  JobPool refusing("test-no-thread", 2, [](std::function<void()>) -> Result<JoinableThread> {
    return make_error("failed to spawn thread");
  });
  EXPECT_TRUE(run_all(refusing)) << "no thread could start";

  JobPool busy("test-busy", 1);
  Door door;
  auto holder = busy.submit("holder", [&](const CancelToken&) { door.wait(); });
  ASSERT_TRUE(holder);
  EXPECT_TRUE(run_all(busy)) << "the pool's only thread held by another job";
  door.open();
  holder->join();

  JobPool nested("test-nested", 1);
  std::atomic<bool> inner_ok{false};
  auto outer = nested.submit("outer", [&](const CancelToken&) { inner_ok = run_all(nested); });
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->join(), JobEnd::kCompleted);
  EXPECT_TRUE(inner_ok.load()) << "a loop started by a job of its own pool";
}

// In a build with thread checks, a job that would wait for itself, and an
// audio thread that would submit or join, end the process at the call.
TEST(JobsDeathTest, WaitsThatCannotEndAndTheAudioThreadAreCaught) {
  if (!thread_check::enabled) GTEST_SKIP() << "built without thread checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*call)();
    const char* message;
  };
  const Case cases[] = {
      {"a job joins its own pool",
       [] {
         JobPool pool("own-join", 1);
         JobHandle h = *pool.submit("joiner", [&](const CancelToken&) { pool.join(); });
         h.join();
       },
       "JobPool::join called on the wrong thread: it belongs on a thread that is not one of the pool's own"},
      {"a job joins itself",
       [] {
         JobPool pool("self-join", 1);
         std::atomic<JobHandle*> self{nullptr};
         JobHandle h = *pool.submit("self", [&](const CancelToken&) {
           while (self.load() == nullptr) std::this_thread::yield();
           self.load()->join();
         });
         self = &h;
         h.join();
       },
       "JobHandle::join called on the wrong thread: it belongs on a thread other than the job's own"},
      {"the audio thread submits",
       [] {
         JobPool pool("audio-submit", 1);
         const thread_check::AudioThreadMark mark;
         (void)pool.submit("job", [](const CancelToken&) {});
       },
       "JobPool::submit called on the wrong thread: it belongs on a thread other than the audio thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.call(), c.message);
  }
}

}  // namespace
}  // namespace orvane
