// The key map: the instrument's zones drawn over a piano strip, where they are
// selected, moved, resized, dropped from the browser and auditioned.
#pragma once

#include "plugins/sampler/editor/panels.h"

namespace orvane::sampler::editor {

// The key-map canvas, Fill in both directions.
Element key_map_canvas(const State& state);

}  // namespace orvane::sampler::editor
