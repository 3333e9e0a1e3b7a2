// The Orvane Phaser plug-in as the host sees it.
#pragma once

#include "common/framework/simple_effect.h"

namespace orvane::phaser {

// Its entry points (descriptor, create, presets) are Phaser's; PhaserTraits is
// defined in plugin.cpp.
struct PhaserTraits;
using Phaser = SimpleEffect<PhaserTraits>;

}  // namespace orvane::phaser
