// Tests of the MTS-ESP tuning client against a stand-in libMTS.so of our own
// (mts_stub/), whose tuning table, master connection and registration the
// tests set, and which records every call the client makes into it.
#include "plugins/synth/dsp/mts_esp.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plugins/synth/mts_stub/mts_stub.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

constexpr const char* kStub = MTS_STUB_LIBRARY;
constexpr const char* kStubWithoutNoteToFrequency = MTS_STUB_NO_NOTE_LIBRARY;

bool loaded(const char* path) {
  void* h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

// The stand-in's controls, reached through a handle of our own on the same
// loaded copy the client uses.
class Stub {
 public:
  Stub() : handle_(dlopen(kStub, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load the stand-in: ") + dlerror());
    get(reset, "mts_stub_reset");
    get(set_master, "mts_stub_set_master");
    get(set_refuse_registration, "mts_stub_set_refuse_registration");
    get(set_frequency, "mts_stub_set_frequency");
    get(set_call_delay, "mts_stub_set_call_delay");
    get(set_hold, "mts_stub_set_hold");
    get(held_calls, "mts_stub_held_calls");
    get(set_deregister_hook, "mts_stub_set_deregister_hook");
    get(counters, "mts_stub_counters");
    get(asked_fn_, "mts_stub_asked");
    reset();
  }
  ~Stub() { close(); }
  Stub(const Stub&) = delete;
  Stub& operator=(const Stub&) = delete;

  // Drops our own hold on the library, leaving only the clients'.
  void close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }

  struct Asked {
    std::vector<int> notes;
    std::vector<int> channels;
  };
  Asked asked() const {
    std::vector<signed char> n(4096), c(4096);
    const int count = asked_fn_(n.data(), c.data(), static_cast<int>(n.size()));
    Asked a;
    for (int i = 0; i < count && i < static_cast<int>(n.size()); ++i) {
      a.notes.push_back(n[i]);
      a.channels.push_back(c[i]);
    }
    return a;
  }

  MtsStubResetFn reset{};
  MtsStubSetMasterFn set_master{};
  MtsStubSetRefuseRegistrationFn set_refuse_registration{};
  MtsStubSetFrequencyFn set_frequency{};
  MtsStubSetCallDelayFn set_call_delay{};
  MtsStubSetHoldFn set_hold{};
  MtsStubHeldCallsFn held_calls{};
  MtsStubSetDeregisterHookFn set_deregister_hook{};
  MtsStubCountersFn counters{};

 private:
  template <typename Fn>
  void get(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(handle_, name));
    if (fn == nullptr) throw std::runtime_error(std::string("stand-in lacks ") + name);
  }

  void* handle_;
  MtsStubAskedFn asked_fn_{};
};

std::shared_ptr<MtsEspClient> new_stub_client() {
  const char* paths[] = {kStub};
  return mts_client_new(paths);
}

// ---------------------------------------------------------------------------
// Loading and registration

TEST(MtsEspClientNew, NoLoadableLibraryGivesNone) {
  const std::vector<std::vector<const char*>> cases = {
      {}, {"/nonexistent/libMTS.so", "libMTS_orvane_absent.so"}, {__FILE__},  // exists, but is not a shared object
  };
  for (const auto& paths : cases) {
    SCOPED_TRACE(paths.empty() ? "(no paths)" : paths.front());
    EXPECT_EQ(mts_client_new(paths), nullptr);
  }
}

TEST(MtsEspClientNew, TriesCandidatesInOrderUntilOneLoads) {
  Stub stub;
  const char* paths[] = {"/nonexistent/libMTS.so", kStub};
  auto client = mts_client_new(paths);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(stub.counters().register_calls, 1);
  EXPECT_EQ(stub.counters().live_clients, 1);
}

// The first library that loads decides: one without MTS_NoteToFrequency gives
// no client, even with a complete one next in the list, and is closed again.
TEST(MtsEspClientNew, LibraryMissingAnEntryPointGivesNoneAndIsClosed) {
  Stub stub;
  ASSERT_FALSE(loaded(kStubWithoutNoteToFrequency));
  const char* paths[] = {kStubWithoutNoteToFrequency, kStub};
  EXPECT_EQ(mts_client_new(paths), nullptr);
  EXPECT_FALSE(loaded(kStubWithoutNoteToFrequency));
  EXPECT_EQ(stub.counters().register_calls, 0);
}

TEST(MtsEspClientNew, RefusedRegistrationGivesNone) {
  Stub stub;
  stub.set_refuse_registration(true);
  EXPECT_EQ(new_stub_client(), nullptr);
  const auto c = stub.counters();
  EXPECT_EQ(c.register_calls, 1);
  EXPECT_EQ(c.deregister_calls, 0);  // nothing was registered
  EXPECT_EQ(c.bad_handles, 0);
}

