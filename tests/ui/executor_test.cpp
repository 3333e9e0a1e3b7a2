// The window's executor, channels, replies, tasks and subscriptions: tickers
// parked on the timer queue while a worker is busy, replies whose sender
// went, the tracker keeping, starting and stopping recipes, and teardown
// dropping everything still pending.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ui/channel.h"
#include "ui/executor.h"
#include "ui/subscription.h"
#include "ui/task.h"

namespace orvane::ui {
namespace {

using namespace std::chrono_literals;

TEST(Executor, TickChainKeepsItsPaceOffTheWindowThreadWhileAWorkerIsBusy) {
  Executor executor;
  const auto window_thread = std::this_thread::get_id();
  // One worker is held for the whole run: the other serves the timers.
  std::atomic<bool> release{false};
  executor.spawn_job([&] {
    while (!release) std::this_thread::sleep_for(1ms);
  });

  struct Tick {
    Instant made;
  };
  auto [tx, rx] = channel<Tick>();
  std::atomic<int> on_window_thread{0};
  auto sink = [&, tx = tx](Action<Tick> a) {
    if (std::this_thread::get_id() == window_thread) ++on_window_thread;
    return tx.send(std::get<OutputAction<Tick>>(a).message);
  };
  // What the window's update does with each tick: ask for the next one.
  auto start_tick = [&] {
    Executor::Enter enter(executor);
    std::vector<Action<Tick>> ready;
    auto rest = take_ready(Task<Tick>::after(33ms, Tick{Clock::now()}).into_stream(), ready);
    ASSERT_TRUE(ready.empty()) << "a timer never fires at its first poll";
    ASSERT_TRUE(rest);
    executor.spawn<Action<Tick>>(std::move(rest), sink);
  };
  start_tick();
  const Instant start = Clock::now();
  int ticks = 0;
  while (Clock::now() - start < 1s) {
    auto p = block_on_next(rx);
    ASSERT_TRUE(p.is_item());
    EXPECT_GE(Clock::now() - p.item->made, 33ms) << "a tick came sooner than its interval";
    ++ticks;
    start_tick();
  }
  release = true;
  EXPECT_EQ(on_window_thread, 0);
  EXPECT_LE(ticks, 31);
  EXPECT_GE(ticks, 15) << "the busy worker starved the ticker";
}

// A stream that counts its polls and records its destruction.
struct Probe {
  std::atomic<int> alive{0};
  std::atomic<int> made{0};
  std::atomic<int> items{0};
};
class ProbeStream : public Stream<int> {
 public:
  explicit ProbeStream(Probe& p, Clock::duration interval) : probe_(p), every_(interval) {
    ++probe_.alive;
    ++probe_.made;
  }
  ~ProbeStream() override { --probe_.alive; }
  Poll<int> poll(const Waker& w) override {
    auto p = every_.poll(w);
    if (p.is_item()) return Poll<int>::ready(++probe_.items);
    return p.is_end() ? Poll<int>::end() : Poll<int>::pending();
  }

