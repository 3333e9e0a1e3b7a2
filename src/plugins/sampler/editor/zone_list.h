// The zone list: the instrument's zones by group, with add, rename, delete,
// undo and drag to another group.
#pragma once

#include "plugins/sampler/editor/panels.h"

namespace orvane::sampler::editor {

// The zone list panel, `state.zone_list_width` wide.
Element zone_list_view(const State& state);

}  // namespace orvane::sampler::editor
