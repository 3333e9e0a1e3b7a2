#include "host/alloc_watch.h"

#include <cstdlib>
#include <new>

// Under AddressSanitizer and ThreadSanitizer the sanitizer's allocator serves
// every allocation and reports each to hooks, which count here; the
// replacement allocation functions below are for plain builds only (clang's
// ThreadSanitizer runtime is linked statically and defines them itself).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(ORVANE_SANITIZER_ALLOCATOR)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC 12 ships the function in libasan but not the header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif
#endif

namespace orvane::testhost {
namespace {

// initial-exec: reading these must never go through __tls_get_addr, which may
// itself allocate and so re-enter the hook.
__attribute__((tls_model("initial-exec"))) thread_local bool tl_counting = false;
__attribute__((tls_model("initial-exec"))) thread_local size_t tl_allocations = 0;
__attribute__((tls_model("initial-exec"))) thread_local size_t tl_frees = 0;
__attribute__((tls_model("initial-exec"))) thread_local size_t tl_largest = 0;

inline void note_allocation(size_t size) {
  if (!tl_counting) return;
  ++tl_allocations;
  if (size > tl_largest) tl_largest = size;
}

inline void note_free(const volatile void* p) {
  // free(NULL) and delete of a null pointer touch no heap.
  if (tl_counting && p != nullptr) ++tl_frees;
}

#if defined(ORVANE_SANITIZER_ALLOCATOR)
void on_malloc(const volatile void*, size_t size) { note_allocation(size); }
void on_free(const volatile void* p) { note_free(p); }

// The sanitizer keeps a small fixed number of hook slots and never removes
// them, so install once per process.
void install_hooks() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  (void)installed;
}
#else
void install_hooks() {}
#endif

}  // namespace

void AllocWatch::begin_counting() {
  install_hooks();
  tl_allocations = 0;
  tl_frees = 0;
  tl_largest = 0;
  tl_counting = true;
}

size_t AllocWatch::end_counting() {
  tl_counting = false;
  return count();
}

bool AllocWatch::counting() { return tl_counting; }

size_t AllocWatch::count() { return tl_allocations + tl_frees; }
size_t AllocWatch::allocations() { return tl_allocations; }
size_t AllocWatch::frees() { return tl_frees; }
size_t AllocWatch::largest_allocation() { return tl_largest; }

const char* AllocWatch::mechanism() {
#if defined(ORVANE_SANITIZER_ALLOCATOR)
  return "sanitizer-hooks";
#else
  return "operator-new";
#endif
}

AllocWatch::Pause::Pause() : was_counting_(tl_counting) { tl_counting = false; }

AllocWatch::Pause::~Pause() { tl_counting = was_counting_; }

}  // namespace orvane::testhost

#if !defined(ORVANE_SANITIZER_ALLOCATOR)
// Replacement global allocation functions. They live in the same object file as
// AllocWatch, so any program that uses AllocWatch links them in.

// Defined by refused_allocations.cpp in the programs that link it.
extern "C" bool orvane_testhost_refuse_allocation(std::size_t size) __attribute__((weak));

namespace {

bool refuse_allocation(std::size_t size) {
  return orvane_testhost_refuse_allocation != nullptr && orvane_testhost_refuse_allocation(size);
}
void note_allocated(std::size_t size) { orvane::testhost::note_allocation(size); }
void note_freed(void* p) { orvane::testhost::note_free(p); }

}  // namespace

#include "host/replaced_new.h"
#endif
