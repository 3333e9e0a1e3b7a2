#include "common/framework/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/base/numeric.h"
#include "common/base/text.h"
#include "common/base/utf8.h"

namespace orvane {

std::string format_fixed(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string text(buf, r.ptr);
  // A negative value that rounds to zero reads as zero: "-0.0" is no value
  // a musician writes.
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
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

std::string format_percent(double v) {
  double p = v * 100.0;
  // Beyond this the rounding step would lose digits of its own.
  if (std::abs(p) < 1e6) p = std::round(p * 1e9) / 1e9;
  return format_shortest(p == 0.0 ? 0.0 : p) + "%";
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

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The text without a trailing unit (any letter case) and the white space
// before it; unchanged when it does not end in the unit.
std::string_view strip_unit(std::string_view text, std::string_view unit) {
  if (unit.empty() || text.size() < unit.size()) return text;
  if (!equal_ignoring_ascii_case(text.substr(text.size() - unit.size()), unit)) return text;
  return trim_unicode_white_space(text.substr(0, text.size() - unit.size()));
}

}  // namespace

std::optional<double> parse_number_with_unit(std::string_view text, std::string_view unit) {
  return parse_decimal(strip_unit(trim_unicode_white_space(text), unit), false);
}

std::optional<double> parse_percent_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  const std::string_view number = strip_unit(trimmed, "%");
  const std::optional<double> v = parse_decimal(number, false);
  if (!v) return std::nullopt;
  return number.size() == trimmed.size() ? *v : *v / 100.0;
}

uint32_t choice_index(double value, uint32_t last) {
  const auto index = saturating_round<uint32_t>(value);
  return index < last ? index : last;
}

std::optional<double> parse_choice_text(std::string_view text, std::span<const std::string_view> names) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  for (size_t i = 0; i < names.size(); ++i)
    if (equal_ignoring_ascii_case(trimmed, names[i])) return static_cast<double>(i);
  return parse_decimal(trimmed, false);
}

namespace {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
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