 private:
  Probe& probe_;
  streams::Every every_;
};

TEST(Executor, TeardownDropsSleepsAndTimersAndJoinsItsWorkers) {
  Probe sleeper, ticker;
  std::atomic<int> delivered{0};
  {
    Executor executor;
    Executor::Enter enter(executor);
    executor.spawn<int>(
        std::make_unique<streams::Map<int, int>>(std::make_unique<streams::Batch<int>>([&] {
                                                   std::vector<BoxStream<int>> v;
                                                   v.push_back(std::make_unique<ProbeStream>(sleeper, 100ms));
                                                   return v;
                                                 }()),
                                                 [](int x) { return x; }),
        [&](int) { return ++delivered, true; });
    executor.spawn<int>(std::make_unique<ProbeStream>(ticker, 5ms), [&](int) { return ++delivered, true; });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(executor.task_count(), 2u);
  }
  const int after_teardown = delivered;
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(sleeper.alive, 0);
  EXPECT_EQ(ticker.alive, 0);
  EXPECT_EQ(sleeper.items, 0);
  EXPECT_EQ(delivered, after_teardown) << "a task ran on after its executor";
}

TEST(Channels, OneShotReplyIsTheValueOrCancelled) {
  {
    auto [tx, rx] = oneshot<int>();
    std::thread([tx = std::move(tx)]() mutable { std::move(tx).send(7); }).join();
    auto p = block_on_next(rx);
    ASSERT_TRUE(p.is_item());
    EXPECT_EQ(p.item->value, 7);
    EXPECT_TRUE(block_on_next(rx).is_end());
  }
  {
    auto [tx, rx] = oneshot<int>();
    std::thread([tx = std::move(tx)] {}).join();  // the sender goes without answering
    auto p = block_on_next(rx);
    ASSERT_TRUE(p.is_item());
    EXPECT_TRUE(p.item->cancelled());
  }
  {
    auto [tx, rx] = oneshot<std::string>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(std::move(tx).send("late"));
  }
}

TEST(Channels, ManySendersOneReceiverEndsWithTheLastSender) {
  auto [tx, rx] = channel<int>();
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([s = tx, t] {
        for (int i = 0; i < 100; ++i) s.send(t * 1000 + i);
      });
    for (auto& th : threads) th.join();
  }
  { auto last = std::move(tx); }
  std::vector<int> last_of(4, -1);
  int count = 0;
  for (;;) {
    auto p = block_on_next(rx);
    if (p.is_end()) break;
    const int t = *p.item / 1000, i = *p.item % 1000;
    EXPECT_GT(i, last_of[t]) << "one sender's items out of order";
    last_of[t] = i;
    ++count;
  }
  EXPECT_EQ(count, 400);
}

TEST(Tasks, ReadyItemsAreTakenAtOnceAndTheRestIsLeftForTheExecutor) {
  struct Case {
    const char* name;
    std::function<Task<int>()> make;
    std::vector<int> ready;
    bool rest;
  };
  const Case cases[] = {
      {"none", [] { return Task<int>::none(); }, {}, false},
      {"two then end",
       [] {
         return Task<int>::batch([] {
           std::vector<Task<int>> v;
           v.push_back(Task<int>::done(1));
           v.push_back(Task<int>::done(2));
           return v;
         }());
       },
       {1, 2},
       false},
      {"one then a timer",
       [] {
         std::vector<Task<int>> v;
         v.push_back(Task<int>::done(1));
         v.push_back(Task<int>::after(1h, 2));
         return Task<int>::batch(std::move(v));
       },
       {1},
       true},
      {"a timer first", [] { return Task<int>::after(1h, 2); }, {}, true},
      {"mapped", [] { return Task<int>::done(20).map<int>([](int x) { return x + 1; }); }, {21}, false},
  };
  Executor executor;
  Executor::Enter enter(executor);
  for (const auto& c : cases) {
    std::vector<Action<int>> ready;
    auto rest = take_ready(c.make().into_stream(), ready);
    std::vector<int> got;
    for (auto& a : ready) got.push_back(std::get<OutputAction<int>>(a).message);
    EXPECT_EQ(got, c.ready) << c.name;
    EXPECT_EQ(rest != nullptr, c.rest) << c.name;
  }
}

TEST(Tasks, PerformComputesOnAWorker) {
  Executor executor;
  Executor::Enter enter(executor);
  auto stream = Task<bool>::perform([&] { return executor.on_worker(); }).into_stream();
  auto p = block_on_next(*stream);
  ASSERT_TRUE(p.is_item());
  EXPECT_TRUE(std::get<OutputAction<bool>>(*p.item).message);
}

// A recipe whose identity is a number and whose stream is a probe ticking
// every millisecond.
class Counting : public Recipe<int> {
 public:
  Counting(Probe& p, int key) : probe_(p), key_(key) {}
  void identity(Hasher& h) const override {
    h.type(typeid(Counting));
    h.value(key_);
  }
  BoxStream<int> stream(BoxStream<RuntimeEvent>) override { return std::make_unique<ProbeStream>(probe_, 1ms); }

