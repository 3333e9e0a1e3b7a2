// The global allocation functions, every form, for a test program that
// replaces the system's: included by the one file of the program that does
// (alloc_watch.cpp in plain builds, refused_allocations.cpp in GCC
// AddressSanitizer builds). The including file first defines, in an unnamed
// namespace:
//   bool refuse_allocation(std::size_t size);  // throw std::bad_alloc instead
//   void note_allocated(std::size_t size);
//   void note_freed(void* p);
// Default visibility, so the program exports them and they also serve the
// shared libraries and dlopen'ed plug-ins it loads.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

void* replaced_allocate(std::size_t size) {
  if (refuse_allocation(size)) throw std::bad_alloc();
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) {
      note_allocated(size);
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* replaced_allocate_aligned(std::size_t size, std::align_val_t align) {
  if (refuse_allocation(size)) throw std::bad_alloc();
  const std::size_t alignment =
      static_cast<std::size_t>(align) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(align);
  if (size == 0) size = 1;
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size) == 0) {
      note_allocated(size);
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

template <typename F>
void* replaced_no_throw(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return nullptr;
  }
}

void replaced_release(void* p) noexcept {
  note_freed(p);
  std::free(p);
}

}  // namespace

#define ORVANE_EXPORT __attribute__((visibility("default")))

ORVANE_EXPORT void* operator new(std::size_t size) { return replaced_allocate(size); }
ORVANE_EXPORT void* operator new[](std::size_t size) { return replaced_allocate(size); }
ORVANE_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return replaced_no_throw([&] { return replaced_allocate(size); });
}
ORVANE_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return replaced_no_throw([&] { return replaced_allocate(size); });
}
ORVANE_EXPORT void* operator new(std::size_t size, std::align_val_t align) {
  return replaced_allocate_aligned(size, align);
}
ORVANE_EXPORT void* operator new[](std::size_t size, std::align_val_t align) {
  return replaced_allocate_aligned(size, align);
}
ORVANE_EXPORT void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return replaced_no_throw([&] { return replaced_allocate_aligned(size, align); });
}
ORVANE_EXPORT void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return replaced_no_throw([&] { return replaced_allocate_aligned(size, align); });
}

ORVANE_EXPORT void operator delete(void* p) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete[](void* p) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete(void* p, std::size_t) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete[](void* p, std::size_t) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete(void* p, std::align_val_t) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete[](void* p, std::align_val_t) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete(void* p, std::size_t, std::align_val_t) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { replaced_release(p); }
ORVANE_EXPORT void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { replaced_release(p); }

#undef ORVANE_EXPORT
