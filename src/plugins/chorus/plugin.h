// The Orvane Chorus plug-in as the host sees it.
#pragma once

#include <string_view>

#include "common/framework/simple_effect.h"

namespace orvane::chorus {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "chorus";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Chorus";

// Its entry points (descriptor, create, presets) are Chorus's; ChorusTraits is
// defined in plugin.cpp.
struct ChorusTraits;
using Chorus = SimpleEffect<ChorusTraits>;

ParamTable param_table();

}  // namespace orvane::chorus
