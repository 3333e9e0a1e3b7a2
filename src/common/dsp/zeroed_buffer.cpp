#include "common/dsp/zeroed_buffer.h"

#include <sys/mman.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace orvane::dsp {

namespace {
// From this size on, pages of their own, given back to the kernel when freed.
constexpr std::size_t kMappedBytes = std::size_t{1} << 20;

std::atomic<std::size_t> g_fresh_page_operations{0};

// Fresh-page blocks up to kChunkedBlockBytes are carved, each from a page
// boundary, out of shared mappings of kChunkBytes: a synthesizer reserves
// hundreds of such lines at activation, and a mapping (and later an unmap)
// of its own for each cost more than the rest of its set-up. A chunk hands
// out each page once, so every block is pages nobody has touched; it is
// unmapped when its last block is freed. Larger blocks are mappings of
// their own.
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
constexpr std::size_t kChunkedBlockBytes = kChunkBytes / 8;

std::size_t page_bytes() {
  static const std::size_t bytes = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
  }();
  return bytes;
}

// With `populate`, the kernel brings every page in as it maps them, in one
// pass that is cheaper than taking the faults one page at a time.
void* map_fresh(std::size_t bytes, bool populate = false) {
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

class ChunkedPages {
 public:
  void* allocate(std::size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (current_ == nullptr || used_ + bytes > kChunkBytes) {
      void* base = map_fresh(kChunkBytes);
#ifdef MADV_NOHUGEPAGE
      // A huge page would make the first touch of one line fault in (and
      // clear) the lines around it.
      ::madvise(base, kChunkBytes, MADV_NOHUGEPAGE);
#endif
      try {
        current_ = &chunks_.emplace(reinterpret_cast<std::uintptr_t>(base), Chunk{}).first->second;
      } catch (...) {
        ::munmap(base, kChunkBytes);
        throw;
      }
      current_->base = static_cast<char*>(base);
      used_ = 0;
    }
    void* p = current_->base + used_;
    used_ += bytes;
    ++current_->live;
    return p;
  }

  void free(void* p) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = chunks_.upper_bound(reinterpret_cast<std::uintptr_t>(p));
    if (it == chunks_.begin()) return;  // not ours: nothing to give back
    it = std::prev(it);
    Chunk& chunk = it->second;
    if (static_cast<char*>(p) >= chunk.base + kChunkBytes || chunk.live == 0) return;
    if (--chunk.live > 0) return;
    if (&chunk == current_) current_ = nullptr;
    ::munmap(chunk.base, kChunkBytes);
    chunks_.erase(it);
  }

 private:
  struct Chunk {
    char* base = nullptr;
    std::size_t live = 0;  // blocks handed out and not freed
  };
  std::mutex lock_;
  std::map<std::uintptr_t, Chunk> chunks_;  // by base address
  Chunk* current_ = nullptr;                // the chunk blocks are carved from
  std::size_t used_ = 0;                    // bytes of it handed out
};

// Never destroyed: a line may be freed while static objects are destroyed.
ChunkedPages& chunked_pages() {
  static ChunkedPages* pages = new ChunkedPages;
  return *pages;
}

std::size_t whole_pages(std::size_t bytes) {
  const std::size_t page = page_bytes();
  return (bytes + page - 1) / page * page;
}
}  // namespace

ZeroedBuffer::ZeroedBuffer(ZeroedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ZeroedBuffer& ZeroedBuffer::operator=(ZeroedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

ZeroedBuffer::~ZeroedBuffer() { release(); }

void ZeroedBuffer::allocate(std::size_t n) {
  release();
  if (n == 0) return;
  if (n > static_cast<std::size_t>(-1) / sizeof(float)) throw std::bad_alloc();
  const std::size_t bytes = n * sizeof(float);
  if (bytes >= kMappedBytes) {
    data_ = static_cast<float*>(map_fresh(bytes, true));
    mapped_ = true;
  } else {
    // Not calloc: it skips the clearing of memory it knows to be fresh,
    // which leaves exactly the pages the writes below are there to bring in.
    data_ = static_cast<float*>(std::malloc(bytes));
    if (data_ == nullptr) throw std::bad_alloc();
    mapped_ = false;
  }
  size_ = n;
  // Written even where the kernel has just brought in zero pages: the writes
  // make sure of every page (populating is best effort) and, in a sanitizer
  // build, bring in the shadow pages the audio thread's checks will read.
  std::memset(data_, 0, bytes);
}

void ZeroedBuffer::release() noexcept {
  if (data_ == nullptr) return;
  if (mapped_) {
    ::munmap(data_, size_ * sizeof(float));
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

void* fresh_pages_allocate(std::size_t bytes) {
  if (bytes < kFreshPageBytes) return ::operator new(bytes);
  const std::size_t whole = whole_pages(bytes);
  void* p = whole <= kChunkedBlockBytes ? chunked_pages().allocate(whole) : map_fresh(bytes);
  g_fresh_page_operations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void fresh_pages_free(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kFreshPageBytes) {
    ::operator delete(p);
    return;
  }
  if (whole_pages(bytes) <= kChunkedBlockBytes) {
    chunked_pages().free(p);
  } else {
    ::munmap(p, bytes);
  }
  g_fresh_page_operations.fetch_add(1, std::memory_order_relaxed);
}

std::size_t fresh_page_operations() noexcept { return g_fresh_page_operations.load(std::memory_order_relaxed); }

}  // namespace orvane::dsp
