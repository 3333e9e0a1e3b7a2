#include "common/base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/base/utf8.h"

namespace orvane {

namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// kAlphanumericRanges and kWhiteSpaceRanges: sorted, disjoint, inclusive.
#include "common/base/unicode_tables.inc"

template <size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t c) {
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t v, const CodePointRange& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = decode_utf8(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
  return out;
}

std::string os_error_text(int error_number) {
  char buf[256];
  // The GNU strerror_r returns the text, which may not be buf.
  const char* text = strerror_r(error_number, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

bool is_unicode_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return in_ranges(kAlphanumericRanges, c);
}

bool is_unicode_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return in_ranges(kWhiteSpaceRanges, c);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // Forwards once: the trimmed text runs from the first character that is not
  // white space to the end of the last one (a malformed sequence is not white
  // space).
  size_t begin = text.size();
  size_t end = 0;
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8(text, i);
    if (!step.valid || !is_unicode_white_space(step.code_point)) {
      begin = std::min(begin, i);
      end = i + step.length;
    }
    i += step.length;
  }
  if (begin >= end) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

}  // namespace orvane
