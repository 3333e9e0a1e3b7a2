#include "host/refused_allocations.h"

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// GCC's AddressSanitizer runtime is a shared library: the program's own
// allocation functions take the place of its. Plain builds take the
// allocation watch's (alloc_watch.cpp), which asks refuse_allocation below.
#if defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
#define ORVANE_REFUSING_NEW 1
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_REFUSAL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_REFUSAL_SANITIZED 1
#endif
#endif

namespace {

// Read on every allocation of the program: atomics only, nothing that
// allocates or locks.
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_min_bytes{0};
std::atomic<std::size_t> g_skip{0};
std::atomic<bool> g_once{true};
std::atomic<std::size_t> g_counted{0};
std::atomic<std::size_t> g_refused{0};
char g_prefix[16] = {};
std::size_t g_prefix_size = 0;

bool refuse(std::size_t size) {
  if (!g_armed.load(std::memory_order_acquire) || size < g_min_bytes.load(std::memory_order_relaxed)) return false;
  char name[17] = {};
  if (::prctl(PR_GET_NAME, name) != 0) return false;
  if (std::strncmp(name, g_prefix, g_prefix_size) != 0) return false;
  const std::size_t n = g_counted.fetch_add(1, std::memory_order_relaxed);
  if (n < g_skip.load(std::memory_order_relaxed)) return false;
  if (g_once.load(std::memory_order_relaxed) && n > g_skip.load(std::memory_order_relaxed)) return false;
  g_refused.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

// Asked by the allocation watch's operator new in plain builds.
extern "C" bool orvane_testhost_refuse_allocation(std::size_t size) { return refuse(size); }

namespace orvane::testhost {

RefusedAllocations::RefusedAllocations(std::string_view thread_prefix, std::size_t min_bytes, std::size_t skip,
                                       bool once) {
  g_prefix_size = std::min(thread_prefix.size(), sizeof g_prefix - 1);
  std::memset(g_prefix, 0, sizeof g_prefix);
  std::memcpy(g_prefix, thread_prefix.data(), g_prefix_size);
  g_min_bytes.store(min_bytes, std::memory_order_relaxed);
  g_skip.store(skip, std::memory_order_relaxed);
  g_once.store(once, std::memory_order_relaxed);
  g_counted.store(0, std::memory_order_relaxed);
  g_refused.store(0, std::memory_order_relaxed);
  g_armed.store(true, std::memory_order_release);
}

RefusedAllocations::~RefusedAllocations() { g_armed.store(false, std::memory_order_release); }

std::size_t RefusedAllocations::counted() { return g_counted.load(); }
std::size_t RefusedAllocations::refused() { return g_refused.load(); }

bool RefusedAllocations::available() {
#if defined(ORVANE_REFUSING_NEW) || !defined(ORVANE_REFUSAL_SANITIZED)
  return true;
#else
  return false;
#endif
}

}  // namespace orvane::testhost

#if defined(ORVANE_REFUSING_NEW)
namespace {

bool refuse_allocation(std::size_t size) { return refuse(size); }
void note_allocated(std::size_t) {}
void note_freed(void*) {}

}  // namespace

#include "host/replaced_new.h"
#endif
