// A float buffer that starts as silence without being written: large ones
// are fresh anonymous pages, which the kernel hands out zeroed when first
// touched, so making a long delay line costs no clearing pass and no page is
// faulted in before it is used; small ones come from calloc.
//
// Lifecycle: allocate (main thread, may block), then reads and writes from
// any one thread; freed by the destructor or the next allocate. Move-only.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace orvane::dsp {

class ZeroedBuffer {
 public:
  ZeroedBuffer() = default;
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
  ZeroedBuffer(ZeroedBuffer&& other) noexcept;
  ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept;
  ~ZeroedBuffer();

  // n zero floats; the previous contents are released. Throws std::bad_alloc
  // when the memory is not there.
  void allocate(std::size_t n);

  float* data() { return data_; }
  const float* data() const { return data_; }
  std::size_t size() const { return size_; }
  float& operator[](std::size_t i) { return data_[i]; }
  float operator[](std::size_t i) const { return data_[i]; }

 private:
  void release() noexcept;
  float* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

// Storage for long lines that are reserved at set-up and written only when
// (and if) they play, such as the spare line of a filter that may become a
// comb or an oscillator's string lines: from kFreshPageBytes on, each block
// is whole anonymous pages nothing has touched (carved from a mapping shared
// with other blocks, or one of its own for a large block), so reserving it
// writes nothing (no allocator header on a new page) and no page is faulted
// in before the line is used; smaller blocks come from operator new.
// Stateless: any two compare equal, so lines swap and move between owners
// freely.
inline constexpr std::size_t kFreshPageBytes = 8192;
void* fresh_pages_allocate(std::size_t bytes);
void fresh_pages_free(void* p, std::size_t bytes) noexcept;
// How many fresh-page blocks have been allocated and freed since the program
// started (the heap's counters do not see them): a test that checks a thread
// makes no allocation compares it before and after.
std::size_t fresh_page_operations() noexcept;

template <class T>
struct FreshPageAllocator {
  using value_type = T;
  FreshPageAllocator() = default;
  template <class U>
  FreshPageAllocator(const FreshPageAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(fresh_pages_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { fresh_pages_free(p, n * sizeof(T)); }
  friend bool operator==(const FreshPageAllocator&, const FreshPageAllocator&) { return true; }
};

using FreshLine = std::vector<float, FreshPageAllocator<float>>;

}  // namespace orvane::dsp
