// The file browser panel: the listed directory, whose audio and instrument
// files are loaded, or picked up and dropped on the key map.
#pragma once

#include "plugins/sampler/editor/panels.h"

namespace orvane::sampler::editor {

// The browser panel, `state.browser_width` wide.
Element file_browser_view(const State& state);

}  // namespace orvane::sampler::editor
