// Counts heap operations (allocations and frees) made on one thread, so a test
// or a benchmark can prove that an audio callback neither allocates nor frees.
//
// Counting is per thread: begin_counting() marks the calling thread, and only
// operations made by that thread while it is marked are counted. Under
// AddressSanitizer the counts come from the sanitizer's malloc and free hooks
// and see every operation (malloc, free, operator new and delete, strdup...).
// Without it, this library replaces the global operator new and delete (every
// form) and counts there; plain malloc and free are then not seen. Either way,
// linking orvane_alloc_watch is all it takes.
//
// Nothing here allocates, locks or makes a system call, so it is safe to use
// around real-time code.
#pragma once

#include <cstddef>

namespace orvane::testhost {

class AllocWatch {
 public:
  // Marks the calling thread and resets its count to zero.
  static void begin_counting();

  // Unmarks the calling thread and returns the number of heap operations
  // (allocations plus frees) it made since begin_counting().
  static size_t end_counting();

  // True while the calling thread is marked (and not paused).
  static bool counting();

  // Heap operations counted so far on the calling thread, and the two kinds
  // apart (they stay readable after end_counting()).
  static size_t count();
  static size_t allocations();
  static size_t frees();
  // The largest single allocation counted, in bytes.
  static size_t largest_allocation();

  // "sanitizer-hooks" or "operator-new": how allocations are seen in this build.
  static const char* mechanism();

  // Suspends counting on the calling thread for its lifetime. The test host
  // wraps its own bookkeeping in host callbacks with this, so a plug-in is
  // charged only for what it allocates itself.
  class Pause {
   public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    bool was_counting_;
  };
};

}  // namespace orvane::testhost