// Each activation builds its own client; each is deregistered exactly once
// with its own handle when its last holder lets go, and the others keep working.
TEST(MtsEspClientLifetime, EveryClientIsDeregisteredOnceWhenReleased) {
  Stub stub;
  stub.set_master(true);
  stub.set_frequency(69, 432.0);

  auto first = new_stub_client();
  auto second = new_stub_client();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(stub.counters().live_clients, 2);

  auto held = first;  // a second holder of the same client
  first.reset();
  EXPECT_EQ(stub.counters().deregister_calls, 0);
  held.reset();
  EXPECT_EQ(stub.counters().deregister_calls, 1);
  EXPECT_EQ(stub.counters().live_clients, 1);

  EXPECT_EQ(second->tuned_frequency(69), 432.0f);
  second.reset();
  const auto c = stub.counters();
  EXPECT_EQ(c.register_calls, 2);
  EXPECT_EQ(c.deregister_calls, 2);
  EXPECT_EQ(c.live_clients, 0);
  EXPECT_EQ(c.bad_handles, 0);
}

void* g_deregistered_handle = nullptr;
int g_deregistrations = 0;

// With nobody else holding the library, releasing the last client deregisters
// first and then unloads it.
TEST(MtsEspClientLifetime, LastClientDeregistersThenClosesTheLibrary) {
  g_deregistered_handle = nullptr;
  g_deregistrations = 0;
  Stub stub;
  stub.set_deregister_hook([](void* h) {
    g_deregistered_handle = h;
    ++g_deregistrations;
  });
  auto client = new_stub_client();
  ASSERT_NE(client, nullptr);
  stub.close();
  ASSERT_TRUE(loaded(kStub));

  client.reset();
  EXPECT_EQ(g_deregistrations, 1);
  EXPECT_NE(g_deregistered_handle, nullptr);
  EXPECT_FALSE(loaded(kStub));
}

// ---------------------------------------------------------------------------
// Queries

class MtsEspClientQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = new_stub_client();
    ASSERT_NE(client_, nullptr);
  }
  Stub stub_;
  std::shared_ptr<MtsEspClient> client_;
};

// Whether a master is connected is asked on every query, not remembered.
TEST_F(MtsEspClientQuery, FollowsTheMastersConnection) {
  stub_.set_frequency(60, 250.0);

  EXPECT_FALSE(client_->has_master());
  EXPECT_EQ(client_->tuned_frequency(60), std::nullopt);
  EXPECT_EQ(stub_.counters().note_calls, 0);  // no master: the note is never asked

  stub_.set_master(true);
  EXPECT_TRUE(client_->has_master());
  EXPECT_EQ(client_->tuned_frequency(60), 250.0f);

  stub_.set_master(false);
  EXPECT_EQ(client_->tuned_frequency(60), std::nullopt);
  EXPECT_EQ(stub_.counters().note_calls, 1);
}

// Only a positive frequency that survives the conversion to float is taken;
// every other answer sends the caller to its own tuning.
TEST_F(MtsEspClientQuery, TakesOnlyUsableFrequencies) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    int note;
    double answer;
    std::optional<float> expected;
  } cases[] = {
      {69, 440.0, 440.0f},
      {0, 8.1757989156, 8.1757989156f},
      {127, 12543.853951, 12543.853951f},
      {1, 0.0, std::nullopt},
      {2, -0.0, std::nullopt},
      {3, -261.6, std::nullopt},
      {4, std::nan(""), std::nullopt},
      {5, inf, std::nullopt},
      {6, -inf, std::nullopt},
      {7, 1e300, std::nullopt},  // beyond float
      {8, 1e-50, std::nullopt},  // becomes 0 as a float
  };
  stub_.set_master(true);
  for (const auto& c : cases) stub_.set_frequency(c.note, c.answer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(client_->tuned_frequency(c.note), c.expected);
    EXPECT_EQ(client_->note_to_frequency(c.note, 0) == c.answer, !std::isnan(c.answer));
  }
  // Each note reached the library unchanged, on channel 0.
  const auto asked = stub_.asked();
  ASSERT_EQ(asked.notes.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(asked.notes[2 * i], cases[i].note);
    EXPECT_EQ(asked.channels[2 * i], 0);
  }
}

// Notes and channels that do not fit the library's signed characters would
// wrap (note 200 arriving as -56); they are never passed on, and the caller
// uses its own tuning.
TEST_F(MtsEspClientQuery, OutOfRangeNotesNeverReachTheLibrary) {
  stub_.set_master(true);
  for (int n = 0; n < 128; ++n) stub_.set_frequency(n, 100.0 + n);

  const struct {
    int note;
    int channel;
  } rejected[] = {{128, 0}, {200, 0}, {255, 0}, {256, 0}, {-1, 0}, {1000, 0}, {60, 16}, {60, -1}, {60, 255}};
  for (const auto& r : rejected) {
    SCOPED_TRACE(testing::Message() << "note " << r.note << " channel " << r.channel);
    EXPECT_EQ(client_->tuned_frequency(r.note, r.channel), std::nullopt);
    EXPECT_EQ(client_->note_to_frequency(r.note, r.channel), 0.0);
  }
  // The edges of the range are still asked, unchanged.
  EXPECT_EQ(client_->tuned_frequency(127), 227.0f);
  EXPECT_EQ(client_->tuned_frequency(0, 15), 100.0f);

  const auto asked = stub_.asked();
  EXPECT_EQ(asked.notes, (std::vector<int>{127, 0}));
  EXPECT_EQ(asked.channels, (std::vector<int>{0, 15}));
  EXPECT_EQ(stub_.counters().bad_handles, 0);
}

