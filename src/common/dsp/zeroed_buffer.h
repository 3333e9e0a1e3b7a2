// A float buffer that starts as silence without being written: large ones
// are fresh anonymous pages, which the kernel hands out zeroed when first
// touched, so making a long delay line costs no clearing pass and no page is
// faulted in before it is used; small ones come from calloc.
//
// Lifecycle: allocate (main thread, may block), then reads and writes from
// any one thread; freed by the destructor or the next allocate. Move-only.
#pragma once

#include <cstddef>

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

}  // namespace orvane::dsp
