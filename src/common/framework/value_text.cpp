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

namespace {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse_decimal_with_unit(std::string_view text, std::string_view unit) {
  text = trim_spaces(text);
  if (!unit.empty() && text.size() >= unit.size() &&
      equal_ignoring_ascii_case(text.substr(text.size() - unit.size()), unit)) {
    text.remove_suffix(unit.size());
  }
  return parse_decimal(text, true);
}

std::optional<double> parse_fraction_or_percent(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return parse_decimal(text, true);
  const std::optional<double> percent = parse_decimal_with_unit(text, "%");
  if (!percent) return std::nullopt;
  return *percent / 100.0;
}

std::optional<size_t> parse_choice_name(std::string_view text, std::span<const std::string_view> names) {
  text = trim_spaces(text);
  for (size_t i = 0; i < names.size(); ++i)
    if (equal_ignoring_ascii_case(text, names[i])) return i;
  return std::nullopt;
}

bool copy_text_to_buffer(std::string_view text, char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return false;
  std::memset(buffer, 0, capacity);
  const size_t n = utf8_floor(text, capacity - 1);
  std::memcpy(buffer, text.data(), n);
  return true;
}

}  // namespace orvane
