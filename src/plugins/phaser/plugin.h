// The Orvane Phaser plug-in as the host sees it.
#pragma once

#include <string_view>

#include "common/framework/simple_effect.h"

namespace orvane::phaser {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "phaser";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Phaser";

// Its entry points (descriptor, create, presets) are Phaser's; PhaserTraits is
// defined in plugin.cpp.
struct PhaserTraits;
using Phaser = SimpleEffect<PhaserTraits>;

}  // namespace orvane::phaser
