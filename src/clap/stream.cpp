#include "clap/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace orvane::clap {

Result<size_t> IStream::read(void* buffer, size_t capacity) const {
  if (stream_ == nullptr || stream_->read == nullptr) return make_error("read error");
  const int64_t n = stream_->read(stream_, buffer, capacity);
  if (n < 0 || static_cast<uint64_t>(n) > capacity) return make_error("read error");
  return static_cast<size_t>(n);
}

Result<std::vector<uint8_t>> IStream::read_all(size_t max_bytes) const {
  // One byte past the limit tells a stream that is too long from one that
  // ends exactly there.
  const size_t room = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
  std::vector<uint8_t> bytes;
  size_t used = 0;
  bytes.resize(std::min<size_t>(4096, room));
  for (;;) {
    if (used == bytes.size()) {
      if (bytes.size() == room) {
        return make_error("state too large: more than " + std::to_string(max_bytes) + " bytes");
      }
      // Exactly this much: resize alone would double the capacity again on
      // the last step to the limit.
      const size_t next = bytes.size() < room / 2 ? bytes.size() * 2 : room;
      bytes.reserve(next);
      bytes.resize(next);
    }
    Result<size_t> n = read(bytes.data() + used, bytes.size() - used);
    if (!n) return Error{n.error()};
    if (*n == 0) break;
    used += *n;
  }
  bytes.resize(used);
  return bytes;
}

Result<size_t> OStream::write(const void* buffer, size_t length) const {
  if (stream_ == nullptr || stream_->write == nullptr) return make_error("write error");
  const int64_t n = stream_->write(stream_, buffer, length);
  if (n < 0 || static_cast<uint64_t>(n) > length) return make_error("write error");
  return static_cast<size_t>(n);
}

Result<void> OStream::write_all(const void* buffer, size_t length) const {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (length > 0) {
    Result<size_t> n = write(p, length);
    if (!n) return Error{n.error()};
    if (*n == 0) return make_error("write error");
    p += *n;
    length -= *n;
  }
  return {};
}

}  // namespace orvane::clap
