// A string as a JSON string literal, for states the tests write by hand
// (only quotes and backslashes escaped: the tests' paths hold no control
// characters).
#pragma once

#include <string>

namespace orvane::testhost {

inline std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace orvane::testhost
