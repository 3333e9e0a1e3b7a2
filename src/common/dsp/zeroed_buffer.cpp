#include "common/dsp/zeroed_buffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

namespace orvane::dsp {

namespace {
// From this size on, pages of their own: calloc may hand back reused heap
// memory that it must clear first.
constexpr std::size_t kMappedBytes = std::size_t{1} << 20;

std::atomic<std::size_t> g_fresh_page_operations{0};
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
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<float*>(p);
    mapped_ = true;
  } else {
    data_ = static_cast<float*>(std::calloc(n, sizeof(float)));
    if (data_ == nullptr) throw std::bad_alloc();
    mapped_ = false;
  }
  size_ = n;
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
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  g_fresh_page_operations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void fresh_pages_free(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kFreshPageBytes) {
    ::operator delete(p);
  } else {
    ::munmap(p, bytes);
    g_fresh_page_operations.fetch_add(1, std::memory_order_relaxed);
  }
}

std::size_t fresh_page_operations() noexcept { return g_fresh_page_operations.load(std::memory_order_relaxed); }

}  // namespace orvane::dsp
