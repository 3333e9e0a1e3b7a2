// The two clocks every benchmark here reads. Wall time (the steady clock) is
// what a deadline sees, but on a shared machine it also counts the time the
// scheduler gave other processes, so wall figures there read several times
// the work's own. A thread's CPU time (CLOCK_THREAD_CPUTIME_ID, or another
// thread's clock through pthread_getcpuclockid) counts only what that thread
// ran: compare CPU figures when the machine is loaded, and read the wall
// figures beside them as what a host's deadline would have seen.
//
// A reading of a CPU clock is a system call (a few microseconds in a virtual
// machine), so time short work over a whole run, not call by call.
#pragma once

#include <pthread.h>
#include <time.h>

#include <chrono>

namespace orvane::bench {

// The steady clock, in seconds.
inline double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The calling thread's CPU time, in seconds.
inline double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Another running thread's CPU time (a window thread, a worker), in seconds;
// 0 once the thread has ended.
inline double thread_cpu_seconds(pthread_t thread) {
  clockid_t clock{};
  if (::pthread_getcpuclockid(thread, &clock) != 0) return 0.0;
  timespec t{};
  if (::clock_gettime(clock, &t) != 0) return 0.0;
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The whole process's CPU time (every thread), in seconds: for work spread
// over a pool.
inline double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Both clocks of the calling thread, from construction (or restart()).
class Stopwatch {
 public:
  Stopwatch() { restart(); }
  void restart() {
    wall0_ = wall_seconds();
    cpu0_ = thread_cpu_seconds();
  }
  double wall() const { return wall_seconds() - wall0_; }
  double cpu() const { return thread_cpu_seconds() - cpu0_; }

 private:
  double wall0_ = 0.0;
  double cpu0_ = 0.0;
};

}  // namespace orvane::bench
