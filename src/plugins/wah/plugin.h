// The Orvane Wah plug-in as the host sees it.
#pragma once

#include "common/framework/simple_effect.h"

namespace orvane::wah {

// Its entry points (descriptor, create, presets) are Wah's; WahTraits is
// defined in plugin.cpp.
struct WahTraits;
using Wah = SimpleEffect<WahTraits>;

}  // namespace orvane::wah
