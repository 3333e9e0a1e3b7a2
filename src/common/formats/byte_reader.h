// ByteReader: a little-endian read cursor over a borrowed byte slice, for the
// binary file formats the engines read (sound banks, RIFF chunk walkers).
//
// Every short read fails with the one text "Unexpected EOF" and leaves the
// position where it was; callers wrap that text into their own messages. The
// reader never owns the bytes and never moves backwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvane::dsp {

inline constexpr std::string_view kUnexpectedEof = "Unexpected EOF";

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t position() const { return position_; }
  // Bytes left after the position (0 when the position is at or past the end).
  std::size_t remaining() const { return position_ < data_.size() ? data_.size() - position_ : 0; }

  // The next n bytes as a view into the data (no copy).
  Result<std::span<const std::uint8_t>> read_bytes(std::size_t n);
  // The next n bytes as text: invalid UTF-8 replaced by U+FFFD, cut at the
  // first NUL (fixed-width, NUL-padded names).
  Result<std::string> read_fixed_string(std::size_t n);
  Result<std::uint16_t> read_u16_le();
  Result<std::uint32_t> read_u32_le();

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
};

}  // namespace orvane::dsp
