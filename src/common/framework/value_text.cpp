#include "common/framework/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/base/utf8.h"

namespace orvane {

std::string format_fixed(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string format_number(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return format_fixed(v, decimals);
}

std::string format_shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec == std::errc()) return std::string(buf, r.ptr);
  const auto g = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, g.ptr);
}

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::optional<double> parse_decimal(std::string_view text, bool trim) {
  if (trim) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would also take "inf" and "nan"; those are refused below.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
    return std::nullopt;
  }
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

std::string_view strip_suffixes(std::string_view text, std::string_view suffix) {
  if (suffix.empty()) return text;
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool copy_text_to_buffer(std::string_view text, char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return false;
  std::memset(buffer, 0, capacity);
  const size_t n = utf8_floor(text, capacity - 1);
  std::memcpy(buffer, text.data(), n);
  return true;
}

}  // namespace orvane
