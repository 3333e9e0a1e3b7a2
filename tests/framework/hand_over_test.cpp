// The hand-over between the threads that build large objects and the audio
// thread: the orders of publish, take, put back, give back and collect, a full
// way back, a publication replaced before it was taken, a collect that keeps
// what is still in use, and a destruction with objects in flight. Then the
// threads for real: the audio side neither allocates nor frees, and every
// object is freed exactly once, off the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/base/hand_over.h"
#include "common/base/thread_check.h"
#include "host/alloc_watch.h"

namespace orvane {
namespace {

// Counts the live objects, and those freed on the thread named the audio
// thread.
struct Tracked {
  static inline std::atomic<int> live{0};
  static inline std::atomic<std::thread::id> audio_thread{};
  static inline std::atomic<int> freed_on_audio{0};
  explicit Tracked(int n) : id(n) { live.fetch_add(1); }
  ~Tracked() {
    live.fetch_sub(1);
    if (std::this_thread::get_id() == audio_thread.load()) freed_on_audio.fetch_add(1);
  }
  int id;
};

using Small = HandOver<Tracked, 2>;

enum class Op { Publish, Withdraw, Take, PutBack, GiveBack, Retract, Collect, CollectInUse, Release };

struct Step {
  Op op;
  int arg;     // Publish: the id; Release: the id no longer in use; Retract: the id (0: an
               // object never published)
  int expect;  // Take: the id taken (0 none); PutBack, GiveBack, Retract: 1 done;
               // Collect*: how many freed; otherwise unused
  int live;    // objects alive after the step
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(HandOver, OrdersOfPublishTakeAndCollect) {
  using O = Op;
  const Case cases[] = {
      {"taken, given back, freed by the collect",
       {{O::Publish, 1, 0, 1},
        {O::Take, 0, 1, 1},
        {O::GiveBack, 0, 1, 1},
        {O::Collect, 0, 1, 0},
        {O::Collect, 0, 0, 0}}},
      {"a publication not taken yet is replaced and freed by the publisher",
       {{O::Publish, 1, 0, 1}, {O::Publish, 2, 0, 1}, {O::Take, 0, 2, 1}, {O::Take, 0, 0, 1}}},
      {"a withdrawal frees what waits; the audio side takes nothing",
       {{O::Publish, 1, 0, 1}, {O::Withdraw, 0, 0, 0}, {O::Take, 0, 0, 0}}},
      {"a full way back takes nothing, and the object stays with the audio side",
       {{O::Publish, 1, 0, 1},
        {O::Take, 0, 1, 1},
        {O::GiveBack, 0, 1, 1},
        {O::Publish, 2, 0, 2},
        {O::Take, 0, 2, 2},
        {O::GiveBack, 0, 1, 2},
        {O::Publish, 3, 0, 3},
        {O::Take, 0, 3, 3},
        {O::GiveBack, 0, 0, 3},
        {O::Collect, 0, 2, 1},
        {O::GiveBack, 0, 1, 1},
        {O::Collect, 0, 1, 0}}},
      {"the ring wraps: more objects than its capacity pass one by one",
       {{O::Publish, 1, 0, 1},
        {O::Take, 0, 1, 1},
        {O::GiveBack, 0, 1, 1},
        {O::Collect, 0, 1, 0},
        {O::Publish, 2, 0, 1},
        {O::Take, 0, 2, 1},
        {O::GiveBack, 0, 1, 1},
        {O::Collect, 0, 1, 0},
        {O::Publish, 3, 0, 1},
        {O::Take, 0, 3, 1},
        {O::GiveBack, 0, 1, 1},
        {O::Collect, 0, 1, 0}}},
      {"put back into an empty slot is taken again",
       {{O::Publish, 1, 0, 1}, {O::Take, 0, 1, 1}, {O::PutBack, 0, 1, 1}, {O::Take, 0, 1, 1}}},
      {"put back loses to a newer publication and stays with the audio side",
       {{O::Publish, 1, 0, 1},
        {O::Take, 0, 1, 1},
        {O::Publish, 2, 0, 2},
        {O::PutBack, 0, 0, 2},
        {O::GiveBack, 0, 1, 2},
        {O::Take, 0, 2, 2},
        {O::Collect, 0, 1, 1}}},
      {"retract withdraws only the object still waiting",
       {{O::Publish, 1, 0, 1},
        {O::Retract, 0, 0, 1},
        {O::Publish, 2, 0, 1},
        {O::Retract, 1, 0, 1},
        {O::Retract, 2, 1, 0},
        {O::Take, 0, 0, 0}}},
      {"a collect keeps what is in use until it is not",
       {{O::Publish, 1, 0, 1},
        {O::Take, 0, 1, 1},
        {O::GiveBack, 0, 1, 1},
        {O::CollectInUse, 0, 0, 1},
        {O::CollectInUse, 0, 0, 1},
        {O::Release, 1, 0, 1},
        {O::CollectInUse, 0, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Small h;
      std::unique_ptr<Tracked> held;  // what the audio side holds
      std::set<int> in_use;           // ids some voice still plays
      std::map<int, const Tracked*> published;
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (s.op) {
          case Op::Publish: {
            auto object = std::make_unique<Tracked>(s.arg);
            in_use.insert(s.arg);
            published[s.arg] = object.get();
            h.publish(std::move(object));
            break;
          }
          case Op::Withdraw: h.publish(nullptr); break;
          case Op::Take: {
            std::unique_ptr<Tracked> taken = h.take();
            EXPECT_EQ(taken ? taken->id : 0, s.expect);
            if (taken) held = std::move(taken);
            break;
          }
          case Op::PutBack: EXPECT_EQ(h.put_back(held), s.expect == 1); break;
          case Op::GiveBack: {
            EXPECT_EQ(h.give_back(held), s.expect == 1);
            EXPECT_EQ(held == nullptr, s.expect == 1) << "a refused object stays with its holder";
            break;
          }
          case Op::Retract: {
            const Tracked stranger(0);
            EXPECT_EQ(h.retract(s.arg == 0 ? &stranger : published.at(s.arg)), s.expect == 1);
            break;
          }
          case Op::Collect: EXPECT_EQ(h.collect(), static_cast<std::size_t>(s.expect)); break;
          case Op::CollectInUse:
            EXPECT_EQ(h.collect([&](const Tracked& t) { return in_use.count(t.id) > 0; }),
                      static_cast<std::size_t>(s.expect));
            break;
          case Op::Release: in_use.erase(s.arg); break;
        }
        EXPECT_EQ(Tracked::live.load(), s.live);
      }
    }
    EXPECT_EQ(Tracked::live.load(), 0) << "the holder and the hand-over freed the rest";
  }
}

TEST(HandOver, DestructionFreesEveryObjectInFlight) {
  {
    Small h;
    h.publish(std::make_unique<Tracked>(1));
    std::unique_ptr<Tracked> a = h.take();
    ASSERT_TRUE(h.give_back(a));
    h.publish(std::make_unique<Tracked>(2));
    std::unique_ptr<Tracked> b = h.take();
    ASSERT_TRUE(h.give_back(b));
    // One kept by a collect because it was still in use, one on the way
    // back, one pending.
    EXPECT_EQ(h.collect([](const Tracked& t) { return t.id == 1; }), 1u);
    EXPECT_EQ(h.kept(), 1u);
    h.publish(std::make_unique<Tracked>(3));
    std::unique_ptr<Tracked> c = h.take();
    ASSERT_TRUE(h.give_back(c));
    h.publish(std::make_unique<Tracked>(4));
    ASSERT_EQ(Tracked::live.load(), 3);
  }
  EXPECT_EQ(Tracked::live.load(), 0);
}

// A publisher, an audio thread and a collector at once. The audio thread
// takes only while there is room, so it never has to drop an object; at the
// end it holds the newest publication, and every other object was freed once
// (a double free or a leak shows under the sanitizers), none on the audio
// thread, which neither allocated nor freed.
TEST(HandOver, ThreeThreadsFreeEveryObjectOnceAndNoneOnTheAudioThread) {
  constexpr int kObjects = 20000;
  HandOver<Tracked, 4> h;
  std::atomic<bool> published_all{false}, audio_done{false};
  std::atomic<std::size_t> heap_operations{1};
  std::unique_ptr<Tracked> playing;
  Tracked::freed_on_audio = 0;
  std::thread audio([&] {
    Tracked::audio_thread = std::this_thread::get_id();
    // Marked as the wrapper marks it: the thread checks see this thread take
    // and give back, and the others publish and collect.
    const thread_check::AudioThreadMark mark;
    testhost::AllocWatch::begin_counting();
    int last = 0;
    for (;;) {
      const bool done = published_all.load();
      if (h.room() > 0) {
        if (std::unique_ptr<Tracked> fresh = h.take()) {
          if (fresh->id <= last) std::abort();  // publications arrive in order
          last = fresh->id;
          std::swap(fresh, playing);
          if (!h.give_back(fresh)) std::abort();
        }
      }
      if (done && !h.has_pending()) break;
    }
    heap_operations = testhost::AllocWatch::end_counting();
    audio_done = true;
  });
  std::thread collector([&] {
    // Until the audio thread is done: it may wait for room for the last one.
    while (!audio_done.load()) h.collect();
  });
  for (int i = 1; i <= kObjects; ++i) h.publish(std::make_unique<Tracked>(i));
  published_all = true;
  audio.join();
  collector.join();
  h.collect();
  EXPECT_EQ(heap_operations.load(), 0u) << testhost::AllocWatch::mechanism();
  EXPECT_EQ(Tracked::freed_on_audio.load(), 0);
  Tracked::audio_thread = std::thread::id();
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->id, kObjects) << "the newest publication is the one playing";
  EXPECT_EQ(Tracked::live.load(), 1);
  playing.reset();
  EXPECT_EQ(Tracked::live.load(), 0);
}

// In a build with thread checks, the publishing and collecting side used on
// the audio thread ends the process at the call.
TEST(HandOverDeathTest, ThePublishingSideOnTheAudioThreadIsCaught) {
  if (!thread_check::enabled) GTEST_SKIP() << "built without thread checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*call)(Small&);
    const char* message;
  };
  const Case cases[] = {
      {"the audio thread publishes",
       [](Small& h) {
         const thread_check::AudioThreadMark mark;
         h.publish(std::make_unique<Tracked>(1));
       },
       "HandOver::publish called on the wrong thread: it belongs on a thread other than the audio thread"},
      {"the audio thread retracts",
       [](Small& h) {
         const thread_check::AudioThreadMark mark;
         h.retract(nullptr);
       },
       "HandOver::retract called on the wrong thread: it belongs on a thread other than the audio thread"},
      {"the audio thread collects",
       [](Small& h) {
         const thread_check::AudioThreadMark mark;
         h.collect();
       },
       "HandOver::collect called on the wrong thread: it belongs on a thread other than the audio thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Small h;
    EXPECT_DEATH(c.call(h), c.message);
  }
}

}  // namespace
}  // namespace orvane