// Voices query from the audio thread: no allocation on the way.
TEST_F(MtsEspClientQuery, QueriesDoNotAllocate) {
  stub_.set_master(true);
  stub_.set_frequency(64, 330.0);
  testhost::AllocWatch::begin_counting();
  bool master = client_->has_master();
  double hz = client_->note_to_frequency(64, 0);
  auto tuned = client_->tuned_frequency(64);
  auto fallback = client_->tuned_frequency(200);
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
  EXPECT_TRUE(master);
  EXPECT_EQ(hz, 330.0);
  EXPECT_EQ(tuned, 330.0f);
  EXPECT_EQ(fallback, std::nullopt);
}

// One client shared by callers on several threads: the library never sees two
// calls at once on the handle, and every caller gets either its own note's
// answer or, when another thread was inside the library, the fallback (no
// master, 0 Hz) - never another note's answer.
TEST_F(MtsEspClientQuery, ConcurrentQueriesNeverOverlapInTheLibrary) {
  stub_.set_master(true);
  for (int n = 0; n < 128; ++n) stub_.set_frequency(n, 100.0 + n);
  stub_.set_call_delay(5);  // long enough for unserialised callers to meet

  constexpr int kThreads = 4;
  constexpr int kQueries = 300;
  std::vector<int> wrong(kThreads, 0);
  std::vector<int> answered(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kQueries; ++i) {
        const int note = (t * 31 + i) % 128;
        const double own = 100.0 + note;
        if (i % 2 == 0) {
          const std::optional<float> hz = client_->tuned_frequency(note);
          if (hz && *hz != static_cast<float>(own)) ++wrong[t];
          if (hz) ++answered[t];
        } else {
          const double hz = client_->note_to_frequency(note, 0);
          if (hz != own && hz != 0.0) ++wrong[t];
          if (hz == own) ++answered[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  const auto c = stub_.counters();
  EXPECT_EQ(c.overlapping_calls, 0);
  EXPECT_EQ(c.bad_handles, 0);
  // Every answer that was not the fallback came from exactly one library call.
  int total = 0;
  for (const int a : answered) total += a;
  EXPECT_EQ(c.note_calls, total);
}

// Queries run on the audio thread and must never wait for another thread's
// query: while one query is held inside the library, queries on the same
// client from another thread return with the fallback answer (no master,
// 0 Hz, the caller's own tuning) without calling the library - any call
// would be held too - and the held query then completes with its answer.
TEST_F(MtsEspClientQuery, BusyClientAnswersWithTheFallbackWithoutWaiting) {
  stub_.set_master(true);
  stub_.set_frequency(60, 250.0);
  stub_.set_hold(true);

  std::atomic<bool> first_done{false};
  std::optional<float> first;
  std::thread holder([&] {
    first = client_->tuned_frequency(60);
    first_done = true;
  });
  // Until the first query is inside the library (or, wrongly, already done).
  while (stub_.held_calls() == 0 && !first_done.load()) std::this_thread::yield();
  ASSERT_EQ(stub_.held_calls(), 1) << "the first query never reached the library";

  struct Answers {
    std::optional<float> tuned;
    bool master;
    double hz;
  };
  auto second = std::async(std::launch::async, [&] {
    return Answers{client_->tuned_frequency(60), client_->has_master(), client_->note_to_frequency(60, 0)};
  });
  // A generous bound that only a query waiting for the held one reaches.
  const bool returned = second.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  const bool first_still_inside = !first_done.load() && stub_.held_calls() == 1;
  const MtsStubCounters while_held = stub_.counters();

  stub_.set_hold(false);  // lets everything finish, also after a failure
  holder.join();
  const Answers answers = second.get();

  EXPECT_TRUE(returned) << "a query waited for another thread's query";
  EXPECT_TRUE(first_still_inside);
  EXPECT_EQ(answers.tuned, std::nullopt);
  EXPECT_FALSE(answers.master);
  EXPECT_EQ(answers.hz, 0.0);
  EXPECT_EQ(while_held.has_master_calls, 0);  // counted on the way out of the hold
  EXPECT_EQ(while_held.note_calls, 0);
  EXPECT_EQ(first, 250.0f);

  // Once free again, the client answers from the library as before.
  EXPECT_EQ(client_->tuned_frequency(60), 250.0f);
  const auto c = stub_.counters();
  EXPECT_EQ(c.has_master_calls, 2);
  EXPECT_EQ(c.note_calls, 2);
  EXPECT_EQ(c.overlapping_calls, 0);
}

}  // namespace
}  // namespace orvane::dsp
