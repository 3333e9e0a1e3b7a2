#include "common/formats/byte_reader.h"

#include <string_view>

#include "common/base/text.h"

namespace orvane::dsp {

namespace {

Error eof_error() { return make_error(std::string(kUnexpectedEof)); }

}  // namespace

Result<std::span<const std::uint8_t>> ByteReader::read_bytes(std::size_t n) {
  if (remaining() < n) return eof_error();
  const auto bytes = data_.subspan(position_, n);
  position_ += n;
  return bytes;
}

Result<std::string> ByteReader::read_fixed_string(std::size_t n) {
  auto bytes = read_bytes(n);
  if (!bytes) return Error{bytes.error()};
  std::string text = to_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // U+FFFD never contains a zero byte, so cutting after the conversion cuts at
  // the first NUL of the field.
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

Result<std::uint16_t> ByteReader::read_u16_le() {
  auto bytes = read_bytes(2);
  if (!bytes) return Error{bytes.error()};
  const auto& b = *bytes;
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

Result<std::uint32_t> ByteReader::read_u32_le() {
  auto bytes = read_bytes(4);
  if (!bytes) return Error{bytes.error()};
  const auto& b = *bytes;
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace orvane::dsp
