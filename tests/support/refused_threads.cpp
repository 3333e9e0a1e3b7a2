#include "support/refused_threads.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_refusals{0};

}  // namespace

// Takes the place of the library's weak definition in this program.
extern "C" int orvane_create_system_thread(pthread_t* handle, const pthread_attr_t* attr, void* (*main)(void*),
                                           void* arg) {
  if (g_refusals.load() > 0) return EAGAIN;
  return pthread_create(handle, attr, main, arg);
}

namespace orvane::test {

RefusedThreadStarts::RefusedThreadStarts() { g_refusals.fetch_add(1); }
RefusedThreadStarts::~RefusedThreadStarts() { g_refusals.fetch_sub(1); }

}  // namespace orvane::test
