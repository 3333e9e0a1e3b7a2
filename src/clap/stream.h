// Readers and writers over the host's state streams. Host failures, including a
// stream that claims more bytes than it was offered or a missing callback, come
// back as errors for the state callbacks to turn into false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "clap/clap.h"
#include "common/base/result.h"

namespace orvane::clap {

class IStream {
 public:
  explicit IStream(const clap_istream_t* stream) : stream_(stream) {}

  // One host read; 0 means the end of the stream.
  Result<size_t> read(void* buffer, size_t capacity) const;

  // Reads until the end of the stream, at most `max_bytes` of it: a stream
  // that goes on past them fails with "state too large: more than N bytes"
  // as soon as one byte more arrives, so a huge or endless stream is neither
  // read to its end nor held in memory. The buffer grows with what arrives,
  // never beyond max_bytes + 1.
  Result<std::vector<uint8_t>> read_all(size_t max_bytes) const;

 private:
  const clap_istream_t* stream_;
};

class OStream {
 public:
  explicit OStream(const clap_ostream_t* stream) : stream_(stream) {}

  // One host write; returns the number of bytes accepted.
  Result<size_t> write(const void* buffer, size_t length) const;

  // Writes every byte, as many calls as the host needs; a call that accepts
  // nothing fails.
  Result<void> write_all(const void* buffer, size_t length) const;

 private:
  const clap_ostream_t* stream_;
};

}  // namespace orvane::clap
