// What the amp modeler editor's update (editor.cpp) and its view (view.cpp)
// both read.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace orvane::modeler::gui {

// Whether `s` is empty or only white space (a login field left blank).
inline bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace orvane::modeler::gui
