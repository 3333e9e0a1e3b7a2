// The Orvane Chorus plug-in as the host sees it.
#pragma once

#include "common/framework/simple_effect.h"

namespace orvane::chorus {

// Its entry points (descriptor, create, presets) are Chorus's; ChorusTraits is
// defined in plugin.cpp.
struct ChorusTraits;
using Chorus = SimpleEffect<ChorusTraits>;

ParamTable param_table();

}  // namespace orvane::chorus