 private:
  Probe& probe_;
  int key_;
};

int plus_thousand(int x) { return x + 1000; }

TEST(Subscriptions, TrackerKeepsRedeclaredRecipesAndStopsDroppedOnes) {
  Executor executor;
  Probe a, b;
  std::atomic<int> messages{0};
  Tracker<int> tracker(executor, [&](int) { return ++messages, true; });
  auto declare = [&](bool with_a, bool with_b) {
    Subscription<int> s;
    if (with_a) s.push(std::make_unique<Counting>(a, 1));
    if (with_b) s.push(std::make_unique<Counting>(b, 2));
    tracker.update(std::move(s));
  };
  declare(true, false);
  std::this_thread::sleep_for(10ms);
  declare(true, true);
  declare(true, true);
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(a.made, 1) << "a re-declared recipe was restarted";
  EXPECT_EQ(b.made, 1);
  EXPECT_EQ(tracker.size(), 2u);
  const int a_items = a.items;
  std::this_thread::sleep_for(10ms);
  EXPECT_GT(a.items, a_items) << "a kept recipe stopped running";

  declare(false, true);
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(a.alive, 0) << "a dropped recipe still runs";
  EXPECT_EQ(b.alive, 1);
  declare(false, false);
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(b.alive, 0);
  EXPECT_GT(messages, 0);
}

TEST(Subscriptions, IdentityFollowsKindParametersAndMapping) {
  auto id = [](Subscription<int> s) {
    Hasher h;
    s.recipes().at(0)->identity(h);
    return h.finish();
  };
  Probe p;
  auto mapped = [&](int key) { return Subscription<int>(std::make_unique<Counting>(p, key)).map<int>(&plus_thousand); };
  EXPECT_EQ(id(Subscription<int>(std::make_unique<Counting>(p, 1))),
            id(Subscription<int>(std::make_unique<Counting>(p, 1))));
  EXPECT_NE(id(Subscription<int>(std::make_unique<Counting>(p, 1))),
            id(Subscription<int>(std::make_unique<Counting>(p, 2))));
  EXPECT_NE(id(mapped(1)), id(Subscription<int>(std::make_unique<Counting>(p, 1))));
  EXPECT_EQ(id(mapped(1)), id(mapped(1)));
  auto every_id = [](Clock::duration d) {
    Hasher h;
    every(d).recipes().at(0)->identity(h);
    return h.finish();
  };
  EXPECT_EQ(every_id(15ms), every_id(15ms));
  EXPECT_NE(every_id(15ms), every_id(16ms));
}

std::optional<int> key_code(const ui::Key& key, ModifierSet) {
  if (const auto* n = std::get_if<ui::NamedKey>(&key)) return static_cast<int>(*n);
  return -1;
}

TEST(Subscriptions, KeyListenerHearsOnlyUncapturedPresses) {
  Executor executor;
  auto [tx, rx] = channel<int>();
  Tracker<int> tracker(executor, [tx = tx](int k) { return tx.send(k); });
  tracker.update(on_key_press<int>(&key_code));
  auto key = [](ui::NamedKey k) {
    ui::input::KeyPressed e;
    e.key = k;
    return Event(e);
  };
  tracker.broadcast({1, key(ui::NamedKey::Enter), Status::Captured});
  tracker.broadcast({1, Event(ui::input::CursorMoved{1, 2}), Status::Ignored});
  tracker.broadcast({1, key(ui::NamedKey::Escape), Status::Ignored});
  auto p = block_on_next(rx);
  ASSERT_TRUE(p.is_item());
  EXPECT_EQ(*p.item, static_cast<int>(ui::NamedKey::Escape));
  EXPECT_FALSE(rx.try_recv().has_value());
}

}  // namespace
}  // namespace orvane::ui
