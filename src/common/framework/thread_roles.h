// Which thread an instance's entry points belong to, checked at each entry in
// builds with thread checks on (common/base/thread_check.h), by the rules of
// CLAP 1.2.5:
//
// - The host's answer decides when it offers clap.thread-check (asked at init).
// - Otherwise the main thread is the one that calls init, the first of the
//   main-thread functions: create_plugin is thread-safe, so the thread that
//   made the instance says nothing.
// - The audio thread is symbolic: a host may run process on any thread of its
//   pool, one thread at a time, the main thread included. Without the host's
//   answer the one thing to check is that rule: no two threads inside the
//   audio-thread functions (process, start_processing, stop_processing, reset,
//   and flush while active) at once.
//
// A wrong thread is reported, never fatal: one line through the host's log
// (clap.log, "host misbehaving"), or on stderr when the host has no log. The
// test host fails the test that sees such a line; a real host shows it and
// runs on. Each instance reports at most kMaxReports times.
#pragma once

#include <atomic>
#include <thread>

#include "clap/clap.h"
#include "common/base/thread_check.h"

namespace orvane {

class ThreadRoles {
 public:
  static constexpr int kMaxReports = 16;

  // init: asks the host for its thread check and its log, and takes the
  // calling thread as the main thread (main thread).
  void init(const clap_host_t* host);
  // activate, deactivate (main thread).
  void activated();
  void deactivated();

  // `function` belongs on the main thread.
  void expect_main(const char* function) const {
    if (checks_) check_main(function);
  }

  // An audio-thread call: checked at its start, and without the host's answer
  // marked as inside the audio-thread functions until the scope ends.
  class AudioCall {
   public:
    AudioCall() = default;
    ~AudioCall() {
      if (roles_ != nullptr) roles_->leave_audio();
    }
    AudioCall(const AudioCall&) = delete;
    AudioCall& operator=(const AudioCall&) = delete;

   private:
    friend class ThreadRoles;
    explicit AudioCall(ThreadRoles* roles) : roles_(roles) {}
    ThreadRoles* roles_ = nullptr;
  };
  [[nodiscard]] AudioCall audio_call(const char* function) {
    if (!checks_) return AudioCall();
    return AudioCall(enter_audio(function) ? this : nullptr);
  }

  // params flush: the audio thread while active, the main thread otherwise
  // (the main thread is taken while active too: hosts flush there between
  // processing runs).
  [[nodiscard]] AudioCall flush_call(const char* function);

 private:
  void check_main(const char* function) const;
  // Checks an audio-thread call; true when it marked the instance as inside
  // one (to be left at the end of the call).
  bool enter_audio(const char* function);
  void leave_audio();
  bool is_main() const;
  void report(const char* function, const char* expected) const;

  // The build's switch, copied beside the rest: every process call tests it,
  // and the instance's own page is read anyway where the switch's may not be.
  const bool checks_ = thread_check::enabled;
  const clap_host_t* host_ = nullptr;
  const clap_host_thread_check_t* host_check_ = nullptr;
  const clap_host_log_t* host_log_ = nullptr;
  std::atomic<std::thread::id> main_{};
  std::atomic<bool> active_{false};
  // The thread inside an audio-thread call, none between calls.
  std::atomic<std::thread::id> in_audio_{};
  mutable std::atomic<int> reports_{0};
};

}  // namespace orvane
