// The Orvane Wah plug-in as the host sees it.
#pragma once

#include <string_view>

#include "common/framework/simple_effect.h"

namespace orvane::wah {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "wah";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Wah";

// Its entry points (descriptor, create, presets) are Wah's; WahTraits is
// defined in plugin.cpp.
struct WahTraits;
using Wah = SimpleEffect<WahTraits>;

}  // namespace orvane::wah
