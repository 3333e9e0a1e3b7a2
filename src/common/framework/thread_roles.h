// Which thread an instance's entry points belong to, checked at each entry in
// builds with thread checks on (common/base/thread_check.h).
//
// The host's answer decides when it offers clap.thread-check (asked at init).
// Otherwise the instance goes by the threads it has seen: the main thread is
// the one that created it; the audio thread is the one that made the first
// audio-thread call after activate, forgotten at deactivate. Before that
// first call, and while inactive, nothing is known of the audio thread and
// audio-thread calls pass.
#pragma once

#include <atomic>
#include <thread>

#include "clap/clap.h"
#include "common/base/thread_check.h"

namespace orvane {

class ThreadRoles {
 public:
  // create, on the thread that makes the instance.
  void created();
  // init: asks the host for its thread check (main thread).
  void init(const clap_host_t* host);
  // activate, deactivate (main thread).
  void activated();
  void deactivated();

  // `function` belongs on the main thread.
  void expect_main(const char* function) const {
    if (checks_) check_main(function);
  }
  // `function` belongs on the audio thread.
  void expect_audio(const char* function) {
    if (checks_) check_audio(function);
  }
  // params flush: the audio thread while active, the main thread otherwise
  // (the main thread is taken while active too: hosts flush there between
  // processing runs).
  void expect_flush(const char* function) {
    if (checks_) check_flush(function);
  }

 private:
  void check_main(const char* function) const;
  void check_audio(const char* function);
  void check_flush(const char* function);
  bool is_main() const;
  // True, false, or unknown (nothing to go by): unknown passes.
  enum class Answer { yes, no, unknown };
  Answer is_audio(bool record);

  // The build's switch, copied beside the rest: every process call tests it,
  // and the instance's own page is read anyway where the switch's may not be.
  const bool checks_ = thread_check::enabled;
  const clap_host_t* host_ = nullptr;
  const clap_host_thread_check_t* host_check_ = nullptr;
  std::thread::id main_{};
  std::atomic<bool> active_{false};
  std::atomic<std::thread::id> audio_{};
};

}  // namespace orvane
