// Counts heap allocations made on one thread, so a test or a benchmark can
// prove that an audio callback does not allocate.
//
// Counting is per thread: begin_counting() marks the calling thread, and only
// allocations made by that thread while it is marked are counted. Under
// AddressSanitizer the count comes from the sanitizer's malloc hook and sees
// every allocation (malloc, operator new, strdup...). Without it, this library
// replaces the global operator new (every form) and counts there; plain malloc
// is then not seen. Either way, linking orvane_alloc_watch is all it takes.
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

  // Unmarks the calling thread and returns the number of allocations it made
  // since begin_counting().
  static size_t end_counting();

  // True while the calling thread is marked (and not paused).
  static bool counting();

  // The number of allocations counted so far on the calling thread.
  static size_t count();

  // "asan-hooks" or "operator-new": how allocations are seen in this build.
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
