// A stand-in for the closed MTS-ESP library, built as libMTS.so for the tests of
// the tuning client. It exports the four entry points the client resolves plus
// the controls of mts_stub.h. Built with MTS_STUB_WITHOUT_NOTE_TO_FREQUENCY it
// lacks MTS_NoteToFrequency, like a library of an older or foreign make.
//
// Handles are checked on every call, and each client counts calls that overlap
// on it, so a client that loses a handle or queries without its lock is seen.
#include "mts_stub.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#define MTS_STUB_EXPORT __attribute__((visibility("default")))

namespace {

struct Client {
  std::atomic<bool> live{false};
  std::atomic<int> in_call{0};
};

constexpr int kMaxClients = 64;
constexpr int kMaxAsked = 1 << 16;

std::mutex registry_mutex;  // guards registration bookkeeping only, never a query
std::array<Client, kMaxClients> clients;

std::atomic<bool> master{false};
std::atomic<bool> refuse_registration{false};
std::atomic<int> call_delay_us{0};
std::atomic<bool> hold_calls{false};
std::atomic<int> held_calls{0};
std::atomic<void (*)(void*)> deregister_hook{nullptr};
std::array<std::atomic<double>, 128> frequencies;

std::atomic<int> register_calls{0};
std::atomic<int> deregister_calls{0};
std::atomic<int> has_master_calls{0};
std::atomic<int> note_calls{0};
std::atomic<int> bad_handles{0};
std::atomic<int> overlapping_calls{0};

std::atomic<int> asked_count{0};
std::array<signed char, kMaxAsked> asked_notes;
std::array<signed char, kMaxAsked> asked_channels;

Client* live_client(void* handle) {
  for (auto& c : clients) {
    if (&c == handle && c.live.load()) return &c;
  }
  return nullptr;
}

// Spans one query: checks the handle, notes an overlap, stays busy for the
// set delay so that unserialised callers meet inside it, and while calls are
// held waits (counted as held) until they are let go.
class Call {
 public:
  explicit Call(void* handle) : client_(live_client(handle)) {
    if (client_ == nullptr) {
      ++bad_handles;
      return;
    }
    if (client_->in_call.fetch_add(1) != 0) ++overlapping_calls;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(call_delay_us.load());
    while (std::chrono::steady_clock::now() < until) {
    }
    if (hold_calls.load()) {
      ++held_calls;
      while (hold_calls.load()) std::this_thread::yield();
      --held_calls;
    }
  }
  ~Call() {
    if (client_ != nullptr) client_->in_call.fetch_sub(1);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  Client* client_;
};

}  // namespace

extern "C" {

MTS_STUB_EXPORT void* MTS_RegisterClient() {
  ++register_calls;
  if (refuse_registration.load()) return nullptr;
  std::lock_guard lock(registry_mutex);
  for (auto& c : clients) {
    if (!c.live.load()) {
      c.live.store(true);
      return &c;
    }
  }
  return nullptr;
}

MTS_STUB_EXPORT void MTS_DeregisterClient(void* handle) {
  ++deregister_calls;
  {
    std::lock_guard lock(registry_mutex);
    Client* c = live_client(handle);
    if (c == nullptr) {
      ++bad_handles;
      return;
    }
    c->live.store(false);
  }
  if (auto hook = deregister_hook.load()) hook(handle);
}

MTS_STUB_EXPORT bool MTS_HasMaster(void* handle) {
  Call call(handle);
  ++has_master_calls;
  return master.load();
}

#ifndef MTS_STUB_WITHOUT_NOTE_TO_FREQUENCY
MTS_STUB_EXPORT double MTS_NoteToFrequency(void* handle, signed char note, signed char channel) {
  Call call(handle);
  ++note_calls;
  const int i = asked_count.fetch_add(1);
  if (i < kMaxAsked) {
    asked_notes[i] = note;
    asked_channels[i] = channel;
  }
  // A plausible but wrong answer for a note that arrived negative, so that a
  // client passing one on is also caught by the frequency it returns.
  if (note < 0) return 1000.0;
  return frequencies[note].load();
}
#endif

MTS_STUB_EXPORT void mts_stub_reset() {
  std::lock_guard lock(registry_mutex);
  for (auto& c : clients) c.live.store(false);
  master = false;
  refuse_registration = false;
  call_delay_us = 0;
  hold_calls = false;
  deregister_hook = nullptr;
  for (auto& f : frequencies) f.store(0.0);
  register_calls = deregister_calls = has_master_calls = note_calls = 0;
  bad_handles = overlapping_calls = 0;
  asked_count = 0;
}

MTS_STUB_EXPORT void mts_stub_set_master(bool connected) { master = connected; }
MTS_STUB_EXPORT void mts_stub_set_refuse_registration(bool refuse) { refuse_registration = refuse; }
MTS_STUB_EXPORT void mts_stub_set_call_delay(int microseconds) { call_delay_us = microseconds; }
MTS_STUB_EXPORT void mts_stub_set_hold(bool hold) { hold_calls = hold; }
MTS_STUB_EXPORT int mts_stub_held_calls() { return held_calls.load(); }
MTS_STUB_EXPORT void mts_stub_set_deregister_hook(void (*hook)(void*)) { deregister_hook = hook; }

MTS_STUB_EXPORT void mts_stub_set_frequency(int note, double hz) {
  if (note >= 0 && note < static_cast<int>(frequencies.size())) frequencies[note].store(hz);
}

MTS_STUB_EXPORT MtsStubCounters mts_stub_counters() {
  std::lock_guard lock(registry_mutex);
  int live = 0;
  for (auto& c : clients) live += c.live.load() ? 1 : 0;
  return {register_calls.load(), deregister_calls.load(), has_master_calls.load(), note_calls.load(), live,
          bad_handles.load(),    overlapping_calls.load()};
}

MTS_STUB_EXPORT int mts_stub_asked(signed char* notes, signed char* channels, int capacity) {
  const int n = asked_count.load();
  for (int i = 0; i < n && i < capacity && i < kMaxAsked; ++i) {
    notes[i] = asked_notes[i];
    channels[i] = asked_channels[i];
  }
  return n;
}

}  // extern "C"
