// Debug checks of the thread contracts the headers state in prose: which
// thread may call what.
//
// Two kinds. The host's calls into an instance are checked by the framework
// (common/framework/thread_roles.h), which reports a wrong thread through the
// host's log and goes on: a host is never stopped for it. The checks here
// guard the project's own code (a job that would wait for itself, the audio
// thread submitting work): such a call is a broken invariant of ours, so it
// prints the function and the thread it belongs on to stderr and aborts, and
// the test that makes one fails at the call instead of hanging or racing.
//
// The checks exist only in builds configured with ORVANE_THREAD_CHECKS: the
// project's test and Debug builds, never a Release build (the top-level
// CMakeLists.txt). The switch lives in a header generated into the build
// tree that only thread_check.cpp includes, so turning it over recompiles one
// file and leaves every other command line and object as it was (the build
// configurations share one compiler cache). The price: in a build without
// it, every check is still one test of a flag that is false.
//
// The audio-thread mark: the wrapper marks the calling thread for the length
// of a process call, so the layers below the framework (the job pool) can
// tell the audio thread from the others without knowing the host.
#pragma once

#include <string>

namespace orvane::thread_check {

// Whether this build checks.
extern const bool enabled;

// "orvane: thread check: `function` called on the wrong thread: it belongs
// on `expected`"
std::string wrong_thread_message(const char* function, const char* expected);

// Prints wrong_thread_message to stderr and aborts: for the project's own
// invariants only, never for a host's call.
[[noreturn]] void violation(const char* function, const char* expected);

// Whether the calling thread is inside an audio-thread call (see above).
bool on_audio_thread();
// Sets the calling thread's mark and returns what it was.
bool set_audio_thread_mark(bool on);
// The calling thread's mark itself, valid as long as the thread runs.
bool* audio_thread_mark_slot();

// Marks the calling thread as the audio thread for its lifetime (nested marks
// restore what they found). The mark is looked up once: in a module loaded
// with dlopen every lookup of thread-local storage is a call into the loader,
// and the wrapper takes a mark around every process call.
class AudioThreadMark {
 public:
  AudioThreadMark() : slot_(audio_thread_mark_slot()), previous_(*slot_) { *slot_ = true; }
  ~AudioThreadMark() { *slot_ = previous_; }
  AudioThreadMark(const AudioThreadMark&) = delete;
  AudioThreadMark& operator=(const AudioThreadMark&) = delete;

 private:
  bool* slot_;
  bool previous_;
};

// `function` is one the audio thread must never call (it allocates, frees,
// locks or waits).
inline void expect_off_audio_thread(const char* function) {
  if (enabled && on_audio_thread()) violation(function, "a thread other than the audio thread");
}

}  // namespace orvane::thread_check
