// Reading what a user types for a value that carries a unit: "-6 dB",
// " 50 %", "0.25x". Header-only so that any plug-in can use it.
#pragma once

#include <cctype>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "common/framework/value_text.h"

namespace orvane {

inline std::string_view trim_text(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII comparison without case.
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A decimal number, white space around it allowed, optionally followed by
// "%" (the number is then divided by 100) or by one of the units (compared
// without case, white space allowed before it, dropped). Non-finite numbers
// are refused.
inline std::optional<double> parse_number_with_unit(std::string_view text,
                                                    std::initializer_list<std::string_view> units = {}) {
  std::string_view s = trim_text(text);
  double scale = 1.0;
  if (!s.empty() && s.back() == '%') {
    s.remove_suffix(1);
    scale = 0.01;
  } else {
    for (std::string_view unit : units) {
      if (s.size() > unit.size() && equal_ignoring_case(s.substr(s.size() - unit.size()), unit)) {
        s.remove_suffix(unit.size());
        break;
      }
    }
  }
  const std::optional<double> v = parse_decimal(trim_text(s), false);
  if (!v) return std::nullopt;
  return *v * scale;
}

}  // namespace orvane
