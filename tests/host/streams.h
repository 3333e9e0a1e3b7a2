// State streams with the behaviours of real hosts, good and bad: short reads
// and writes, errors, early ends, and hosts that report more bytes than they
// moved. Used on the main thread (state save and load run there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "clap/clap.h"

namespace orvane::testhost {

// A clap_ostream_t that collects the bytes written to it. Not copyable or
// movable: clap() points into it.
class OutStream {
 public:
  OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Each write takes at most `n` bytes (0: no limit, the default).
  void set_max_per_call(size_t n) { max_per_call_ = n; }
  // Takes bytes until `k` have been collected in all, then every write
  // returns -1 (k = 0: every write fails).
  void fail_after(size_t k) { fail_after_ = k; }
  // Takes bytes until `k` have been collected in all, then every write
  // returns 0, like a full disk that does not report an error.
  void stop_after(size_t k) { stop_after_ = k; }
  // Misbehaving host: each write collects what it would have taken but
  // returns the size offered plus `extra`.
  void over_report(uint64_t extra) { over_report_ = extra; }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t calls() const { return calls_; }
  // What each write call returned, in order.
  const std::vector<int64_t>& results() const { return results_; }

  const clap_ostream_t* clap() const { return &stream_; }

 private:
  static int64_t write_cb(const clap_ostream_t* stream, const void* buffer, uint64_t size);
  int64_t write(const void* buffer, uint64_t size);

  clap_ostream_t stream_;
  size_t max_per_call_ = 0;
  size_t fail_after_ = SIZE_MAX;
  size_t stop_after_ = SIZE_MAX;
  uint64_t over_report_ = 0;
  size_t calls_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<int64_t> results_;
};

// A clap_istream_t over bytes given up front. Not copyable or movable: clap()
// points into it.
class InStream {
 public:
  explicit InStream(std::vector<uint8_t> bytes);
  explicit InStream(std::string_view text);
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  // Each read gives at most `n` bytes (0: no limit, the default).
  void set_max_per_call(size_t n) { max_per_call_ = n; }
  // Gives bytes until `k` have been read in all, then every read returns -1.
  void fail_after(size_t k) { fail_after_ = k; }
  // Misbehaving host: each read copies what it would have given (never more
  // than the buffer holds) but returns the size asked plus `extra`.
  void over_report(uint64_t extra) { over_report_ = extra; }

  size_t calls() const { return calls_; }
  size_t position() const { return position_; }
  const std::vector<int64_t>& results() const { return results_; }

  const clap_istream_t* clap() const { return &stream_; }

 private:
  static int64_t read_cb(const clap_istream_t* stream, void* buffer, uint64_t size);
  int64_t read(void* buffer, uint64_t size);

  clap_istream_t stream_;
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  size_t max_per_call_ = 0;
  size_t fail_after_ = SIZE_MAX;
  uint64_t over_report_ = 0;
  size_t calls_ = 0;
  std::vector<int64_t> results_;
};

}  // namespace orvane::testhost
