// A float buffer of silence whose every page is resident when allocate
// returns. The kernel hands out fresh pages lazily: a line that is only
// reserved costs a page fault (and a cleared page) the first time each of
// its pages is written, which for a long delay line means thousands of
// faults on the audio thread, spread over the seconds the line takes to
// fill. Allocating writes the zeros itself, on the thread that prepares the
// line, so the audio thread never meets a page that is not there. Large
// buffers are mappings of their own, so freeing one gives its memory back
// at once rather than leaving it in the heap.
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

// Brings in every page of the room a vector has reserved beyond its size,
// writing default values there, then gives the vector its size back: room
// reserved at activation and filled on the audio thread would otherwise be
// fresh pages that fault as they are first written. The size and the
// elements stay; nothing is reallocated.
template <class T, class A>
void make_reserved_room_resident(std::vector<T, A>& v) {
  const std::size_t n = v.size();
  v.resize(v.capacity());
  v.resize(n);
}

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
