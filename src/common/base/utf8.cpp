#include "common/base/utf8.h"

#include <cstdint>

namespace orvane {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t min;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> describe_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    const auto invalid = [&](std::size_t length) {
      return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(i);
    };
    if (width == 0) return invalid(1);
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= s.size()) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      const auto c = static_cast<uint8_t>(s[i + k]);
      const bool ok = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
      if (!ok) return invalid(k);
    }
    i += width;
  }
  return std::nullopt;
}

Utf8Step decode_utf8(std::string_view s, size_t i) {
  const auto b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) return {b, 1, true};
  size_t width = 0;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  char32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    width = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    width = 3, cp = b & 0x0F;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    width = 4, cp = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  }
  if (width == 0) return {0, 1, false};
  for (size_t k = 1; k < width; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    const auto c = static_cast<uint8_t>(s[i + k]);
    const bool ok = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
    if (!ok) return {0, k, false};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, width, true};
}

size_t utf8_floor(std::string_view s, size_t max_bytes) {
  if (max_bytes >= s.size()) return s.size();
  size_t n = max_bytes;
  // Step back over continuation bytes to the start of the character that the
  // cut would split.
  while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace orvane
