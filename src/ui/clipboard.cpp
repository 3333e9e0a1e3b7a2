#include "ui/clipboard.h"

#include <cstring>

#include "common/base/utf8.h"

namespace orvane::ui {

namespace {

// The length of the valid UTF-8 sequence at `s[i]`, or 0.
size_t sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string repair_utf8(std::string_view bytes, size_t cap) {
  if (is_valid_utf8(bytes)) return std::string(bytes.substr(0, utf8_floor(bytes, cap)));
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(std::min(bytes.size(), cap));
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t n = sequence_length(bytes, i);
    const std::string_view next = n ? bytes.substr(i, n) : kReplacement;
    if (out.size() + next.size() > cap) break;
    out += next;
    i += n ? n : 1;
  }
  return out;
}

}  // namespace orvane::ui
